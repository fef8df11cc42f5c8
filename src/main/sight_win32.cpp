#include "main/sight.h"

#include <cstdio>
#include <string>

#include "common/debug_log.h"
#include "common/page_list.h"
#include "main/sight_rule.h"
#include "webview/page_host.h"

namespace {

// GUID_CONSOLE_DISPLAY_STATE, spelled out so that no GUID library is needed.
constexpr GUID console_display_state = {0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
constexpr UINT wm_wtssession_change = 0x02B1;
constexpr DWORD notify_for_this_session = 0;

SightState sight;        // UI thread only
HWND watched = nullptr;  // the window told of the changes

using RegisterSessionFn = BOOL(WINAPI*)(HWND, DWORD);

// wtsapi32 is loaded from the system folder when first needed, so the program imports nothing new.
bool register_session_notification(HWND window) {
    const HMODULE library = LoadLibraryExW(L"wtsapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) return false;
    const auto register_session = reinterpret_cast<RegisterSessionFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "WTSRegisterSessionNotification")));
    return register_session && register_session(window, notify_for_this_session);
}

void log_failures(const std::string& failures) {
    if (!failures.empty()) write_debug_line("sight: put_IsVisible failed" + failures);
}

std::string failure_text(HRESULT result) {
    char code[32];
    std::snprintf(code, sizeof code, " 0x%08lX", static_cast<unsigned long>(result));
    return code;
}

void on_sight_event(SightEvent event) {
    const bool before = pages_visible(sight);
    sight = apply_sight_event(sight, event);
    const bool after = pages_visible(sight);
    // The pages first: whoever looks again sees the night at once; the log can wait.
    std::string failures;
    if (after != before) {
        for (Page* page : listed_pages()) {
            const HRESULT result = set_page_visible(page, after);
            if (FAILED(result)) failures += failure_text(result);
        }
    }
    const char* became = after == before ? (after ? "stay shown" : "stay hidden") : (after ? "shown" : "hidden");
    write_debug_line(std::string("sight: ") + sight_event_text(event) + ", pages " + became);
    log_failures(failures);
}

}  // namespace

void watch_sight(HWND window) {
    watched = window;
    if (!RegisterPowerSettingNotification(window, &console_display_state, DEVICE_NOTIFY_WINDOW_HANDLE)) {
        write_debug_line("sight: display notification failed " + std::to_string(GetLastError()));
    }
    if (!register_session_notification(window)) {
        write_debug_line("sight: session notification failed " + std::to_string(GetLastError()));
    }
}

void sight_page_added(Page* page) {
    if (pages_visible(sight)) return;
    const HRESULT result = set_page_visible(page, false);
    if (FAILED(result)) log_failures(failure_text(result));
}

void sight_window_retired(HWND window, HWND replacement) {
    if (window != watched || !replacement) return;
    watch_sight(replacement);
}

bool on_sight_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_POWERBROADCAST) {
        if (wparam != PBT_POWERSETTINGCHANGE || !lparam) return false;
        const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lparam);
        if (!IsEqualGUID(setting->PowerSetting, console_display_state) || setting->DataLength < sizeof(DWORD)) {
            return false;
        }
        DWORD value = 0;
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
