/* Test helper for the Windows build under Wine: launches programs with a chosen environment,
 * lists windows, sends input, makes a preview parent window and a small process tree.
 * Every result is one JSON object per line on stdout (UTF-8).
 *
 *   run [--timeout MS] [--env NAME=VALUE]... [--unset NAME]... [--chosen PATH] -- EXE [ARG]...
 *       start EXE (arguments may hold \u{XXXX} escapes for single UTF-16 units, so that a lone
 *       surrogate can be passed); prints {"pid"}, then {"exit","ms"} or, after MS, terminates
 *       it and prints {"timeout":true}. Exit code: the program's, or 124 on timeout. The exit
 *       line also carries the program's CPU time and its peak memory (sampled every 50 ms).
 *       --chosen first makes PATH the user's screen saver ("SCRNSAVE.EXE"), as the settings
 *       page does.
 *   desktop-run NAME [run options] -- EXE [ARG]...
 *       makes a desktop NAME in the window station (CreateDesktopW), switches input to it
 *       (SwitchDesktop) and runs EXE on it as `run` does (STARTUPINFO lpDesktop "WinSta0\NAME");
 *       prints {"desktop","made","switched","input"} first (input: the input desktop's name after
 *       the switch), publishes NAME as the input desktop for the sight probe (as
 *       switch-input-desktop does), and switches back to "Default" once EXE has ended
 *   windows CLASS [--pid PID] [--min N] [--wait MS]   top-level windows of CLASS, once N exist;
 *                                                       a message box also gives its text and
 *                                                       the IDs of its buttons
 *   button HWND ID                                      presses a button of a dialog
 *   desktop NAME                                        a value under HKCU\Control Panel\Desktop
 *   children HWND                                       child windows of HWND
 *   monitors [--physical]                               monitor rectangles in system order;
 *                                                       --physical: in physical pixels, as a
 *                                                       per-monitor DPI aware program sees them
 *   close HWND | key VK | click | move X Y | cursor | foreground
 *   keydown VK | keyup VK                               one key event alone, through SendInput
 *   nudge DX DY                                         one relative mouse move through SendInput
 *   syscommand HWND CODE                                sends WM_SYSCOMMAND with CODE (hex), waits at
 *                                                       most 5 s for the answer
 *   alive PID...                                        whether each process still runs
 *   kill PID...                                         terminates each (after a failed test)
 *   ps                                                  the process snapshot, with each process's
 *                                                       creation time where it can be read
 *                                                       (FILETIME units as a decimal string; "0"
 *                                                       when not), to tell a reused ID apart
 *   parent DESTROY_MS LINGER_MS                         a parent window for a preview, destroyed
 *                                                       after DESTROY_MS (or when closed); the
 *                                                       helper ends LINGER_MS later
 *   activate MS                                         another application's window takes the
 *                                                       foreground for MS
 *   keys MS                                             as activate, and prints each key and
 *                                                       button message the window gets
 *                                                       ({"key","message","tick"})
 *   on-foreground CLASS MS [key VK | click]             waits (at most MS) until a window of CLASS
 *                                                       is in front and prints {"foreground","pid",
 *                                                       "tick"}; then at once sends the key or the
 *                                                       click, if one is asked for
 *   tree-child SECONDS EVENT                            starts a grandchild, signals EVENT, sleeps
 *   exit-on EVENT SECONDS                               starts a grandchild that sleeps SECONDS,
 *                                                       then exits as soon as the named EVENT is
 *                                                       set (or after SECONDS)
 *   usage PID...                                        per process: open handles (from the
 *                                                       system's handle list where the process's
 *                                                       own count reads 0, as under Wine), private
 *                                                       bytes and working set
 *   hold PATH SECONDS                                   keeps PATH open without sharing (no copy
 *                                                       over it, no rename) for SECONDS
 *   anchor SECONDS                                      holds a hidden window for SECONDS, so that
 *                                                       Wine's desktop process runs as its child
 *   standin-environment DLL FOLDER                      asks the WebView2 DLL at DLL for an
 *                                                       environment in the user data folder
 *                                                       FOLDER, without a completion handler
 *   post HWND MESSAGE [WPARAM LPARAM]                   posts a message (numbers in decimal or 0x hex)
 *   switch-input-desktop NAME MS [--denied]             makes the desktop NAME and switches the input
 *                                                       to it for MS, then back to the desktop that had
 *                                                       it; prints {"switched","input"} and {"back",
 *                                                       "input"} (the input desktop's name as read
 *                                                       then). Wine 8 keeps the input where it was, so
 *                                                       the name is also published in the mapping
 *                                                       Local\OrvessaTestInputDesktop for the sight
 *                                                       probe to read; --denied publishes "!denied",
 *                                                       the secure desktop's answer (access denied)
 *   sleep SECONDS
 */
#include <windows.h>
#include <tlhelp32.h>
#include <psapi.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static HANDLE out;

