// Test build of the host that stands in for the system's sight notifications, which Wine neither
// sends nor keeps (its registrations are stubs):
// - the power and session registrations are recorded ("probe: session display notification on
//   HWND" for GUID_SESSION_DISPLAY_STATUS, "probe: console display notification on HWND" for
//   GUID_CONSOLE_DISPLAY_STATE, "probe: session notification on HWND", "... off HWND, window
//   alive"), and notifications go only to the windows registered for them, as the system sends
//   them; with ORVESSA_TEST_SESSION_DISPLAY=refused the session's display cannot be registered
//   (ERROR_INVALID_PARAMETER);
// - ORVESSA_TEST_WINDOWS_VERSION=MAJOR.MINOR: VerifyVersionInfoW answers a question of major and
//   minor version at least as that version would (Wine says Windows 7 unless its prefix is told
//   otherwise);
// - a schedule plays them: ORVESSA_TEST_SIGHT, entries "MS display VALUE" (the display setting's
//   value, under the GUID registered), "MS session CODE" (a WM_WTSSESSION_CHANGE code) or
//   "MS follow 0" (waits until both notifications are on a window other than the first told),
//   separated by ';', MS counted from the start; each is logged as "probe: sent ..." right after
//   the window procedure has handled it;
// - OpenInputDesktop: Wine 8 keeps the input on the first desktop whatever SwitchDesktop says, so
//   while the named mapping Local\OrvessaTestInputDesktop holds a desktop name (written by wintool's
//   switch-input-desktop) that desktop is opened as the input one, or, for "!denied", the open
//   fails with access denied as the secure desktop's does.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "main/host.h"

namespace {

constexpr GUID session_display_status = {0x2b84c20e, 0xad23, 0x4ddf, {0x93, 0xdb, 0x05, 0xff, 0xbd, 0x7e, 0xfc, 0xa5}};
constexpr GUID console_display_state = {0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};

enum class Kind { Display, Session, Follow };

struct Notification {
    DWORD at;
    Kind kind;
    DWORD value;
};

std::vector<Notification> schedule;

// The windows the host registered, as the system would hold them; the first ever told.
std::mutex told_lock;
struct DisplayTold {
    HPOWERNOTIFY handle;
    HWND window;
    GUID setting;
};
std::vector<DisplayTold> display_told;
std::vector<HWND> session_told;
HWND first_told = nullptr;

std::string handle_text(HWND window) { return std::to_string(reinterpret_cast<INT_PTR>(window)); }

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
            const Kind k = std::wcscmp(kind, L"display") == 0  ? Kind::Display
                           : std::wcscmp(kind, L"follow") == 0 ? Kind::Follow
                                                                : Kind::Session;
            list.push_back({static_cast<DWORD>(at), k, static_cast<DWORD>(value)});
        }
        if (!end) break;
        rest = end + 1;
    }
    return list;
}

std::vector<HWND> told(Kind kind) {
    std::lock_guard<std::mutex> hold(told_lock);
    if (kind == Kind::Session) return session_told;
    std::vector<HWND> windows;
    for (const auto& entry : display_told) windows.push_back(entry.window);
    return windows;
}

std::vector<DisplayTold> displays_told() {
    std::lock_guard<std::mutex> hold(told_lock);
    return display_told;
}

const char* setting_name(const GUID& setting) {
    return IsEqualGUID(setting, session_display_status) ? "session" : "console";
}

bool followed() {
    std::lock_guard<std::mutex> hold(told_lock);
    if (display_told.size() != 1 || session_told.size() != 1) return false;
    return display_told[0].window != first_told && session_told[0] != first_told;
}

void send_display(HWND window, const GUID& registered, DWORD value) {
    // The setting with its DWORD, as the system lays it out.
    alignas(POWERBROADCAST_SETTING) unsigned char buffer[sizeof(POWERBROADCAST_SETTING) + sizeof(DWORD)] = {};
    auto* setting = reinterpret_cast<POWERBROADCAST_SETTING*>(buffer);
    setting->PowerSetting = registered;
    setting->DataLength = sizeof(DWORD);
    memcpy(setting->Data, &value, sizeof(DWORD));
    SendMessageW(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(setting));
}

