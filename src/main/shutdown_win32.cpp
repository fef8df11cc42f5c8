#include "main/shutdown.h"

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "main/process_tree.h"
#include "webview/page_host.h"

namespace {

std::optional<uint64_t> creation_time(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
    return (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Every process with its parent, as the system lists them now.
std::vector<SnapshotEntry> take_process_snapshot() {
    std::vector<SnapshotEntry> entries;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return entries;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        entries.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
    }
    CloseHandle(snapshot);
    return entries;
}

// Limited information is granted even by processes of other users and integrity levels, which
// refuse the right to end them: their age is still known.
ProcessAge open_for_age(uint32_t id) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return {nullptr, GetLastError(), std::nullopt};
    return {process, 0, creation_time(process)};
}

EndHandle open_to_end(uint32_t id) {
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (!process) return {nullptr, GetLastError()};
    return {process, 0};
}

// The job of join_own_job: set once before any other thread starts, never closed (closing its
// last handle would end the host).
HANDLE own_job = nullptr;
bool job_tried = false;

// Limited information is all that Windows asks of the handle; Wine answers only with full query rights.
JobLook ask_own_job(uint32_t id) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return {nullptr, GetLastError(), std::nullopt};
    BOOL in_job = FALSE;
    if (IsProcessInJob(process, own_job, &in_job)) return {process, 0, in_job != FALSE};
    // The first handle pins the ID, so this open names the same process.
    std::optional<bool> answer;
    if (const HANDLE fuller = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id)) {
        if (IsProcessInJob(fuller, own_job, &in_job)) answer = in_job != FALSE;
        CloseHandle(fuller);
    }
    return {process, 0, answer};
}

// The job's list, grown until it holds every process the job reports (a process may join while it
// is read: a few tries, then what the last one gave).
JobList list_own_job() {
    constexpr std::size_t header = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
    std::size_t room = 64;
    for (int tries = 0;; ++tries) {
        std::vector<ULONG_PTR> buffer((header + room * sizeof(ULONG_PTR)) / sizeof(ULONG_PTR) + 1);
        auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
        const DWORD bytes = DWORD(header + room * sizeof(ULONG_PTR));
        const bool read = QueryInformationJobObject(own_job, JobObjectBasicProcessIdList, list, bytes, nullptr);
        const DWORD error = read ? 0 : GetLastError();
        if (!read && error != ERROR_MORE_DATA) return {{}, error};
        const bool partial = !read || list->NumberOfAssignedProcesses > list->NumberOfProcessIdsInList;
        if (!partial || tries == 3) {
            JobList ids;
            const std::size_t count = std::min<std::size_t>(list->NumberOfProcessIdsInList, room);
            for (std::size_t i = 0; i < count; ++i) ids.ids.push_back(uint32_t(list->ProcessIdList[i]));
            return ids;
        }
        room = std::max<std::size_t>(room * 2, std::size_t(list->NumberOfAssignedProcesses) + 16);
    }
}

// The clock now, a second ahead: a child is never created after the snapshot that lists it, and
// the slack covers the clocks' different grain. Creation times are read from the same clock.
std::optional<uint64_t> latest_creation() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return ((uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime) + 10'000'000;
}

std::optional<uint32_t> terminate_through(ProcessHandle process) {
    if (TerminateProcess(static_cast<HANDLE>(process), 0)) return std::nullopt;
    return GetLastError();
}

// The ending's log lines go out on threads of their own, and the ending waits for each at most
// ending_line_wait_ms, and on all of them together at most ending_log_budget_ms: a log file on a
// slow or hung volume must not hold up the exit. The first line not written in time stops the
// ending's lines (the rest are dropped), so no line of the ending can land after a later one, and
// an abandoned write is never joined by another of the ending. Each line is still one append of
// its own file handle, as every line of the log is.
constexpr DWORD ending_line_wait_ms = 500;
constexpr DWORD ending_log_budget_ms = 1000;
std::atomic<bool> leaving{false};
std::atomic<bool> ending_log_stopped{false};
std::atomic<DWORD> ending_log_waited{0};  // milliseconds, over every thread that ends the run

