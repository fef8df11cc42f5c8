/* A DLL that another program plants beside a crafted copy of the screen saver, under the name of
 * one of its imports: it forwards the functions the screen saver takes from ole32.dll, and when
 * it is loaded it appends the command line of the process that loaded it to <its path>.ran. */
#include <windows.h>
#include <wchar.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    WCHAR path[MAX_PATH + 8];
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    wcscat(path, L".ran");
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return TRUE;
    const WCHAR *line = GetCommandLineW();
    DWORD written;
    WriteFile(file, line, (DWORD)(wcslen(line) * sizeof(WCHAR)), &written, NULL);
    WriteFile(file, L"\n", sizeof(WCHAR), &written, NULL);
    CloseHandle(file);
    return TRUE;
}