static void put(const char *text) {
    DWORD n;
    WriteFile(out, text, (DWORD)strlen(text), &n, NULL);
}

static void put_json_string(const WCHAR *s, int len) {
    char buf[8];
    put("\"");
    for (int i = 0; i < len; i++) {
        unsigned c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c == '"' || c == '\\') { buf[0] = '\\'; buf[1] = (char)c; buf[2] = 0; }
        else if (c < 0x20) snprintf(buf, sizeof buf, "\\u%04x", c);
        else if (c < 0x80) { buf[0] = (char)c; buf[1] = 0; }
        else if (c < 0x800) { buf[0] = (char)(0xC0 | (c >> 6)); buf[1] = (char)(0x80 | (c & 0x3F)); buf[2] = 0; }
        else if (c < 0x10000) {
            buf[0] = (char)(0xE0 | (c >> 12)); buf[1] = (char)(0x80 | ((c >> 6) & 0x3F));
            buf[2] = (char)(0x80 | (c & 0x3F)); buf[3] = 0;
        } else {
            buf[0] = (char)(0xF0 | (c >> 18)); buf[1] = (char)(0x80 | ((c >> 12) & 0x3F));
            buf[2] = (char)(0x80 | ((c >> 6) & 0x3F)); buf[3] = (char)(0x80 | (c & 0x3F)); buf[4] = 0;
        }
        put(buf);
    }
    put("\"");
}

static void putf(const char *format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    put(buf);
}

#define DESKTOP_KEY L"Control Panel\\Desktop"

/* ---- run ---------------------------------------------------------------------------------- */

/* Decodes \u{XXXX} escapes into single UTF-16 units. */
static void decode_escapes(const WCHAR *in, WCHAR *outbuf) {
    while (*in) {
        if (in[0] == L'\\' && in[1] == L'u' && in[2] == L'{') {
            WCHAR *end;
            unsigned long v = wcstoul(in + 3, &end, 16);
            if (*end == L'}') { *outbuf++ = (WCHAR)v; in = end + 1; continue; }
        }
        *outbuf++ = *in++;
    }
    *outbuf = 0;
}

/* Appends one argument quoted the way CommandLineToArgvW reads it back. */
static void append_quoted(WCHAR *cmd, const WCHAR *arg) {
    WCHAR *p = cmd + wcslen(cmd);
    if (p != cmd) *p++ = L' ';
    *p++ = L'"';
    for (const WCHAR *a = arg;; a++) {
        int slashes = 0;
        while (*a == L'\\') { slashes++; a++; }
        if (*a == 0) { for (int i = 0; i < slashes * 2; i++) *p++ = L'\\'; break; }
        if (*a == L'"') { for (int i = 0; i < slashes * 2 + 1; i++) *p++ = L'\\'; *p++ = L'"'; }
        else { for (int i = 0; i < slashes; i++) *p++ = L'\\'; *p++ = *a; }
    }
    *p++ = L'"';
    *p = 0;
}

static WCHAR *run_desktop = NULL; /* lpDesktop of the program `run` starts; NULL: the helper's own */

