/* Stands in for control.exe in the install tests' Wine prefix: appends its command line (UTF-8)
 * and a line feed to the file beside itself named like it with ".calls" added, and ends. */
#include <windows.h>

int wmain(void) {
    WCHAR calls[MAX_PATH + 8];
    DWORD length = GetModuleFileNameW(NULL, calls, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    lstrcatW(calls, L".calls");
    HANDLE file = CreateFileW(calls, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 1;
    static char line[65536];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, line, sizeof line - 1, NULL, NULL);
    if (bytes > 0) {
        line[bytes - 1] = '\n';
        DWORD written;
        WriteFile(file, line, (DWORD)bytes, &written, NULL);
    }
    CloseHandle(file);
    return 0;
}
