#include "main/screen_windows.h"

#include "common/messages.h"
#include "main/shutdown.h"
#include "main/sight.h"
#include "webview/ramp_watcher.h"

namespace {

constexpr wchar_t class_name[] = L"OrvessaNight";
constexpr wchar_t window_title[] = L"Orvessa Night";

bool preview_flag = false;

// screen_window_list: written once by the UI thread, its first entry read by the input watcher.
SRWLOCK screen_window_lock = SRWLOCK_INIT;
std::vector<HWND> screen_window_list;

LRESULT quit() {
    PostQuitMessage(0);
    return 0;
}

LRESULT CALLBACK screen_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!preview_flag && on_sight_message(message, wparam, lparam)) return message == WM_POWERBROADCAST ? TRUE : 0;
    switch (message) {
        case WM_ACTIVATEAPP:
            if (!preview_flag && wparam == 0) return quit();
            break;
        case WM_SETCURSOR:
            if (!preview_flag) {
                SetCursor(nullptr);
                return 1;
            }
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (!preview_flag) return quit();
            break;
        case WM_CLOSE:
        case WM_DESTROY:
            return quit();
        case WM_SYSCOMMAND:
            // No second screen saver over this one. The low four bits are the system's own.
            if ((wparam & 0xFFF0) == SC_SCREENSAVE) return 0;
            break;
        case WM_APP_RAMP_CHANGED:
            deliver_pending_ramp(window);
            return 0;
        case WM_APP_LEAVE:
            leave();
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

BOOL CALLBACK collect_monitor_rect(HMONITOR, HDC, LPRECT rect, LPARAM data) {
    reinterpret_cast<std::vector<RECT>*>(data)->push_back(*rect);
    return TRUE;
}

}  // namespace

void set_preview_flag() { preview_flag = true; }

void register_screen_class() {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = screen_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = class_name;
    RegisterClassW(&window_class);
}

std::vector<HWND> create_screen_windows() {
    std::vector<RECT> monitors;
    EnumDisplayMonitors(nullptr, nullptr, collect_monitor_rect, reinterpret_cast<LPARAM>(&monitors));
    std::vector<HWND> windows;
    for (const RECT& r : monitors) {
        const HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, class_name, window_title,
                                            WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (window) windows.push_back(window);
    }
    AcquireSRWLockExclusive(&screen_window_lock);
    screen_window_list.insert(screen_window_list.end(), windows.begin(), windows.end());
    ReleaseSRWLockExclusive(&screen_window_lock);
    return windows;
}

std::optional<HWND> first_screen_window() {
    std::optional<HWND> first;
    AcquireSRWLockShared(&screen_window_lock);
    if (!screen_window_list.empty()) first = screen_window_list.front();
    ReleaseSRWLockShared(&screen_window_lock);
    return first;
}

std::optional<HWND> create_preview_window(HWND parent) {
    RECT r = {};
    if (!GetClientRect(parent, &r)) r = RECT{};
    const HWND window = CreateWindowExW(0, class_name, window_title, WS_CHILD | WS_VISIBLE, 0, 0, r.right - r.left,
                                        r.bottom - r.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) return std::nullopt;
    return window;
}

void run_message_loop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