static int cmd_run(int argc, WCHAR **argv) {
    DWORD timeout = INFINITE;
    int i = 0;
    for (; i < argc; i++) {
        if (!wcscmp(argv[i], L"--timeout") && i + 1 < argc) timeout = wcstoul(argv[++i], NULL, 10);
        else if (!wcscmp(argv[i], L"--env") && i + 1 < argc) {
            WCHAR *pair = _wcsdup(argv[++i]);
            WCHAR *eq = wcschr(pair, L'=');
            if (eq) { *eq = 0; SetEnvironmentVariableW(pair, eq + 1); }
            free(pair);
        } else if (!wcscmp(argv[i], L"--unset") && i + 1 < argc) SetEnvironmentVariableW(argv[++i], NULL);
        else if (!wcscmp(argv[i], L"--chosen") && i + 1 < argc) {
            const WCHAR *chosen = argv[++i];
            LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, DESKTOP_KEY, L"SCRNSAVE.EXE", REG_SZ, chosen,
                                             (DWORD)((wcslen(chosen) + 1) * sizeof(WCHAR)));
            if (status != ERROR_SUCCESS) { putf("{\"error\":\"SCRNSAVE.EXE not written %ld\"}\n", status); return 2; }
        }
        else if (!wcscmp(argv[i], L"--")) { i++; break; }
    }
    if (i >= argc) { put("{\"error\":\"no program\"}\n"); return 2; }
    static WCHAR cmd[32768], arg[4096];
    cmd[0] = 0;
    for (int k = i; k < argc; k++) {
        decode_escapes(argv[k], arg);
        append_quoted(cmd, arg);
    }
    STARTUPINFOW si = {sizeof si};
    si.lpDesktop = run_desktop;
    PROCESS_INFORMATION pi;
    DWORD start = GetTickCount();
    if (!CreateProcessW(NULL, cmd, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        putf("{\"error\":\"CreateProcess failed %lu\"}\n", GetLastError());
        return 2;
    }
    putf("{\"pid\":%lu}\n", pi.dwProcessId);
    SIZE_T peak_working_set = 0, peak_private = 0;
    for (;;) {
        PROCESS_MEMORY_COUNTERS_EX m = {sizeof m};
        if (GetProcessMemoryInfo(pi.hProcess, (PROCESS_MEMORY_COUNTERS *)&m, sizeof m)) {
            if (m.PeakWorkingSetSize > peak_working_set) peak_working_set = m.PeakWorkingSetSize;
            if (m.PrivateUsage > peak_private) peak_private = m.PrivateUsage;
        }
        DWORD elapsed = GetTickCount() - start;
        DWORD slice = 50;
        if (timeout != INFINITE && elapsed >= timeout) {
            TerminateProcess(pi.hProcess, 124);
            put("{\"timeout\":true}\n");
            return 124;
        }
        if (WaitForSingleObject(pi.hProcess, slice) == WAIT_OBJECT_0) break;
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    DWORD ms = GetTickCount() - start;
    FILETIME created, exited, kernel, user;
    ULONGLONG cpu = 0;
    if (GetProcessTimes(pi.hProcess, &created, &exited, &kernel, &user)) {
        cpu = ((((ULONGLONG)kernel.dwHighDateTime << 32) | kernel.dwLowDateTime) +
               (((ULONGLONG)user.dwHighDateTime << 32) | user.dwLowDateTime)) / 10000;
    }
    putf("{\"exit\":%lu,\"ms\":%lu,\"cpu_ms\":%llu,\"peak_working_set\":%llu,\"peak_private\":%llu}\n", code, ms,
         cpu, (unsigned long long)peak_working_set, (unsigned long long)peak_private);
    return (int)code;
}

/* ---- a second desktop ----------------------------------------------------------------------- */

static void put_desktop_name(HDESK desk) {
    WCHAR name[256] = {0};
    DWORD needed = 0;
    if (desk && GetUserObjectInformationW(desk, UOI_NAME, name, sizeof name - sizeof(WCHAR), &needed)) {
        put_json_string(name, (int)wcslen(name));
    } else {
        put("null");
    }
}

static void publish_input_desktop(HANDLE mapping, const WCHAR *name);

static int cmd_desktop_run(int argc, WCHAR **argv) {
    if (argc < 1) return 2;
    HDESK desk = CreateDesktopW(argv[0], NULL, NULL, 0, GENERIC_ALL, NULL);
    DWORD made_error = desk ? 0 : GetLastError();
    BOOL switched = desk ? SwitchDesktop(desk) : FALSE;
    DWORD switch_error = switched ? 0 : GetLastError();
    HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    put("{\"desktop\":");
    put_json_string(argv[0], (int)wcslen(argv[0]));
    putf(",\"made\":%s,\"made_error\":%lu,\"switched\":%s,\"switch_error\":%lu,\"input\":", desk ? "true" : "false",
         made_error, switched ? "true" : "false", switch_error);
    put_desktop_name(input);
    put("}\n");
    if (input) CloseDesktop(input);
    if (!desk) return 2;
    static WCHAR full[300];
    swprintf(full, 300, L"WinSta0\\%ls", argv[0]);
    run_desktop = full;
    /* Wine's OpenInputDesktop keeps naming the first desktop after SwitchDesktop; the sight
       probe reads the input desktop from this mapping, as switch-input-desktop publishes it. */
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 512,
                                        L"Local\\OrvessaTestInputDesktop");
    if (switched) publish_input_desktop(mapping, argv[0]);
    int code = cmd_run(argc - 1, argv + 1);
    publish_input_desktop(mapping, L"");
    if (mapping) CloseHandle(mapping);
    HDESK home = OpenDesktopW(L"Default", 0, FALSE, DESKTOP_SWITCHDESKTOP);
    if (home) {
        SwitchDesktop(home);
        CloseDesktop(home);
    }
    CloseDesktop(desk);
    return code;
}

/* ---- windows ------------------------------------------------------------------------------ */