DWORD WINAPI write_line_thread(void* text) {
    const auto* line = static_cast<std::string*>(text);
    write_debug_line(*line);
    delete line;
    return 0;
}

DWORD WINAPI watch_preview_parent(void* parent) {
    for (;;) {
        Sleep(500);
        if (!IsWindow(static_cast<HWND>(parent))) break;
    }
    end_process_tree();
    end_self();
}

}  // namespace

void write_ending_line(std::string_view text) {
    const DWORD waited = ending_log_waited;
    if (ending_log_stopped || waited >= ending_log_budget_ms) return;
    auto* line = new std::string(text);
    const HANDLE thread = CreateThread(nullptr, 0, write_line_thread, line, 0, nullptr);
    if (!thread) {
        // No thread to bound it with: the line is worth more than the bound.
        write_debug_line(*line);
        delete line;
        return;
    }
    const DWORD start = GetTickCount();
    // An abandoned thread goes on and frees its line itself, if the process lasts that long.
    const DWORD done = WaitForSingleObject(thread, std::min(ending_line_wait_ms, ending_log_budget_ms - waited));
    ending_log_waited += GetTickCount() - start;
    if (done != WAIT_OBJECT_0) ending_log_stopped = true;
    CloseHandle(thread);
}

void join_own_job() {
    if (job_tried) return;
    job_tried = true;
    const auto failed = [](const char* step) {
        write_debug_line(std::string("job: ") + step + " failed " + std::to_string(GetLastError()) +
                         ", walking the tree instead");
    };
    // Not inheritable: a child holding it would keep the job, and its own end, alive.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) {
        failed("create");
        return;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        failed("limit");
        CloseHandle(job);
        return;
    }
    // Jobs nest (since Windows 8): a host started inside another job still gets one of its own.
    if (!AssignProcessToJobObject(job, GetCurrentProcess())) {
        failed("assign");
        CloseHandle(job);
        return;
    }
    own_job = job;
}

bool leave_started() { return leaving; }

void leave() {
    leaving = true;
    write_ending_line("leave: ending children");
    const int count = end_process_tree();
    write_ending_line("leave: ended " + std::to_string(count) + " web view processes");
    end_self();
}

int end_process_tree() {
    // The browser processes come with handles held since they were reported, so their IDs
    // still name them; they and their descendants are ended even outside the host's own tree.
    std::vector<ProcessRoot> browser_roots;
    for (const BrowserProcess& browser : page_browser_processes()) {
        browser_roots.push_back({browser.id, creation_time(browser.handle), browser.handle});
    }
    const ProcessRoot host{GetCurrentProcessId(), creation_time(GetCurrentProcess()), nullptr};
    const ProcessSystem system{take_process_snapshot,
                               {open_for_age, open_to_end},
                               terminate_through,
                               [](ProcessHandle process) { CloseHandle(static_cast<HANDLE>(process)); },
                               [](const std::string& line) { write_ending_line(line); },
                               own_job ? JobQuery(ask_own_job) : JobQuery(),
                               own_job ? std::function<JobList()>(list_own_job) : std::function<JobList()>(),
                               latest_creation};
    return end_descendants(system, host, browser_roots);
}

void end_self() {
    write_ending_line("leave: ending self");
    // Last, as it ends the host too: whatever the job still holds (a process started after the
    // ending's last snapshot) goes with it.
    if (own_job) TerminateJobObject(own_job, 0);
    TerminateProcess(GetCurrentProcess(), 0);
    ExitProcess(0);
}

void start_preview_parent_watcher(HWND parent) {
    const HANDLE thread = CreateThread(nullptr, 0, watch_preview_parent, parent, 0, nullptr);
    if (!thread) {
        // The preview goes on: the parent's end still destroys the child, which ends the loop.
        write_debug_line("preview parent watcher: thread failed " + std::to_string(GetLastError()));
        return;
    }
    CloseHandle(thread);
}
