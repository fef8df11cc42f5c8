// Test build of the host whose SetForegroundWindow is refused, as the system refuses it to a
// program that may not take the foreground: the call fails and another program stays in front.
// Under Wine any window may take the foreground, and a full-screen window takes it when shown,
// so this build also shows the host's screen windows without activating them (WS_EX_NOACTIVATE,
// SW_SHOWNOACTIVATE); otherwise it is the unchanged host. It links with
// --wrap=__imp_SetForegroundWindow and --wrap=__imp_CreateWindowExW.
#include <windows.h>

#include <cwchar>

#include "main/host.h"

using SetForegroundFn = BOOL(WINAPI*)(HWND);
using CreateWindowFn = HWND(WINAPI*)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                                     LPVOID);

extern "C" SetForegroundFn __real___imp_SetForegroundWindow;
extern "C" CreateWindowFn __real___imp_CreateWindowExW;

namespace {

BOOL WINAPI refused_foreground(HWND) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

HWND WINAPI unactivated_window(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int width,
                               int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
    const bool screen = !IS_INTRESOURCE(class_name) && std::wcscmp(class_name, L"OrvessaNight") == 0 && !parent;
    if (!screen) {
        return __real___imp_CreateWindowExW(ex_style, class_name, title, style, x, y, width, height, parent, menu,
                                            instance, parameter);
    }
    const HWND window = __real___imp_CreateWindowExW(ex_style | WS_EX_NOACTIVATE, class_name, title,
                                                     style & ~WS_VISIBLE, x, y, width, height, parent, menu, instance,
                                                     parameter);
    if (window && (style & WS_VISIBLE)) ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
}

}  // namespace

extern "C" SetForegroundFn __wrap___imp_SetForegroundWindow = refused_foreground;
extern "C" CreateWindowFn __wrap___imp_CreateWindowExW = unactivated_window;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return run_host(); }