static void put_window(HWND w) {
    WCHAR title[512], cls[256], text[2048];
    int title_len = GetWindowTextW(w, title, 512);
    int cls_len = GetClassNameW(w, cls, 256);
    RECT r = {0};
    GetWindowRect(w, &r);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    putf("{\"hwnd\":%lld,\"pid\":%lu,\"rect\":[%ld,%ld,%ld,%ld],\"style\":%lu,\"exstyle\":%lu,\"visible\":%s,"
         "\"foreground\":%s,\"parent\":%lld,\"class\":",
         (long long)(INT_PTR)w, pid, r.left, r.top, r.right, r.bottom, (unsigned long)GetWindowLongW(w, GWL_STYLE),
         (unsigned long)GetWindowLongW(w, GWL_EXSTYLE), IsWindowVisible(w) ? "true" : "false",
         GetForegroundWindow() == w ? "true" : "false", (long long)(INT_PTR)GetAncestor(w, GA_PARENT));
    put_json_string(cls, cls_len);
    put(",\"title\":");
    put_json_string(title, title_len);
    HWND item = GetDlgItem(w, 0xFFFF);
    if (item) {
        int n = GetWindowTextW(item, text, 2048);
        put(",\"text\":");
        put_json_string(text, n);
        put(",\"buttons\":[");
        int listed = 0;
        for (HWND child = GetWindow(w, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            WCHAR child_class[64];
            GetClassNameW(child, child_class, 64);
            if (!_wcsicmp(child_class, L"Button")) putf("%s%d", listed++ ? "," : "", GetDlgCtrlID(child));
        }
        put("]");
    }
    put("}\n");
}

struct Filter {
    const WCHAR *cls;
    DWORD pid;
    HWND found[64];
    int count;
};

static BOOL CALLBACK collect(HWND w, LPARAM data) {
    struct Filter *f = (struct Filter *)data;
    WCHAR cls[256];
    GetClassNameW(w, cls, 256);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if ((!f->cls || !wcscmp(cls, f->cls)) && (!f->pid || pid == f->pid) && f->count < 64) f->found[f->count++] = w;
    return TRUE;
}

static int cmd_windows(int argc, WCHAR **argv) {
    struct Filter f = {0};
    int min = 0;
    DWORD wait = 0;
    if (argc < 1) return 2;
    f.cls = argv[0];
    for (int i = 1; i + 1 < argc; i++) {
        if (!wcscmp(argv[i], L"--pid")) f.pid = wcstoul(argv[++i], NULL, 10);
        else if (!wcscmp(argv[i], L"--min")) min = _wtoi(argv[++i]);
        else if (!wcscmp(argv[i], L"--wait")) wait = wcstoul(argv[++i], NULL, 10);
    }
    DWORD start = GetTickCount();
    for (;;) {
        f.count = 0;
        EnumWindows(collect, (LPARAM)&f);
        if (f.count >= min || GetTickCount() - start >= wait) break;
        Sleep(50);
    }
    for (int i = 0; i < f.count; i++) put_window(f.found[i]);
    return f.count >= min ? 0 : 1;
}

static BOOL CALLBACK put_child(HWND w, LPARAM parent) {
    if (GetAncestor(w, GA_PARENT) == (HWND)parent) put_window(w);
    return TRUE;
}

static BOOL CALLBACK put_monitor(HMONITOR m, HDC dc, LPRECT r, LPARAM data) {
    (void)m; (void)dc; (void)data;
    putf("{\"rect\":[%ld,%ld,%ld,%ld]}\n", r->left, r->top, r->right, r->bottom);
    return TRUE;
}

static void send_key(WORD vk) {
    INPUT in[2] = {0};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    UINT sent = SendInput(2, in, sizeof(INPUT));
    putf("{\"sent\":%u,\"tick\":%lu}\n", sent, GetTickCount());
}

/* One key event alone: a key pressed and never let go, or let go without having been pressed. */
static void send_key_event(WORD vk, DWORD flags) {
    INPUT in = {0};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = flags;
    UINT sent = SendInput(1, &in, sizeof(INPUT));
    putf("{\"sent\":%u,\"tick\":%lu}\n", sent, GetTickCount());
}

static void send_nudge(LONG dx, LONG dy) {
    INPUT in = {0};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.dwFlags = MOUSEEVENTF_MOVE;
    UINT sent = SendInput(1, &in, sizeof(INPUT));
    putf("{\"sent\":%u,\"tick\":%lu}\n", sent, GetTickCount());
}

static void send_click(void) {
    INPUT in[2] = {0};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    UINT sent = SendInput(2, in, sizeof(INPUT));
    putf("{\"sent\":%u,\"tick\":%lu}\n", sent, GetTickCount());
}

/* ---- a window that keeps Wine's desktop up ---------------------------------------------------- */

/* Wine starts its desktop process (explorer.exe) as a child of the first program that makes a
 * window, and ends it when no window is left. Started so by a screen saver under test, it would be
 * that run's descendant, and ended with it. A hidden window held for the whole test file keeps
 * the desktop up, as this helper's child. */
static int cmd_anchor(int argc, WCHAR **argv) {
    DWORD seconds = argc > 0 ? wcstoul(argv[0], NULL, 10) : 900;
    HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"desktop anchor", WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                             GetModuleHandleW(NULL), NULL);
    if (!w) { put("{\"error\":\"no window\"}\n"); return 2; }
    DWORD start = GetTickCount();
    while (GetTickCount() - start < seconds * 1000) {
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, NULL, FALSE, 200, QS_ALLINPUT);
    }
    return 0;
}

