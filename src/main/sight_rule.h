// Whether anybody can see the screen windows: the displays' power state, the session's
// connection and lock, and which desktop takes the input, as the system reports them, decide
// whether the pages draw at all; the session's unlock ends the run.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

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
    InputElsewhere,  // another desktop takes the input (the secure one, a consent prompt, ...)
    InputHere,       // the run's own desktop takes it again
};

// What is known of the session. A run starts in an active, unlocked session with the displays
// on and the input on its own desktop (the display state then arrives at once with the power
// notification, the desktop with the first look).
struct SightState {
    DisplayPower display = DisplayPower::On;
    bool connected = true;
    bool locked = false;
    bool input_elsewhere = false;
};

SightState apply_sight_event(SightState state, SightEvent event);

// Dimmed counts as seen; off, disconnected (console or remote), locked and input on another
// desktop do not.
bool pages_visible(const SightState& state);

enum class SightAction { None, ShowPages, HidePages, EndRun };

struct SightStep {
    SightState state;
    SightAction action;
};

// An event's new state and what the host does about it. An unlock ends the run: the user is back
// and has signed in, on a desktop where a run on the secure one may never read input again.
SightStep step_sight(SightState state, SightEvent event);

// "pages shown", "pages stay hidden", "run ends", ... for the step's log line.
const char* sight_step_text(const SightStep& step);

// The display whose power state the pages follow: the session's own (GUID_SESSION_DISPLAY_STATUS,
// Windows 8 and later), or the physical console's (GUID_CONSOLE_DISPLAY_STATE). They differ in a
// remote session: the console's display may be off while the session is seen, or on while the
// session's is off.
enum class DisplaySetting { Session, Console };

// The setting to register next, given whether the system has the session's (Windows 8 and later)
// and which one could not be registered just now (nothing before the first try): the session's
// where it exists, the console's only where it does not or could not be registered, and nothing
// once that failed too.
std::optional<DisplaySetting> next_display_setting(bool session_supported, std::optional<DisplaySetting> failed);

// "session", "console" for the log.
const char* display_setting_text(DisplaySetting setting);

// A display setting's value (0 off, 1 on, 2 dimmed, the same for both); nothing for another value.
std::optional<SightEvent> display_state_event(uint32_t value);

// A WM_WTSSESSION_CHANGE code that bears on sight; nothing for the others (logon, logoff, ...).
std::optional<SightEvent> session_change_event(uint32_t code);

// "display off", "session lock", ... for the debug log.
const char* sight_event_text(SightEvent event);

// One look at the desktop that takes the input: whether it could be opened, the system's error
// when not, and its name when that could be read; when it could not be opened, whether the run's
// own desktop says it takes the input (nothing when it cannot say).
struct InputDesktopLook {
    bool opened = false;
    uint32_t error = 0;
    std::optional<std::string> name;
    std::optional<bool> own_takes_input;
};

enum class InputDesktop { Own, Other, Unknown };

// The look against the name of the run's own desktop (nothing when it could not be read). When
// the input desktop cannot be opened, the own desktop's word decides; without it, a desktop that
// may not be opened is another's (the run can always open its own; the secure desktop refuses with
// access denied), and any other failure tells nothing.
InputDesktop judge_input_desktop(const std::optional<std::string>& own_name, const InputDesktopLook& look);

// The event a judged look brings: only a change of what is known, nothing for Unknown.
std::optional<SightEvent> input_desktop_event(const SightState& state, InputDesktop judged);

// " (Winlogon)", " (access denied)", " (error 6)" for the log line of a look's event.
std::string input_desktop_detail(const InputDesktopLook& look);

// What a retired window means for the notifications, which the system sends to one window: when
// it is the one told, they are released from it before it goes and asked for on its replacement
// (when there is one, and it is another window). Windows are compared as keys.
struct NotificationMove {
    bool release = false;
    bool register_replacement = false;
};

NotificationMove plan_notification_move(const void* watched, const void* retired, const void* replacement);
