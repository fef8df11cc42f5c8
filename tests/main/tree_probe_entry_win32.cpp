// Test build of the host whose process has descendants of its own before the host starts: it
// launches `wintool tree-child` (which starts a grandchild), waits until both exist, logs their
// IDs and then runs the unchanged host entry. Only the test build has this entry; the product's
// processes come from its web views. It can also put one given text through write_debug_line
// (ORVESSA_TEST_LOG_TEXT), for texts that the host itself never writes, such as line breaks. It
// puts itself into the host's job before it starts anything, as a run does.
//
// Two faults can be staged around the unchanged host:
//   ORVESSA_TEST_STALL_AFTER=MS     the UI thread stops answering MS after the start: a thread
//                                   timer's callback, dispatched by whatever loop runs then, logs
//                                   "probe: window thread stalls" and never returns.
//   ORVESSA_TEST_EXIT_IN_WALK=1     one more child, `wintool exit-on` (which starts a grandchild),
//                                   that exits between the host's first look at its processes (a
//                                   process snapshot, or its job's list) and the walk over it,
//                                   leaving its child behind. This build links with
//                                   --wrap=CreateToolhelp32Snapshot and
//                                   --wrap=__imp_QueryInformationJobObject: the first snapshot or
//                                   list taken after the start is returned only once that child is
//                                   gone, and "probe: child ID left after the snapshot" is logged.
//   ORVESSA_TEST_LATE_CHILD=1       right after the first snapshot or job list taken after the
//                                   start, the host gets one more child, `wintool sleep`, as a
//                                   browser launched during the ending would be: "probe: late child
//                                   ID started after the snapshot".
//   ORVESSA_TEST_NO_JOB=1           the host's job cannot be made: CreateJobObjectW fails with
//                                   ERROR_ACCESS_DENIED, as inside a job that forbids nesting.
//                                   This build links with --wrap=__imp_CreateJobObjectW.
//   ORVESSA_TEST_SLOW_LOG=MS        once the line "probe: window thread stalls" (or the text of
//                                   ORVESSA_TEST_SLOW_LOG_AFTER) is in the log, every later write
//                                   to it takes MS longer, as on a slow or hung volume. This
//                                   build links with --wrap=__imp_WriteFile (the log is the host's
//                                   only writer).
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "common/debug_log.h"
#include "common/wide.h"
#include "main/host.h"
#include "main/shutdown.h"

namespace {

// The last child of `parent` in a snapshot that runs the helper (not the console host Wine gives it).
DWORD child_of(DWORD parent) {
    DWORD found = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, L"wintool.exe") == 0) found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

// Starts `wintool ARGUMENTS` (the helper named by ORVESSA_TEST_WINTOOL) without a window.
std::optional<PROCESS_INFORMATION> start_helper(const std::wstring& arguments) {
    wchar_t helper[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"ORVESSA_TEST_WINTOOL", helper, MAX_PATH)) return std::nullopt;
    std::wstring command = L"\"" + std::wstring(helper) + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process)) {
        write_debug_line("probe: start failed " + std::to_string(GetLastError()));
        return std::nullopt;
    }
    return process;
}

void start_tree() {
    const std::wstring event_name = L"orvessa-tree-ready-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    const auto process = start_helper(L"tree-child 60 " + event_name);
    if (!process) return;
    WaitForSingleObject(ready, 10000);
    write_debug_line("probe: child " + std::to_string(process->dwProcessId) + " grandchild " +
                     std::to_string(child_of(process->dwProcessId)));
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
}

bool variable_set(const wchar_t* name) { return GetEnvironmentVariableW(name, nullptr, 0) > 0; }

VOID CALLBACK stall(HWND, UINT, UINT_PTR, DWORD) {
    write_debug_line("probe: window thread stalls");
    Sleep(INFINITE);
}

// A whole number from the environment, 0 when absent.
DWORD number_in(const wchar_t* name) {
    wchar_t text[16] = {};
    const DWORD length = GetEnvironmentVariableW(name, text, 16);
    if (length == 0 || length >= 16) return 0;
    return std::wcstoul(text, nullptr, 10);
}

void stage_stall() {
    if (const DWORD after = number_in(L"ORVESSA_TEST_STALL_AFTER")) SetTimer(nullptr, 0, after, stall);
}

// The child that exits in the middle of the walk, and its signal. Set before the host starts.
DWORD leaving_child = 0;
HANDLE leave_now = nullptr;
std::atomic<bool> snapshot_armed{false};

