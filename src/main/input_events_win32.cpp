/*
 * Turns raw input messages and low-level hook calls into events for one judge, take, which counts
 * them and latches the first one that ends the run. The window procedure and the hooks run only
 * while this thread fetches messages, so nothing arrives unless pump_input_events is called again
 * and again. The state is plain globals without locks, which holds only while one thread makes
 * every call. Events before the first arm_input_events are dropped, neither counted nor judged.
 */
#include "main/input_events_win32.h"

#include "main/log_queue_win32.h"
#include "main/raw_input_rule.h"

namespace {

constexpr wchar_t class_name[] = L"OrvessaNightInput";

// The watcher thread's alone: the window procedure and the hooks run on it.
HWND window = nullptr;
HHOOK keyboard_hook = nullptr;
HHOOK mouse_hook = nullptr;
bool armed = false;
int32_t start_x = 0;
int32_t start_y = 0;
RawMotion motion;
uint32_t event_count = 0;
// Set once, by the first event that ends the run, and not cleared afterwards.
InputEventStop stop{false, {}, 0};

// Left, top, width and height in pixels. The virtual desktop's origin can be negative: a 1920
// pixel wide monitor left of the primary one puts left at -1920.
RawArea area(bool virtual_desktop) {
    if (!virtual_desktop) return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

const char* kind_name(RawInputEvent::Kind kind) {
    switch (kind) {
        case RawInputEvent::KeyDown:
        case RawInputEvent::KeyUp:
            return "key";
        case RawInputEvent::Button:
        case RawInputEvent::ButtonUp:
            return "button";
        default:
            return "motion";
    }
}

// Judges one event; nothing here waits or writes a file (the hooks call it).
void take(const RawInputEvent& event, bool virtual_desktop, const char* source) {
    if (!armed || stop.stopped) return;
    // Counted whatever the verdict: input_poll takes a new input time that came with events as
    // explained, and suspects no key.
    ++event_count;
    const RawVerdict verdict = raw_input_verdict(motion, event, start_x, start_y, area(virtual_desktop));
    if (verdict.stop) stop = {true, std::string(kind_name(event.kind)) + " by " + source, verdict.distance};
}

// The time of the message being handled, on GetTickCount64's clock (GetMessageTime gives its low
// 32 bits). A time ahead of the clock, or older than any queue keeps a message, is taken as now.
int64_t message_ms() {
    const ULONGLONG now = GetTickCount64();
    // Unsigned subtraction survives the 32-bit wrap: a low half of 0x10 and a message time of
    // 0xFFFFFFF0 give 32 ms. A message 5 ms ahead of the clock gives 4294967291, which the limit
    // below turns into 0.
    const DWORD age = DWORD(now) - DWORD(GetMessageTime());
    return int64_t(now) - (age > 60000 ? 0 : int64_t(age));
}

// One RAWINPUT is large enough for a mouse or keyboard packet, the two kinds registered. A mouse
// packet can carry motion and a button at once, so it may count as two events.
void take_raw_input(HRAWINPUT handle) {
    RAWINPUT input;
    UINT size = sizeof(input);
    if (GetRawInputData(handle, RID_INPUT, &input, &size, sizeof(RAWINPUTHEADER)) == UINT(-1)) {
        // Something came all the same: its input time is explained.
        if (armed) ++event_count;
        return;
    }
    if (input.header.dwType == RIM_TYPEKEYBOARD) {
        const bool up = input.data.keyboard.Flags & RI_KEY_BREAK;
        take({up ? RawInputEvent::KeyUp : RawInputEvent::KeyDown}, false, "raw input");
        return;
    }
    if (input.header.dwType != RIM_TYPEMOUSE) return;
    const RAWMOUSE& mouse = input.data.mouse;
    const bool absolute = mouse.usFlags & MOUSE_MOVE_ABSOLUTE;
    // Absolute values are positions scaled to 0..65535 over the primary monitor, or over the whole
    // virtual desktop when that flag is set; otherwise they are deltas.
    take({RawInputEvent::Motion, absolute, mouse.lLastX, mouse.lLastY, message_ms()},
         mouse.usFlags & MOUSE_VIRTUAL_DESKTOP, "raw input");
    constexpr USHORT downs = RI_MOUSE_BUTTON_1_DOWN | RI_MOUSE_BUTTON_2_DOWN | RI_MOUSE_BUTTON_3_DOWN |
                             RI_MOUSE_BUTTON_4_DOWN | RI_MOUSE_BUTTON_5_DOWN | RI_MOUSE_WHEEL | RI_MOUSE_HWHEEL;
    constexpr USHORT ups = RI_MOUSE_BUTTON_1_UP | RI_MOUSE_BUTTON_2_UP | RI_MOUSE_BUTTON_3_UP | RI_MOUSE_BUTTON_4_UP |
                           RI_MOUSE_BUTTON_5_UP;
    // A packet with both a press and a release counts as the press alone.
    if (mouse.usButtonFlags & downs) take({RawInputEvent::Button}, false, "raw input");
    else if (mouse.usButtonFlags & ups) take({RawInputEvent::ButtonUp}, false, "raw input");
}

LRESULT CALLBACK input_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INPUT) take_raw_input(reinterpret_cast<HRAWINPUT>(lparam));
    // WM_INPUT goes on to the default procedure as well, which does the system's cleanup for it.
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The hooks take keys, buttons and the wheel for the watcher alone, so that they never reach the
// program in front, and let moves go on (hook_passes_on).
LRESULT pass_or_take(const RawInputEvent& event, int code, WPARAM wparam, LPARAM lparam) {
    // Judged first, since returning 1 ends the event's way through the system. Swallowing depends
    // on the kind alone, so it also happens before arming and after a stop.
    take(event, false, "hook");
    return hook_passes_on(event.kind) ? CallNextHookEx(nullptr, code, wparam, lparam) : 1;
}

LRESULT CALLBACK keyboard_procedure(int code, WPARAM wparam, LPARAM lparam) {
    if (code != HC_ACTION) return CallNextHookEx(nullptr, code, wparam, lparam);
    const bool down = wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN;
    return pass_or_take({down ? RawInputEvent::KeyDown : RawInputEvent::KeyUp}, code, wparam, lparam);
}

LRESULT CALLBACK mouse_procedure(int code, WPARAM wparam, LPARAM lparam) {
    if (code != HC_ACTION) return CallNextHookEx(nullptr, code, wparam, lparam);
    const auto* data = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
    switch (wparam) {
        case WM_MOUSEMOVE:
            return pass_or_take({RawInputEvent::Position, false, data->pt.x, data->pt.y}, code, wparam, lparam);
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_XBUTTONUP:
            return pass_or_take({RawInputEvent::ButtonUp}, code, wparam, lparam);
        default:  // a button pressed, the wheel
            return pass_or_take({RawInputEvent::Button}, code, wparam, lparam);
    }
}

}  // namespace