DWORD WINAPI play(void*) {
    const DWORD start = GetTickCount();
    for (const Notification& n : schedule) {
        const DWORD elapsed = GetTickCount() - start;
        if (n.at > elapsed) Sleep(n.at - elapsed);
        if (n.kind == Kind::Follow) {
            for (int i = 0; i < 3000 && !followed(); ++i) Sleep(10);
            write_debug_line(followed() ? "probe: sent follow 0" : "probe: no follow");
            continue;
        }
        std::vector<HWND> windows;
        for (int i = 0; i < 3000 && (windows = told(n.kind)).empty(); ++i) Sleep(10);
        if (n.kind == Kind::Display) {
            for (const DisplayTold& entry : displays_told()) send_display(entry.window, entry.setting, n.value);
        } else {
            for (HWND window : windows) SendMessageW(window, 0x02B1 /* WM_WTSSESSION_CHANGE */, n.value, 0);
        }
        write_debug_line(std::string("probe: sent ") + (n.kind == Kind::Display ? "display " : "session ") +
                         std::to_string(n.value));
    }
    return 0;
}

void note_told(HWND window) {
    if (!first_told) first_told = window;
}

}  // namespace

extern "C" {

HPOWERNOTIFY WINAPI probe_register_power(HANDLE recipient, LPCGUID setting, DWORD flags);
BOOL WINAPI probe_unregister_power(HPOWERNOTIFY handle);
FARPROC WINAPI probe_get_proc_address(HMODULE module, LPCSTR name);
HDESK WINAPI probe_open_input_desktop(DWORD flags, BOOL inherit, ACCESS_MASK access);

extern decltype(&RegisterPowerSettingNotification) __real___imp_RegisterPowerSettingNotification;
extern decltype(&UnregisterPowerSettingNotification) __real___imp_UnregisterPowerSettingNotification;
extern decltype(&GetProcAddress) __real___imp_GetProcAddress;
extern decltype(&OpenInputDesktop) __real___imp_OpenInputDesktop;
decltype(&RegisterPowerSettingNotification) __wrap___imp_RegisterPowerSettingNotification = probe_register_power;
decltype(&UnregisterPowerSettingNotification) __wrap___imp_UnregisterPowerSettingNotification = probe_unregister_power;
decltype(&GetProcAddress) __wrap___imp_GetProcAddress = probe_get_proc_address;
decltype(&OpenInputDesktop) __wrap___imp_OpenInputDesktop = probe_open_input_desktop;
BOOL WINAPI probe_verify_version(LPOSVERSIONINFOEXW info, DWORD type, DWORDLONG condition);
extern decltype(&VerifyVersionInfoW) __real___imp_VerifyVersionInfoW;
decltype(&VerifyVersionInfoW) __wrap___imp_VerifyVersionInfoW = probe_verify_version;

BOOL WINAPI probe_verify_version(LPOSVERSIONINFOEXW info, DWORD type, DWORDLONG condition) {
    wchar_t text[16] = {};
    unsigned long major = 0, minor = 0;
    const DWORD length = GetEnvironmentVariableW(L"ORVESSA_TEST_WINDOWS_VERSION", text, 16);
    if (length == 0 || length >= 16 || std::swscanf(text, L"%lu.%lu", &major, &minor) != 2 ||
        type != (VER_MAJORVERSION | VER_MINORVERSION)) {
        return __real___imp_VerifyVersionInfoW(info, type, condition);
    }
    const bool at_least = major > info->dwMajorVersion || (major == info->dwMajorVersion && minor >= info->dwMinorVersion);
    if (!at_least) SetLastError(ERROR_OLD_WIN_VERSION);
    return at_least;
}

HPOWERNOTIFY WINAPI probe_register_power(HANDLE recipient, LPCGUID setting, DWORD flags) {
    static INT_PTR next = 0x5000;
    const bool display = IsEqualGUID(*setting, session_display_status) || IsEqualGUID(*setting, console_display_state);
    if (flags != DEVICE_NOTIFY_WINDOW_HANDLE || !display) {
        return __real___imp_RegisterPowerSettingNotification(recipient, setting, flags);
    }
    const auto window = static_cast<HWND>(recipient);
    wchar_t refused[16] = {};
    GetEnvironmentVariableW(L"ORVESSA_TEST_SESSION_DISPLAY", refused, 16);
    if (IsEqualGUID(*setting, session_display_status) && std::wcscmp(refused, L"refused") == 0) {
        write_debug_line("probe: session display notification refused on " + handle_text(window));
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto handle = reinterpret_cast<HPOWERNOTIFY>(next++);
    {
        std::lock_guard<std::mutex> hold(told_lock);
        display_told.push_back({handle, window, *setting});
        note_told(window);
    }
    write_debug_line(std::string("probe: ") + setting_name(*setting) + " display notification on " + handle_text(window));
    return handle;
}

BOOL WINAPI probe_unregister_power(HPOWERNOTIFY handle) {
    HWND window = nullptr;
    GUID setting = {};
    {
        std::lock_guard<std::mutex> hold(told_lock);
        for (auto entry = display_told.begin(); entry != display_told.end(); ++entry) {
            if (entry->handle != handle) continue;
            window = entry->window;
            setting = entry->setting;
            display_told.erase(entry);
            break;
        }
    }
    if (!window) return __real___imp_UnregisterPowerSettingNotification(handle);
    write_debug_line(std::string("probe: ") + setting_name(setting) + " display notification off " + handle_text(window) +
                     (IsWindow(window) ? ", window alive" : ", window gone"));
    return TRUE;
}

BOOL WINAPI probe_register_session(HWND window, DWORD flags) {
    if (flags != 0) return FALSE;
    {
        std::lock_guard<std::mutex> hold(told_lock);
        session_told.push_back(window);
        note_told(window);
    }
    write_debug_line("probe: session notification on " + handle_text(window));
    return TRUE;
}

BOOL WINAPI probe_unregister_session(HWND window) {
    bool found = false;
    {
        std::lock_guard<std::mutex> hold(told_lock);
        for (auto entry = session_told.begin(); entry != session_told.end(); ++entry) {
            if (*entry != window) continue;
            session_told.erase(entry);
            found = true;
            break;
        }
    }
    if (!found) return FALSE;
    write_debug_line("probe: session notification off " + handle_text(window) +
                     (IsWindow(window) ? ", window alive" : ", window gone"));
    return TRUE;
}

FARPROC WINAPI probe_get_proc_address(HMODULE module, LPCSTR name) {
    // A name, not an ordinal.
    if (reinterpret_cast<UINT_PTR>(name) > 0xFFFF) {
        if (std::strcmp(name, "WTSRegisterSessionNotification") == 0) {
            return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(probe_register_session));
        }
        if (std::strcmp(name, "WTSUnRegisterSessionNotification") == 0) {
            return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(probe_unregister_session));
        }
    }
    return __real___imp_GetProcAddress(module, name);
}

HDESK WINAPI probe_open_input_desktop(DWORD flags, BOOL inherit, ACCESS_MASK access) {
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Local\\OrvessaTestInputDesktop");
    if (!mapping) return __real___imp_OpenInputDesktop(flags, inherit, access);
    wchar_t name[256] = {};
    if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof name)) {
        std::memcpy(name, view, sizeof name - sizeof name[0]);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    if (!name[0]) return __real___imp_OpenInputDesktop(flags, inherit, access);
    if (std::wcscmp(name, L"!denied") == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return OpenDesktopW(name, flags, inherit, access);
}

}  // extern "C"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    schedule = read_schedule();
    if (!schedule.empty()) CloseHandle(CreateThread(nullptr, 0, play, nullptr, 0, nullptr));
    return run_host();
}
