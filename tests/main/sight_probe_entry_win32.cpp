// Test build of the host that plays display and session notifications to its first screen
// window on a schedule, as the system would send them (Wine sends none of its own). The schedule
// is ORVESSA_TEST_SIGHT: entries "MS display VALUE" (GUID_CONSOLE_DISPLAY_STATE's value) or
// "MS session CODE" (a WM_WTSSESSION_CHANGE code), separated by ';', MS counted from the start.
// Each is logged as "probe: sent ..." right after the window procedure has handled it.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "main/host.h"
#include "main/screen_windows.h"

namespace {

constexpr GUID console_display_state = {0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};

struct Notification {
    DWORD at;
    bool display;
    DWORD value;
};

std::vector<Notification> schedule;

std::vector<Notification> read_schedule() {
    std::vector<Notification> list;
    wchar_t text[4096] = {};
    const DWORD length = GetEnvironmentVariableW(L"ORVESSA_TEST_SIGHT", text, 4096);
    if (length == 0 || length >= 4096) return list;
    for (wchar_t* rest = text; *rest;) {
        wchar_t* end = std::wcschr(rest, L';');
        if (end) *end = 0;
        unsigned long at = 0, value = 0;
        wchar_t kind[16] = {};
        if (std::swscanf(rest, L"%lu %15ls %lu", &at, kind, &value) == 3) {
            list.push_back({static_cast<DWORD>(at), std::wcscmp(kind, L"display") == 0, static_cast<DWORD>(value)});
        }
        if (!end) break;
        rest = end + 1;
    }
    return list;
}

DWORD WINAPI play(void*) {
    const DWORD start = GetTickCount();
    for (const Notification& n : schedule) {
        const DWORD elapsed = GetTickCount() - start;
        if (n.at > elapsed) Sleep(n.at - elapsed);
        std::optional<HWND> window;
        while (!(window = first_screen_window())) Sleep(10);
        if (n.display) {
            // The setting with its DWORD, as the system lays it out.
            alignas(POWERBROADCAST_SETTING) unsigned char buffer[sizeof(POWERBROADCAST_SETTING) + sizeof(DWORD)] = {};
            auto* setting = reinterpret_cast<POWERBROADCAST_SETTING*>(buffer);
            setting->PowerSetting = console_display_state;
            setting->DataLength = sizeof(DWORD);
            memcpy(setting->Data, &n.value, sizeof(DWORD));
            SendMessageW(*window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(setting));
        } else {
            SendMessageW(*window, 0x02B1 /* WM_WTSSESSION_CHANGE */, n.value, 0);
        }
        write_debug_line(std::string("probe: sent ") + (n.display ? "display " : "session ") + std::to_string(n.value));
    }
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    schedule = read_schedule();
    if (!schedule.empty()) CloseHandle(CreateThread(nullptr, 0, play, nullptr, 0, nullptr));
    return run_host();
}
