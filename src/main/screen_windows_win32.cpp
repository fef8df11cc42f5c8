/*
 * Creates the full-screen windows and the preview's child from one window class and turns their
 * messages into decisions. Keys, mouse buttons, lost activation, closing and destruction post
 * WM_QUIT, which ends run_message_loop, while sight, display and ramp messages go to other
 * modules. The class has to be registered before a window is made. The slots belong to the UI
 * thread; set_screen_slots derives from them the handle list that other threads read under the
 * lock, so both change together.
 */
#include "main/screen_windows.h"

#include "common/messages.h"
#include "main/monitor_list.h"
#include "main/screen_layout_win32.h"
#include "main/shutdown.h"
#include "main/sight.h"
#include "webview/ramp_watcher.h"

namespace {

constexpr wchar_t class_name[] = L"OrvessaNight";
constexpr wchar_t window_title[] = L"Orvessa Night";

bool preview_flag = false;

// screen_window_list: written by the UI thread when the windows are made and when the monitor
// layout changes, its first entry read by the input watcher.
SRWLOCK screen_window_lock = SRWLOCK_INIT;
std::vector<HWND> screen_window_list;

// The full-screen windows with the monitors they cover, in the list's order. UI thread only.
std::vector<ScreenSlot> screen_slots;

// The window that the host is destroying itself (its monitor went): its WM_DESTROY ends nothing.
std::vector<HWND> retired_windows;

bool is_retired(HWND window) {
    for (HWND retired : retired_windows) {
        if (retired == window) return true;
    }
    return false;
}

// Only posts WM_QUIT and returns: the run goes on until GetMessageW takes that message from the
// queue.
LRESULT quit() {
    PostQuitMessage(0);
    return 0;
}

LRESULT CALLBACK screen_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_POWERBROADCAST is answered with TRUE, the system's value for a handled power event; the
    // other sight messages want 0.
    if (!preview_flag && on_sight_message(message, wparam, lparam)) return message == WM_POWERBROADCAST ? TRUE : 0;
    switch (message) {
        case WM_ACTIVATEAPP:
            // Zero means another application becomes active; moving between the host's own windows
            // does not send this.
            if (!preview_flag && wparam == 0) return quit();
            break;
        case WM_SETCURSOR:
            if (!preview_flag) {
                // A null cursor hides the pointer, and the nonzero result stops further processing
                // that would set it again.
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
            return quit();
        case WM_DESTROY:
            // Any other destruction, such as the preview child going with its parent, still ends
            // the loop.
            if (is_retired(window)) break;
            return quit();
        case WM_DISPLAYCHANGE:
            if (!preview_flag) on_display_change();
            break;
        case WM_SYSCOMMAND:
            // No second screen saver over this one. The low four bits are the system's own.
            if ((wparam & 0xFFF0) == SC_SCREENSAVE) return 0;
            break;
        case WM_APP_RAMP_CHANGED:
            deliver_pending_ramp(window);
            return 0;
        case WM_APP_LEAVE:
            // Does not return, so control never falls into the default case.
            leave();
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void set_preview_flag() { preview_flag = true; }

void register_screen_class() {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = screen_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    // The background is erased in black until something else is drawn; a stock brush needs no
    // deleting.
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = class_name;
    RegisterClassW(&window_class);
}

// Monitor edges are desktop coordinates, so the size is a difference: left 1920 and right 4480
// give a width of 2560. The tool window style keeps it off the taskbar.
HWND create_screen_window(const MonitorArea& m) {
    return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, class_name, window_title, WS_POPUP | WS_VISIBLE, m.left,
                           m.top, m.right - m.left, m.bottom - m.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

// A monitor whose window cannot be made is left out, so the result may be shorter than the monitor
// list, or empty.
std::vector<HWND> create_screen_windows() {
    std::vector<ScreenSlot> slots;
    for (const MonitorArea& monitor : list_monitors()) {
        if (const HWND window = create_screen_window(monitor)) slots.push_back({window, monitor});
    }
    set_screen_slots(slots);
    std::vector<HWND> windows;
    for (const ScreenSlot& slot : slots) windows.push_back(static_cast<HWND>(const_cast<void*>(slot.window)));
    return windows;
}

// Refers to the live list: a later set_screen_slots replaces the contents under a caller still
// iterating.
const std::vector<ScreenSlot>& current_screen_slots() { return screen_slots; }

void set_screen_slots(const std::vector<ScreenSlot>& slots) {
    screen_slots = slots;
    std::vector<HWND> windows;
    for (const ScreenSlot& slot : slots) windows.push_back(static_cast<HWND>(const_cast<void*>(slot.window)));
    // The handles are collected before locking, so readers wait only for the move.
    AcquireSRWLockExclusive(&screen_window_lock);
    screen_window_list = std::move(windows);
    ReleaseSRWLockExclusive(&screen_window_lock);
}

void retire_screen_window(HWND window) {
    // WM_DESTROY comes within DestroyWindow; afterwards the handle may name a new window.
    retired_windows.push_back(window);
    DestroyWindow(window);
    // Nested retirements would finish in reverse order, so the last entry is this call's own.
    retired_windows.pop_back();
}

// The lock covers the list, not the window, which may be destroyed once the handle has been
// returned.
std::optional<HWND> first_screen_window() {
    std::optional<HWND> first;
    AcquireSRWLockShared(&screen_window_lock);
    if (!screen_window_list.empty()) first = screen_window_list.front();
    ReleaseSRWLockShared(&screen_window_lock);
    return first;
}

std::optional<HWND> create_preview_window(HWND parent) {
    RECT r = {};
    // A failed query leaves an empty rectangle, and the child is then made with zero size.
    if (!GetClientRect(parent, &r)) r = RECT{};
    const HWND window = CreateWindowExW(0, class_name, window_title, WS_CHILD | WS_VISIBLE, 0, 0, r.right - r.left,
                                        r.bottom - r.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) return std::nullopt;
    return window;
}

void run_message_loop() {
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 for an error, so a plain nonzero test would go on
    // after errors.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
