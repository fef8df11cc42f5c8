// Stands in for the runtime's browser process: it only sleeps, a minute or the seconds in
// ORVESSA_STANDIN_BROWSER_SECONDS (inherited from the host). With --launch it starts another copy
// apart from its own tree, and exits with that copy's ID.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && std::wstring(argv[1]) == L"--launch") {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\" " + argv[2];
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                            &startup, &process)) {
            return 0;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return static_cast<int>(process.dwProcessId);
    }
    wchar_t seconds[16] = {};
    const DWORD length = GetEnvironmentVariableW(L"ORVESSA_STANDIN_BROWSER_SECONDS", seconds, 16);
    Sleep(length > 0 && length < 16 ? 1000 * std::wcstoul(seconds, nullptr, 10) : 60000);
    return 0;
}
