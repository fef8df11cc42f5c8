/*
 * Turns reports about displays, session and input desktop into one state and one action, without
 * calling the system itself. Raw codes and desktop looks first become an optional SightEvent;
 * step_sight then applies the event and compares visibility before and after it. The caller keeps
 * the returned state and passes it to the next step, so events have to be applied in the order
 * they arrive.
 */
#include "main/sight_rule.h"

namespace {

constexpr uint32_t access_denied = 5;  // ERROR_ACCESS_DENIED

// Folds ASCII letters only: 'D' becomes 'd', while characters outside A to Z pass unchanged and no
// locale plays a part.
char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Object names are case-blind: two desktops never differ by case alone.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (folded(a[i]) != folded(b[i])) return false;
    }
    return true;
}

}  // namespace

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
        case SightEvent::InputElsewhere: state.input_elsewhere = true; break;
        case SightEvent::InputHere: state.input_elsewhere = false; break;
    }
    return state;
}

// One reason to hide is enough, and each has its own field: with the display off and the session
// locked, DisplayOn alone still gives false.
bool pages_visible(const SightState& state) {
    return state.display != DisplayPower::Off && state.connected && !state.locked && !state.input_elsewhere;
}

// The action follows from a change in visibility, not from the event itself. Locking a visible
// session gives HidePages; DisplayOff after that gives None, because the pages were hidden
// already.
SightStep step_sight(SightState state, SightEvent event) {
    const bool before = pages_visible(state);
    state = apply_sight_event(state, event);
    // Has to come before the comparison: an unlock that makes the pages visible again would
    // otherwise return ShowPages.
    if (event == SightEvent::SessionUnlock) return {state, SightAction::EndRun};
    const bool after = pages_visible(state);
    if (after == before) return {state, SightAction::None};
    return {state, after ? SightAction::ShowPages : SightAction::HidePages};
}

const char* sight_step_text(const SightStep& step) {
    switch (step.action) {
        case SightAction::ShowPages: return "pages shown";
        case SightAction::HidePages: return "pages hidden";
        case SightAction::EndRun: return "run ends";
        case SightAction::None: break;
    }
    // With no change, only the state tells the two cases apart: a lock while the display is off
    // reads "pages stay hidden".
    return pages_visible(step.state) ? "pages stay shown" : "pages stay hidden";
}

// Passing each failed setting back in walks to the end: Session, Console, nothing where the
// session's is supported, else Console, nothing. A caller's loop ends after two tries at most.
std::optional<DisplaySetting> next_display_setting(bool session_supported, std::optional<DisplaySetting> failed) {
    if (!failed) return session_supported ? DisplaySetting::Session : DisplaySetting::Console;
    if (*failed == DisplaySetting::Session) return DisplaySetting::Console;
    return std::nullopt;
}

const char* display_setting_text(DisplaySetting setting) {
    return setting == DisplaySetting::Session ? "session" : "console";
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
        case SightEvent::InputElsewhere: return "input on another desktop";
        case SightEvent::InputHere: return "input on own desktop";
    }
    return "?";
}

InputDesktop judge_input_desktop(const std::optional<std::string>& own_name, const InputDesktopLook& look) {
    if (!look.opened) {
        if (look.own_takes_input) return *look.own_takes_input ? InputDesktop::Own : InputDesktop::Other;
        // Reached only when the own desktop gave no answer. Error 5 gives Other; error 6, for one,
        // gives Unknown, which changes nothing.
        return look.error == access_denied ? InputDesktop::Other : InputDesktop::Unknown;
    }
    // A name missing or empty on either side proves no difference, so it must not hide the pages.
    if (!own_name || own_name->empty() || !look.name || look.name->empty()) return InputDesktop::Unknown;
    return same_name(*look.name, *own_name) ? InputDesktop::Own : InputDesktop::Other;
}

// Compares with the stored state, so repeated looks stay silent: Other, Other, Own from a fresh
// state gives InputElsewhere, nothing, InputHere.
std::optional<SightEvent> input_desktop_event(const SightState& state, InputDesktop judged) {
    if (judged == InputDesktop::Other && !state.input_elsewhere) return SightEvent::InputElsewhere;
    if (judged == InputDesktop::Own && state.input_elsewhere) return SightEvent::InputHere;
    return std::nullopt;
}

std::string input_desktop_detail(const InputDesktopLook& look) {
    if (!look.opened) {
        if (look.error == access_denied) return " (access denied)";
        return " (error " + std::to_string(look.error) + ")";
    }
    return " (" + look.name.value_or("") + ")";
}

NotificationMove plan_notification_move(const void* watched, const void* retired, const void* replacement) {
    // Without the null check, a null `retired` would match while no window is watched. A window
    // named as its own replacement is released and not registered again.
    if (!watched || retired != watched) return {};
    return {true, replacement && replacement != retired};
}
