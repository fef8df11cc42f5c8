#include "main/sight_rule.h"

SightState apply_sight_event(SightState state, SightEvent event) {
    switch (event) {
        case SightEvent::DisplayOff: state.display = DisplayPower::Off; break;
        case SightEvent::DisplayOn: state.display = DisplayPower::On; break;
        case SightEvent::DisplayDimmed: state.display = DisplayPower::Dimmed; break;
        // A session is on the console or remote, never both: the latest of the four tells.
        case SightEvent::ConsoleConnect:
        case SightEvent::RemoteConnect: state.connected = true; break;
        case SightEvent::ConsoleDisconnect:
        case SightEvent::RemoteDisconnect: state.connected = false; break;
        case SightEvent::SessionLock: state.locked = true; break;
        case SightEvent::SessionUnlock: state.locked = false; break;
    }
    return state;
}

bool pages_visible(const SightState& state) {
    return state.display != DisplayPower::Off && state.connected && !state.locked;
}

std::optional<SightEvent> display_state_event(uint32_t value) {
    switch (value) {
        case 0: return SightEvent::DisplayOff;
        case 1: return SightEvent::DisplayOn;
        case 2: return SightEvent::DisplayDimmed;
        default: return std::nullopt;
    }
}

std::optional<SightEvent> session_change_event(uint32_t code) {
    // The WTS_* codes of WM_WTSSESSION_CHANGE.
    switch (code) {
        case 0x1: return SightEvent::ConsoleConnect;
        case 0x2: return SightEvent::ConsoleDisconnect;
        case 0x3: return SightEvent::RemoteConnect;
        case 0x4: return SightEvent::RemoteDisconnect;
        case 0x7: return SightEvent::SessionLock;
        case 0x8: return SightEvent::SessionUnlock;
        default: return std::nullopt;
    }
}

const char* sight_event_text(SightEvent event) {
    switch (event) {
        case SightEvent::DisplayOff: return "display off";
        case SightEvent::DisplayOn: return "display on";
        case SightEvent::DisplayDimmed: return "display dimmed";
        case SightEvent::ConsoleConnect: return "console connect";
        case SightEvent::ConsoleDisconnect: return "console disconnect";
        case SightEvent::RemoteConnect: return "remote connect";
        case SightEvent::RemoteDisconnect: return "remote disconnect";
        case SightEvent::SessionLock: return "session lock";
        case SightEvent::SessionUnlock: return "session unlock";
    }
    return "?";
}
