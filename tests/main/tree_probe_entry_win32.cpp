// Test build of the host whose process has descendants of its own before the host starts: it
// launches `wintool tree-child` (which starts a grandchild), waits until both exist, logs their
// IDs and then runs the unchanged host entry. Only the test build has this entry; the product's
// processes come from its web views. It can also put one given text through write_debug_line
// (ORVESSA_TEST_LOG_TEXT), for texts that the host itself never writes, such as line breaks.
#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "main/debug_log.h"
#include "main/host.h"
#include "main/wide.h"

namespace {

DWORD child_of(DWORD parent) {
    DWORD found = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent) found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

void start_tree() {
    wchar_t helper[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"ORVESSA_TEST_WINTOOL", helper, MAX_PATH)) return;
    const std::wstring event_name = L"orvessa-tree-ready-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    std::wstring command = L"\"" + std::wstring(helper) + L"\" tree-child 60 " + event_name;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process)) {
        write_debug_line("probe: start failed " + std::to_string(GetLastError()));
        return;
    }
    WaitForSingleObject(ready, 10000);
    write_debug_line("probe: child " + std::to_string(process.dwProcessId) + " grandchild " +
                     std::to_string(child_of(process.dwProcessId)));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace

void write_given_text() {
    wchar_t text[4096] = {};
    const DWORD length = GetEnvironmentVariableW(L"ORVESSA_TEST_LOG_TEXT", text, 4096);
    if (length > 0 && length < 4096) write_debug_line(narrow(std::wstring_view(text, length)));
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    write_given_text();
    start_tree();
    return run_host();
}