void start_leaving_child() {
    if (!variable_set(L"ORVESSA_TEST_EXIT_IN_WALK")) return;
    const std::wstring event_name = L"orvessa-leave-now-" + std::to_wstring(GetCurrentProcessId());
    leave_now = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    const auto process = start_helper(L"exit-on " + event_name + L" 120");
    if (!process) return;
    // No handle is kept: a held handle would keep the exited process, and its ID, in place.
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
    leaving_child = process->dwProcessId;
    DWORD grandchild = 0;
    for (int tries = 0; tries < 200 && !(grandchild = child_of(leaving_child)); ++tries) Sleep(50);
    write_debug_line("probe: leaving child " + std::to_string(leaving_child) + " grandchild " + std::to_string(grandchild));
    snapshot_armed = true;
}

// Whether the process with this ID has gone (waits at most `ms`).
bool gone_within(DWORD id, DWORD ms) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
        if (!process) return true;
        WaitForSingleObject(process, 50);
        CloseHandle(process);
    }
    return false;
}


// The child started after the ending's first snapshot.
std::atomic<bool> late_child_armed{false};

void start_late_child() {
    const auto process = start_helper(L"sleep 60");
    if (!process) return;
    write_debug_line("probe: late child " + std::to_string(process->dwProcessId) + " started after the snapshot");
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
}

// The slow log, once the window thread has stalled (or the given text was written).
DWORD slow_log_ms = 0;
std::atomic<bool> log_slow{false};
std::string slow_log_after = " probe: window thread stalls";

void read_slow_log_after() {
    wchar_t text[256] = {};
    const DWORD length = GetEnvironmentVariableW(L"ORVESSA_TEST_SLOW_LOG_AFTER", text, 256);
    if (length > 0 && length < 256) slow_log_after = " " + narrow(std::wstring_view(text, length));
}

}  // namespace

extern "C" BOOL WINAPI slow_write_file(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
extern "C" {
extern decltype(&WriteFile) __real___imp_WriteFile;
decltype(&WriteFile) __wrap___imp_WriteFile = slow_write_file;
}

extern "C" BOOL WINAPI slow_write_file(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (log_slow) Sleep(slow_log_ms);
    const BOOL done = __real___imp_WriteFile(file, data, size, written, overlapped);
    if (slow_log_ms && std::string_view(static_cast<const char*>(data), size).find(slow_log_after) != std::string_view::npos) {
        log_slow = true;
    }
    return done;
}

extern "C" HANDLE WINAPI refusing_create_job(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name);
extern "C" {
extern decltype(&CreateJobObjectW) __real___imp_CreateJobObjectW;
decltype(&CreateJobObjectW) __wrap___imp_CreateJobObjectW = refusing_create_job;
}

extern "C" HANDLE WINAPI refusing_create_job(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name) {
    if (variable_set(L"ORVESSA_TEST_NO_JOB")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return __real___imp_CreateJobObjectW(attributes, name);
}

namespace {

// After the first look of the shutdown only, whichever thread takes it.
void after_look() {
    if (late_child_armed.exchange(false)) start_late_child();
    if (!snapshot_armed.exchange(false)) return;
    SetEvent(leave_now);
    if (gone_within(leaving_child, 10000)) {
        write_debug_line("probe: child " + std::to_string(leaving_child) + " left after the snapshot");
    }
}

}  // namespace

extern "C" HANDLE WINAPI __real_CreateToolhelp32Snapshot(DWORD flags, DWORD process_id);

extern "C" HANDLE WINAPI __wrap_CreateToolhelp32Snapshot(DWORD flags, DWORD process_id) {
    const HANDLE snapshot = __real_CreateToolhelp32Snapshot(flags, process_id);
    after_look();
    return snapshot;
}

extern "C" BOOL WINAPI listing_query_job(HANDLE job, JOBOBJECTINFOCLASS kind, LPVOID info, DWORD size, LPDWORD written);
extern "C" {
extern decltype(&QueryInformationJobObject) __real___imp_QueryInformationJobObject;
decltype(&QueryInformationJobObject) __wrap___imp_QueryInformationJobObject = listing_query_job;
}

extern "C" BOOL WINAPI listing_query_job(HANDLE job, JOBOBJECTINFOCLASS kind, LPVOID info, DWORD size, LPDWORD written) {
    const BOOL done = __real___imp_QueryInformationJobObject(job, kind, info, size, written);
    if (kind == JobObjectBasicProcessIdList) after_look();
    return done;
}

void write_given_text() {
    wchar_t text[4096] = {};
    const DWORD length = GetEnvironmentVariableW(L"ORVESSA_TEST_LOG_TEXT", text, 4096);
    if (length > 0 && length < 4096) write_debug_line(narrow(std::wstring_view(text, length)));
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The host's job first, as a run makes it before anything is started: the processes below
    // are the host's own (the run's own call then does nothing).
    join_own_job();
    write_given_text();
    start_tree();
    start_leaving_child();
    late_child_armed = variable_set(L"ORVESSA_TEST_LATE_CHILD");
    slow_log_ms = number_in(L"ORVESSA_TEST_SLOW_LOG");
    read_slow_log_after();
    stage_stall();
    return run_host();
}
