/*
 * Feeds the system's news into the sight rules and carries out what they decide. watch_sight
 * registers the window, takes a first look at the input desktop and starts a timer; window
 * messages and timer looks then both end in on_sight_event, which replaces the shared state,
 * switches the listed pages and may end the message loop. The shared variables have no lock, so
 * all calls belong on the thread that runs that loop. When the watched window goes, the
 * registrations move while the state stays.
 */
#include "main/sight.h"

#include <string>

#include "common/debug_log.h"
#include "common/desktop_name.h"
#include "common/log_text.h"
#include "common/page_list.h"
#include "common/text.h"
#include "main/sight_rule.h"
#include "webview/page_host.h"

namespace {

// GUID_SESSION_DISPLAY_STATUS and GUID_CONSOLE_DISPLAY_STATE, spelled out so that no GUID library
// is needed.
constexpr GUID session_display_status = {0x2b84c20e, 0xad23, 0x4ddf, {0x93, 0xdb, 0x05, 0xff, 0xbd, 0x7e, 0xfc, 0xa5}};
constexpr GUID console_display_state = {0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
constexpr UINT wm_wtssession_change = 0x02B1;
constexpr DWORD notify_for_this_session = 0;
// The system says nothing when another desktop takes the input; it is looked at this often.
constexpr UINT desktop_look_ms = 500;

// UI thread only.
SightState sight;
HWND watched = nullptr;  // the window told of the changes
HPOWERNOTIFY display_notification = nullptr;
DisplaySetting display_setting = DisplaySetting::Session;  // the one registered, while one is
bool session_registered = false;
std::optional<std::string> own_desktop;
UINT_PTR desktop_timer = 0;

using RegisterSessionFn = BOOL(WINAPI*)(HWND, DWORD);
using UnregisterSessionFn = BOOL(WINAPI*)(HWND);

// wtsapi32 is loaded from the system folder when first needed, so the program imports nothing new.
void* session_function(const char* name) {
    // Loaded once and not freed here, so function pointers from it stay valid. A failed load is
    // remembered too: later calls return null without another try.
    static const HMODULE library = LoadLibraryExW(L"wtsapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return library ? reinterpret_cast<void*>(GetProcAddress(library, name)) : nullptr;
}

bool register_session_notification(HWND window) {
    const auto register_session = reinterpret_cast<RegisterSessionFn>(session_function("WTSRegisterSessionNotification"));
    return register_session && register_session(window, notify_for_this_session);
}

bool unregister_session_notification(HWND window) {
    const auto unregister = reinterpret_cast<UnregisterSessionFn>(session_function("WTSUnRegisterSessionNotification"));
    return unregister && unregister(window);
}

void log_failures(const std::string& failures) {
    if (!failures.empty()) write_debug_line("sight: put_IsVisible failed" + failures);
}

void on_sight_event(SightEvent event, const std::string& detail = {}) {
    const SightStep step = step_sight(sight, event);
    // Stored before the pages are touched, so that whatever reads `sight` from here on, such as
    // sight_page_added, finds the new state.
    sight = step.state;
    // The pages first: whoever looks again sees the night at once; the log can wait.
    std::string failures;
    if (step.action == SightAction::ShowPages || step.action == SightAction::HidePages) {
        for (Page* page : listed_pages()) {
            // A failure is noted and the loop goes on, so one page does not keep the others from
            // being switched.
            const HRESULT result = set_page_visible(page, step.action == SightAction::ShowPages);
            if (FAILED(result)) failures += " " + hresult_text(uint32_t(result));
        }
    }
    write_debug_line(std::string("sight: ") + sight_event_text(event) + detail + ", " + sight_step_text(step));
    log_failures(failures);
    // As a key on a screen window: the message loop ends and the run leaves.
    if (step.action == SightAction::EndRun) PostQuitMessage(0);
}

// UOI_IO: whether the desktop receives the input. Not every system answers it.
std::optional<bool> takes_input(HDESK desktop) {
    BOOL receives = FALSE;
    DWORD needed = 0;
    if (!desktop || !GetUserObjectInformationW(desktop, UOI_IO, &receives, sizeof receives, &needed)) return std::nullopt;
    return receives != FALSE;
}

InputDesktopLook look_at_input_desktop() {
    InputDesktopLook look;
    const HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (!input) {
        // Read before takes_input makes further system calls, which could replace the error.
        look.error = GetLastError();
        look.own_takes_input = takes_input(GetThreadDesktop(GetCurrentThreadId()));
        return look;
    }
    look.opened = true;
    look.name = desktop_name(input);
    // A look comes twice a second, so a handle left open each time would add up. The one from
    // GetThreadDesktop needs no closing.
    CloseDesktop(input);
    return look;
}

void look_at_desktops() {
    const InputDesktopLook look = look_at_input_desktop();
    // Example: opening fails with error 5 and the own desktop cannot answer, so the look is judged
    // Other. If the pages were visible, the log reads "sight: input on another desktop (access
    // denied), pages hidden"; the next such look finds input_elsewhere set and brings no event.
    if (const auto event = input_desktop_event(sight, judge_input_desktop(own_desktop, look))) {
        on_sight_event(*event, input_desktop_detail(look));
    }
}

VOID CALLBACK desktop_look_due(HWND, UINT, UINT_PTR, DWORD) { look_at_desktops(); }

const GUID& setting_guid(DisplaySetting setting) {
    return setting == DisplaySetting::Session ? session_display_status : console_display_state;
}

// Windows 8 (6.2) or later, whatever the program's manifest says of later versions.
bool session_display_supported() {
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 2;
    // The major version is compared first, and the minor decides only when the major is equal: 6.1
    // fails, 6.2 passes, and 10.0 passes although its minor 0 is below 2.
    const DWORDLONG condition =
        VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), VER_MINORVERSION, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION, condition);
}

void register_display_notification(HWND window) {
    static const bool session_supported = session_display_supported();
    for (auto setting = next_display_setting(session_supported, std::nullopt); setting;
         setting = next_display_setting(session_supported, setting)) {
        display_notification = RegisterPowerSettingNotification(window, &setting_guid(*setting), DEVICE_NOTIFY_WINDOW_HANDLE);
        if (display_notification) {
            // Kept for on_sight_message, which must compare with the setting that really got
            // registered, perhaps the console's after the session's failed.
            display_setting = *setting;
            return;
        }
        write_debug_line(std::string("sight: ") + display_setting_text(*setting) + " display notification failed " +
                         std::to_string(GetLastError()));
    }
}

void register_notifications(HWND window) {
    // Set even if both registrations fail, so that retiring this window still moves the watch to
    // its replacement and tries again there.
    watched = window;
    register_display_notification(window);
    session_registered = register_session_notification(window);
    if (!session_registered) {
        write_debug_line("sight: session notification failed " + std::to_string(GetLastError()));
    }
}

void release_notifications(HWND window) {
    if (display_notification && !UnregisterPowerSettingNotification(display_notification)) {
        write_debug_line("sight: display notification release failed " + std::to_string(GetLastError()));
    }
    if (session_registered && !unregister_session_notification(window)) {
        write_debug_line("sight: session notification release failed " + std::to_string(GetLastError()));
    }
    // Cleared even when a release failed, so that power messages still on their way are turned
    // away by on_sight_message.
    display_notification = nullptr;
    session_registered = false;
    watched = nullptr;
}

}  // namespace