/* ---- parent window for a preview ------------------------------------------------------------ */

static LRESULT CALLBACK parent_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

static int cmd_parent(int argc, WCHAR **argv) {
    DWORD destroy_ms = argc > 0 ? wcstoul(argv[0], NULL, 10) : 3000;
    DWORD linger_ms = argc > 1 ? wcstoul(argv[1], NULL, 10) : 3000;
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = parent_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"OrvessaTestParent";
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"preview parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                             300, 240, NULL, NULL, wc.hInstance, NULL);
    if (!w) { put("{\"error\":\"no window\"}\n"); return 2; }
    RECT client;
    GetClientRect(w, &client);
    putf("{\"hwnd\":%lld,\"client\":[%ld,%ld]}\n", (long long)(INT_PTR)w, client.right, client.bottom);
    DWORD start = GetTickCount();
    BOOL destroyed = FALSE;
    for (;;) {
        DWORD now = GetTickCount() - start;
        if (!destroyed && !IsWindow(w)) {
            /* Closed from outside: it lingers from now on. */
            destroyed = TRUE;
            destroy_ms = now;
            putf("{\"destroyed\":%lu}\n", GetTickCount());
        }
        if (!destroyed && now >= destroy_ms) {
            EnumChildWindows(w, put_child, (LPARAM)w);
            DestroyWindow(w);
            destroyed = TRUE;
            putf("{\"destroyed\":%lu}\n", GetTickCount());
        }
        if (now >= destroy_ms + linger_ms) break;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return 0;
}

/* Another application takes the foreground: a plain window, activated, kept for MS. */
static int cmd_activate(int argc, WCHAR **argv) {
    DWORD keep_ms = argc > 0 ? wcstoul(argv[0], NULL, 10) : 2000;
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = parent_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"OrvessaTestOther";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"another application", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                             200, 150, NULL, NULL, wc.hInstance, NULL);
    BOOL ok = w && SetForegroundWindow(w);
    putf("{\"activated\":%s,\"tick\":%lu}\n", ok ? "true" : "false", GetTickCount());
    DWORD start = GetTickCount();
    while (GetTickCount() - start < keep_ms) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return 0;
}

/* A program in front that records the keys and clicks that reach it. */
static LRESULT CALLBACK keys_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_CHAR || m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN) {
        putf("{\"key\":%llu,\"message\":%u,\"tick\":%lu}\n", (unsigned long long)wp, m, GetTickCount());
    }
    return DefWindowProcW(w, m, wp, lp);
}

static int cmd_keys(int argc, WCHAR **argv) {
    DWORD keep_ms = argc > 0 ? wcstoul(argv[0], NULL, 10) : 2000;
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = keys_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"OrvessaTestKeys";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 150, NULL,
                             NULL, wc.hInstance, NULL);
    BOOL ok = w && SetForegroundWindow(w);
    if (w) SetFocus(w);
    putf("{\"activated\":%s,\"hwnd\":%lld,\"tick\":%lu}\n", ok ? "true" : "false", (long long)(INT_PTR)w,
         GetTickCount());
    DWORD start = GetTickCount();
    while (GetTickCount() - start < keep_ms) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return 0;
}

/* Input at the first moment a window of a class is in front: polled every millisecond, so that
 * the input lands within a few milliseconds of the window's activation. */
