/* Starts a program suspended, so a test can change its file after the system has loaded it:
 * suspended_start <temp-folder> <go-file> <program> [arguments...] gives the program TEMP and TMP,
 * prints {"pid":N}, waits until <go-file> exists, lets the program run and prints {"exit":code}
 * when it has ended. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

int wmain(int argc, WCHAR **argv) {
    if (argc < 4) return 2;
    SetEnvironmentVariableW(L"TEMP", argv[1]);
    SetEnvironmentVariableW(L"TMP", argv[1]);
    static WCHAR command[32768];
    for (int i = 3; i < argc; i++) {
        if (i > 3) wcscat(command, L" ");
        wcscat(command, L"\"");
        wcscat(command, argv[i]);
        wcscat(command, L"\"");
    }
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL, &startup, &process)) {
        printf("{\"error\":\"CreateProcess failed %lu\"}\n", GetLastError());
        return 2;
    }
    printf("{\"pid\":%lu}\n", process.dwProcessId);
    fflush(stdout);
    while (GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES) Sleep(20);
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    printf("{\"exit\":%lu}\n", code);
    return 0;
}