void watch_sight(HWND window) {
    register_notifications(window);
    // Has to precede the first look: without the own name, an input desktop that opens is judged
    // Unknown and brings no event.
    own_desktop = desktop_name(GetThreadDesktop(GetCurrentThreadId()));
    if (!own_desktop) write_debug_line("sight: own desktop unnamed " + std::to_string(GetLastError()));
    look_at_desktops();
    // With no window given, the timer belongs to this thread, so looks happen only while it
    // dispatches messages, and retiring a window does not stop them.
    desktop_timer = SetTimer(nullptr, 0, desktop_look_ms, desktop_look_due);
    if (!desktop_timer) write_debug_line("sight: desktop timer failed " + std::to_string(GetLastError()));
}

void sight_page_added(Page* page) {
    if (pages_visible(sight)) return;
    const HRESULT result = set_page_visible(page, false);
    if (FAILED(result)) log_failures(" " + hresult_text(uint32_t(result)));
}

void sight_window_retired(HWND window, HWND replacement) {
    const NotificationMove move = plan_notification_move(watched, window, replacement);
    // Release comes first because both steps use the same variables: registering first would
    // overwrite the old handle, and the release would then drop the new one.
    if (move.release) release_notifications(window);
    if (move.register_replacement) register_notifications(replacement);
}

bool on_sight_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_POWERBROADCAST) {
        // Other power broadcasts, such as suspend, carry no setting and are left to the caller.
        if (wparam != PBT_POWERSETTINGCHANGE || !lparam) return false;
        const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lparam);
        // Only the display registered for: the other one's news is not this session's.
        if (!display_notification || !IsEqualGUID(setting->PowerSetting, setting_guid(display_setting)) ||
            setting->DataLength < sizeof(DWORD)) {
            return false;
        }
        DWORD value = 0;
        // Data is a byte array, so the value is copied out and not read through a cast pointer. A
        // value of 3 would bring no event but still count as handled.
        memcpy(&value, setting->Data, sizeof value);
        if (const auto event = display_state_event(value)) on_sight_event(*event);
        return true;
    }
    if (message == wm_wtssession_change) {
        if (const auto event = session_change_event(static_cast<uint32_t>(wparam))) on_sight_event(*event);
        return true;
    }
    return false;
}