void open_input_events() {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = input_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name;
    RegisterClassW(&window_class);
    window = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
    if (!window) {
        queue_debug_line("input: raw input window failed " + std::to_string(GetLastError()));
        return;
    }
    // Generic desktop mouse and keyboard.
    const RAWINPUTDEVICE devices[] = {{0x01, 0x02, RIDEV_INPUTSINK, window}, {0x01, 0x06, RIDEV_INPUTSINK, window}};
    // On failure the run goes on: without events, input_poll falls back on the cursor and the
    // input time.
    if (!RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE))) {
        queue_debug_line("input: raw input failed " + std::to_string(GetLastError()));
    }
}

void hold_input_events() {
    if (keyboard_hook || mouse_hook) return;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    keyboard_hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_procedure, instance, 0);
    // Read before the second hook is set, as that call may overwrite the error. A logged "0 5"
    // means the keyboard hook holds and the mouse hook failed with error 5.
    const DWORD keyboard_error = keyboard_hook ? 0 : GetLastError();
    mouse_hook = SetWindowsHookExW(WH_MOUSE_LL, mouse_procedure, instance, 0);
    const DWORD mouse_error = mouse_hook ? 0 : GetLastError();
    if (keyboard_hook && mouse_hook) {
        queue_debug_line("input: hooks hold keyboard and mouse");
    } else {
        queue_debug_line("input: hooks failed " + std::to_string(keyboard_error) + " " + std::to_string(mouse_error));
    }
}

bool release_input_events() {
    const bool held = keyboard_hook || mouse_hook;
    if (keyboard_hook) UnhookWindowsHookEx(keyboard_hook);
    if (mouse_hook) UnhookWindowsHookEx(mouse_hook);
    // Cleared so that a second release returns false and the hooks could be set again.
    keyboard_hook = mouse_hook = nullptr;
    return held;
}

void arm_input_events(int32_t x, int32_t y) {
    armed = true;
    start_x = x;
    start_y = y;
}

void pump_input_events(DWORD ms, bool until_stop) {
    const DWORD begun = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        // Checked after the queue is drained, so even a wait of 0 ms handles what is pending.
        // Returning at elapsed >= ms also keeps ms - elapsed below from wrapping.
        const DWORD elapsed = GetTickCount() - begun;
        if ((until_stop && stop.stopped) || elapsed >= ms) return;
        // MWMO_INPUTAVAILABLE makes the wait return for input already in the queue, which it would
        // otherwise sleep on.
        MsgWaitForMultipleObjectsEx(0, nullptr, ms - elapsed, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

uint32_t take_input_event_count() {
    const uint32_t count = event_count;
    // Starting from zero ties the count to one poll; a leftover would explain away a later key's
    // input time.
    event_count = 0;
    return count;
}

InputEventStop input_event_stop() { return stop; }