static int cmd_on_foreground(int argc, WCHAR **argv) {
    if (argc < 2) return 2;
    DWORD limit = wcstoul(argv[1], NULL, 10), start = GetTickCount();
    HWND w = NULL;
    for (;;) {
        WCHAR cls[64] = L"";
        w = GetForegroundWindow();
        if (w && GetClassNameW(w, cls, 64) && !wcscmp(cls, argv[0])) break;
        if (GetTickCount() - start > limit) { put("{\"error\":\"no such window in front\"}\n"); return 1; }
        Sleep(1);
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    putf("{\"foreground\":%lld,\"pid\":%lu,\"tick\":%lu}\n", (long long)(INT_PTR)w, pid, GetTickCount());
    if (argc == 2) return 0;
    if (!wcscmp(argv[2], L"key") && argc > 3) { send_key((WORD)wcstoul(argv[3], NULL, 0)); return 0; }
    if (!wcscmp(argv[2], L"click")) { send_click(); return 0; }
    return 2;
}

/* ---- process tree --------------------------------------------------------------------------- */

/* Starts `wintool sleep SECONDS` without a window and without keeping a handle on it. */
static void start_sleeper(DWORD seconds) {
    WCHAR self[MAX_PATH], cmd[MAX_PATH + 64];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    swprintf(cmd, MAX_PATH + 64, L"\"%ls\" sleep %lu", self, seconds);
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi;
    if (CreateProcessW(NULL, cmd, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

static int cmd_tree_child(int argc, WCHAR **argv) {
    DWORD seconds = argc > 0 ? wcstoul(argv[0], NULL, 10) : 60;
    start_sleeper(seconds);
    if (argc > 1) {
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]);
        if (ready) SetEvent(ready);
    }
    Sleep(seconds * 1000);
    return 0;
}

static int cmd_exit_on(int argc, WCHAR **argv) {
    if (argc < 1) return 2;
    DWORD seconds = argc > 1 ? wcstoul(argv[1], NULL, 10) : 60;
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, argv[0]);
    if (!event) return 1;
    start_sleeper(seconds);
    return WaitForSingleObject(event, seconds * 1000) == WAIT_OBJECT_0 ? 0 : 1;
}

/* ---- resource usage ------------------------------------------------------------------------- */

/* One entry of the system's handle list (SystemHandleInformation, class 16). */
typedef struct {
    ULONG owner_pid;
    BYTE object_type, flags;
    USHORT value;
    PVOID object;
    ULONG access;
} HandleEntry;
typedef LONG(WINAPI *QuerySystemFn)(ULONG, PVOID, ULONG, PULONG);

/* Handles that `pid` holds, from the system-wide list; -1 when it cannot be read. */
static long long listed_handles(DWORD pid) {
    QuerySystemFn query = (QuerySystemFn)(void *)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
    if (!query) return -1;
    ULONG size = 1 << 20, returned = 0;
    BYTE *buffer = NULL;
    LONG status;
    for (;;) {
        BYTE *grown = realloc(buffer, size);
        if (!grown) { free(buffer); return -1; }
        buffer = grown;
        status = query(16, buffer, size, &returned);
        if (status != (LONG)0xC0000004 || size >= (1u << 28)) break; /* STATUS_INFO_LENGTH_MISMATCH */
        size *= 2;
    }
    long long count = -1;
    if (status == 0) {
        ULONG entries = *(ULONG *)buffer;
        const HandleEntry *entry = (const HandleEntry *)(buffer + sizeof(ULONG_PTR));
        count = 0;
        for (ULONG i = 0; i < entries; i++) count += entry[i].owner_pid == pid;
    }
    free(buffer);
    return count;
}

/* ---- switch-input-desktop --------------------------------------------------------------- */

static void put_input_desktop(void) {
    HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    WCHAR name[256] = {0};
    DWORD needed = 0;
    if (input) {
        GetUserObjectInformationW(input, UOI_NAME, name, sizeof name - sizeof name[0], &needed);
        CloseDesktop(input);
    }
    put("\"input\":");
    put_json_string(name, (int)wcslen(name));
}

static void publish_input_desktop(HANDLE mapping, const WCHAR *name) {
    WCHAR *view = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 512) : NULL;
    if (!view) return;
    memset(view, 0, 512);
    wcsncpy(view, name, 255);
    UnmapViewOfFile(view);
}

static int cmd_switch_input_desktop(int argc, WCHAR **argv) {
    if (argc < 2) return 2;
    DWORD hold_ms = wcstoul(argv[1], NULL, 10);
    BOOL denied = argc > 2 && !wcscmp(argv[2], L"--denied");
    HDESK home = OpenInputDesktop(0, FALSE, DESKTOP_SWITCHDESKTOP);
    if (!home) home = GetThreadDesktop(GetCurrentThreadId());
    HDESK other = CreateDesktopW(argv[0], NULL, NULL, 0, GENERIC_ALL, NULL);
    if (!other) { putf("{\"error\":\"CreateDesktopW %lu\"}\n", GetLastError()); return 1; }
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 512,
                                        L"Local\\OrvessaTestInputDesktop");
    BOOL switched = SwitchDesktop(other);
    if (switched) publish_input_desktop(mapping, denied ? L"!denied" : argv[0]);
    putf("{\"switched\":%s,", switched ? "true" : "false");
    put_input_desktop();
    putf(",\"tick\":%lu}\n", GetTickCount());
    Sleep(hold_ms);
    BOOL back = SwitchDesktop(home);
    publish_input_desktop(mapping, L"");
    putf("{\"back\":%s,", back ? "true" : "false");
    put_input_desktop();
    putf(",\"tick\":%lu}\n", GetTickCount());
    if (mapping) CloseHandle(mapping);
    CloseDesktop(other);
    return 0;
}

