#include "main/shutdown.h"

#include <tlhelp32.h>

#include <string>
#include <vector>

#include "main/debug_log.h"
#include "main/log_text.h"
#include "main/process_tree.h"
#include "webview/page_host.h"

namespace {

std::optional<uint64_t> creation_time(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
    return (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::optional<uint64_t> creation_time_of(DWORD id) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return std::nullopt;
    const auto created = creation_time(process);
    CloseHandle(process);
    return created;
}

// Every process with its parent and, where it can be read, its creation time.
std::vector<ProcessRecord> take_process_snapshot() {
    std::vector<ProcessRecord> records;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return records;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        records.push_back({entry.th32ProcessID, entry.th32ParentProcessID, std::nullopt});
    }
    CloseHandle(snapshot);
    for (ProcessRecord& record : records) record.created = creation_time_of(record.id);
    return records;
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
    const std::vector<BrowserProcess> browsers = page_browser_processes();
    std::vector<ProcessRoot> browser_roots;
    for (const BrowserProcess& browser : browsers) browser_roots.push_back({browser.id, creation_time(browser.handle)});

    const ProcessRoot host{GetCurrentProcessId(), creation_time(GetCurrentProcess())};
    const std::vector<uint32_t> ids = collect_descendants(take_process_snapshot(), host, browser_roots);
    write_debug_line("tree: " + format_id_list(ids));

    int count = 0;
    for (uint32_t id : ids) {
        HANDLE held = nullptr;
        for (const BrowserProcess& browser : browsers) {
            if (browser.id == id) held = browser.handle;
        }
        const HANDLE process = held ? held : OpenProcess(PROCESS_TERMINATE, FALSE, id);
        if (!process) {
            write_debug_line("tree: open " + std::to_string(id) + " failed " + std::to_string(GetLastError()));
            continue;
        }
        if (TerminateProcess(process, 0)) {
            ++count;
        } else {
            write_debug_line("tree: terminate " + std::to_string(id) + " failed " + std::to_string(GetLastError()));
        }
        // A held handle stays open: another thread may be ending the tree at the same time.
        if (!held) CloseHandle(process);
    }
    return count;
}

void end_self() {
    write_debug_line("leave: ending self");
    TerminateProcess(GetCurrentProcess(), 0);
    ExitProcess(0);
}

void start_preview_parent_watcher(HWND parent) {
    const HANDLE thread = CreateThread(nullptr, 0, watch_preview_parent, parent, 0, nullptr);
    if (thread) CloseHandle(thread);
}
