// Whether anybody can see the screen windows: the displays' power state and the session's
// connection and lock, as the system reports them, decide whether the pages draw at all.
#pragma once
#include <cstdint>
#include <optional>

enum class DisplayPower { Off, On, Dimmed };

enum class SightEvent {
    DisplayOff,
    DisplayOn,
    DisplayDimmed,
    ConsoleConnect,
    ConsoleDisconnect,
    RemoteConnect,
    RemoteDisconnect,
    SessionLock,
    SessionUnlock,
};

// What is known of the session. A run starts in an active, unlocked session with the displays
// on (the display state then arrives at once with the power notification).
struct SightState {
    DisplayPower display = DisplayPower::On;
    bool connected = true;
    bool locked = false;
};

SightState apply_sight_event(SightState state, SightEvent event);

// Dimmed counts as seen; off, disconnected (console or remote) and locked do not.
bool pages_visible(const SightState& state);

// GUID_CONSOLE_DISPLAY_STATE's value (0 off, 1 on, 2 dimmed); nothing for another value.
std::optional<SightEvent> display_state_event(uint32_t value);

// A WM_WTSSESSION_CHANGE code that bears on sight; nothing for the others (logon, logoff, ...).
std::optional<SightEvent> session_change_event(uint32_t code);

// "display off", "session lock", ... for the debug log.
const char* sight_event_text(SightEvent event);
