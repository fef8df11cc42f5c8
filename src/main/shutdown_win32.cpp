#include "main/shutdown.h"

#include <tlhelp32.h>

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

// Opened once: the same handle tells the creation time and, later, ends the process.
OpenedProcess open_candidate(uint32_t id) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id);
    if (!process) return {nullptr, GetLastError(), std::nullopt};
    return {process, 0, creation_time(process)};
}

std::optional<uint32_t> terminate_through(ProcessHandle process) {
    if (TerminateProcess(static_cast<HANDLE>(process), 0)) return std::nullopt;
    return GetLastError();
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

void leave() {
    write_debug_line("leave: ending children");
    const int count = end_process_tree();
    write_debug_line("leave: ended " + std::to_string(count) + " web view processes");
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
    const ProcessTree found = collect_descendants(take_process_snapshot(), host, browser_roots, open_candidate);
    // Every member's ID is pinned by its handle now, so this snapshot speaks of the processes found.
    const ProcessTree tree = confirm_descendants(found, host.id, take_process_snapshot());
    const int count = end_tree_members(tree, terminate_through, write_debug_line);
    // The held browser handles stay open: another thread may be ending the tree at the same time.
    for (ProcessHandle process : tree.opened) CloseHandle(static_cast<HANDLE>(process));
    return count;
}

void end_self() {
    write_debug_line("leave: ending self");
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