static int cmd_usage(int argc, WCHAR **argv) {
    for (int i = 0; i < argc; i++) {
        DWORD pid = wcstoul(argv[i], NULL, 10);
        HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
        if (!p) { putf("{\"pid\":%lu,\"error\":%lu}\n", pid, GetLastError()); continue; }
        DWORD own = 0;
        long long handles = GetProcessHandleCount(p, &own) && own > 0 ? (long long)own : listed_handles(pid);
        PROCESS_MEMORY_COUNTERS_EX m = {sizeof m};
        GetProcessMemoryInfo(p, (PROCESS_MEMORY_COUNTERS *)&m, sizeof m);
        /* Private bytes: the commit charge, which Wine reports only as the page file usage. */
        SIZE_T private_bytes = m.PrivateUsage > m.PagefileUsage ? m.PrivateUsage : m.PagefileUsage;
        putf("{\"pid\":%lu,\"handles\":%lld,\"private\":%llu,\"working_set\":%llu,\"tick\":%lu}\n", pid, handles,
             (unsigned long long)private_bytes, (unsigned long long)m.WorkingSetSize, GetTickCount());
        CloseHandle(p);
    }
    return 0;
}

int wmain(int argc, WCHAR **argv) {
    out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc < 2) return 2;
    const WCHAR *c = argv[1];
    int rest = argc - 2;
    WCHAR **args = argv + 2;
    if (!wcscmp(c, L"run")) return cmd_run(rest, args);
    if (!wcscmp(c, L"desktop-run")) return cmd_desktop_run(rest, args);
    if (!wcscmp(c, L"switch-input-desktop")) return cmd_switch_input_desktop(rest, args);
    if (!wcscmp(c, L"windows")) return cmd_windows(rest, args);
    if (!wcscmp(c, L"children") && rest > 0) {
        HWND w = (HWND)(INT_PTR)_wcstoi64(args[0], NULL, 10);
        EnumChildWindows(w, put_child, (LPARAM)w);
        return 0;
    }
    if (!wcscmp(c, L"monitors")) {
        if (rest > 0 && !wcscmp(args[0], L"--physical")) {
            typedef HANDLE(WINAPI * SetContextFn)(HANDLE);
            SetContextFn set_context = (SetContextFn)(void *)GetProcAddress(GetModuleHandleW(L"user32.dll"),
                                                                             "SetThreadDpiAwarenessContext");
            if (set_context) set_context((HANDLE)(INT_PTR)-4); /* per monitor v2 */
        }
        EnumDisplayMonitors(NULL, NULL, put_monitor, 0);
        return 0;
    }
    if (!wcscmp(c, L"close") && rest > 0) {
        return PostMessageW((HWND)(INT_PTR)_wcstoi64(args[0], NULL, 10), WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (!wcscmp(c, L"syscommand") && rest > 1) {
        DWORD_PTR answer = 0;
        LRESULT ok = SendMessageTimeoutW((HWND)(INT_PTR)_wcstoi64(args[0], NULL, 10), WM_SYSCOMMAND,
                                         wcstoul(args[1], NULL, 16), 0, SMTO_ABORTIFHUNG, 5000, &answer);
        putf("{\"answered\":%s,\"result\":%lld,\"tick\":%lu}\n", ok ? "true" : "false", (long long)answer,
             GetTickCount());
        return 0;
    }
    if (!wcscmp(c, L"key") && rest > 0) { send_key((WORD)wcstoul(args[0], NULL, 0)); return 0; }
    if (!wcscmp(c, L"click")) { send_click(); return 0; }
    if (!wcscmp(c, L"keydown") && rest > 0) { send_key_event((WORD)wcstoul(args[0], NULL, 0), 0); return 0; }
    if (!wcscmp(c, L"keyup") && rest > 0) { send_key_event((WORD)wcstoul(args[0], NULL, 0), KEYEVENTF_KEYUP); return 0; }
    if (!wcscmp(c, L"nudge") && rest > 1) { send_nudge(_wtoi(args[0]), _wtoi(args[1])); return 0; }
    if (!wcscmp(c, L"move") && rest > 1) {
        BOOL ok = SetCursorPos(_wtoi(args[0]), _wtoi(args[1]));
        putf("{\"moved\":%s,\"tick\":%lu}\n", ok ? "true" : "false", GetTickCount());
        return 0;
    }
    if (!wcscmp(c, L"cursor")) {
        CURSORINFO ci = {sizeof ci};
        BOOL ok = GetCursorInfo(&ci);
        putf("{\"ok\":%s,\"flags\":%lu,\"cursor\":%lld,\"x\":%ld,\"y\":%ld}\n", ok ? "true" : "false", ci.flags,
             (long long)(INT_PTR)ci.hCursor, ci.ptScreenPos.x, ci.ptScreenPos.y);
        return 0;
    }
    if (!wcscmp(c, L"foreground")) {
        HWND w = GetForegroundWindow();
        if (w) put_window(w); else put("{}\n");
        return 0;
    }
    if (!wcscmp(c, L"alive")) {
        put("{");
        for (int i = 0; i < rest; i++) {
            DWORD pid = wcstoul(args[i], NULL, 10), code = 0;
            HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
            BOOL alive = p && GetExitCodeProcess(p, &code) && code == STILL_ACTIVE;
            if (p) CloseHandle(p);
            putf("%s\"%lu\":%s", i ? "," : "", pid, alive ? "true" : "false");
        }
        put("}\n");
        return 0;
    }
    if (!wcscmp(c, L"ps")) {
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W e = {sizeof e};
        for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
            ULONGLONG created = 0;
            HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID);
            FILETIME times[4];
            if (p && GetProcessTimes(p, &times[0], &times[1], &times[2], &times[3])) {
                created = ((ULONGLONG)times[0].dwHighDateTime << 32) | times[0].dwLowDateTime;
            }
            if (p) CloseHandle(p);
            putf("{\"pid\":%lu,\"parent\":%lu,\"exe\":", e.th32ProcessID, e.th32ParentProcessID);
            put_json_string(e.szExeFile, (int)wcslen(e.szExeFile));
            putf(",\"created\":\"%llu\"}\n", created);
        }
        CloseHandle(snap);
        return 0;
    }
    if (!wcscmp(c, L"kill")) {
        for (int i = 0; i < rest; i++) {
            HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, wcstoul(args[i], NULL, 10));
            if (p) { TerminateProcess(p, 137); CloseHandle(p); }
        }
        return 0;
    }
    if (!wcscmp(c, L"button") && rest > 1) {
        HWND w = (HWND)(INT_PTR)_wcstoi64(args[0], NULL, 10);
        int id = _wtoi(args[1]);
        HWND item = GetDlgItem(w, id);
        if (!item) return 1;
        return PostMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)item) ? 0 : 1;
    }
    if (!wcscmp(c, L"desktop") && rest > 0) {
        static WCHAR value[32768];
        DWORD type = 0, bytes = sizeof value - sizeof(WCHAR);
        LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, DESKTOP_KEY, args[0], RRF_RT_ANY | RRF_NOEXPAND, &type,
                                      value, &bytes);
        if (status != ERROR_SUCCESS) { putf("{\"missing\":%ld}\n", status); return 0; }
        int units = (int)(bytes / sizeof(WCHAR));
        if (units > 0 && value[units - 1] == 0) units--;
        putf("{\"type\":%lu,\"value\":", type);
        put_json_string(value, units);
        put("}\n");
        return 0;
    }
    if (!wcscmp(c, L"parent")) return cmd_parent(rest, args);
    if (!wcscmp(c, L"activate")) return cmd_activate(rest, args);
    if (!wcscmp(c, L"keys")) return cmd_keys(rest, args);
    if (!wcscmp(c, L"on-foreground")) return cmd_on_foreground(rest, args);
    if (!wcscmp(c, L"tree-child")) return cmd_tree_child(rest, args);
    if (!wcscmp(c, L"exit-on")) return cmd_exit_on(rest, args);
    if (!wcscmp(c, L"usage")) return cmd_usage(rest, args);
    if (!wcscmp(c, L"hold") && rest > 1) {
        HANDLE file = CreateFileW(args[0], GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
        putf("{\"held\":%s,\"pid\":%lu}\n", file != INVALID_HANDLE_VALUE ? "true" : "false", GetCurrentProcessId());
        if (file == INVALID_HANDLE_VALUE) return 1;
        Sleep(wcstoul(args[1], NULL, 10) * 1000);
        return 0;
    }
    if (!wcscmp(c, L"post") && rest > 1) {
        HWND w = (HWND)(INT_PTR)_wcstoi64(args[0], NULL, 10);
        WPARAM wp = rest > 2 ? (WPARAM)_wcstoui64(args[2], NULL, 0) : 0;
        LPARAM lp = rest > 3 ? (LPARAM)_wcstoi64(args[3], NULL, 0) : 0;
        BOOL ok = PostMessageW(w, (UINT)wcstoul(args[1], NULL, 0), wp, lp);
        putf("{\"posted\":%s,\"tick\":%lu}\n", ok ? "true" : "false", GetTickCount());
        return ok ? 0 : 1;
    }
    if (!wcscmp(c, L"standin-environment") && rest > 1) {
        /* Asks a WebView2 runtime DLL (the stand-in) for an environment in a user data folder and
           no completion handler: the stand-in finds or starts the folder's browser, records it and
           refuses the missing handler. */
        typedef HRESULT(WINAPI * CreateFn)(int, int, const WCHAR *, void *, void *);
        HMODULE dll = LoadLibraryW(args[0]);
        CreateFn create = dll ? (CreateFn)(void *)GetProcAddress(dll, "CreateWebViewEnvironmentWithOptionsInternal") : NULL;
        if (!create) { putf("{\"loaded\":false}\n"); return 1; }
        HRESULT hr = create(1, 0, args[1], NULL, NULL);
        putf("{\"result\":%ld}\n", (long)hr);
        return 0;
    }
    if (!wcscmp(c, L"anchor")) return cmd_anchor(rest, args);
    if (!wcscmp(c, L"sleep")) { Sleep((rest > 0 ? wcstoul(args[0], NULL, 10) : 60) * 1000); return 0; }
    return 2;
}
