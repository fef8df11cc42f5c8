// Test helper: several threads of one process write debug lines at once, as the host's window
// thread, its input watcher's writer and the ending's line threads do.
//
//   log_writers THREADS LINES   each thread writes "writer T line I" for I below LINES; exit 0
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/debug_log.h"

namespace {

int lines_per_thread = 0;
HANDLE go = nullptr;  // every thread starts at once, so that their writes meet

DWORD WINAPI write_lines(void* number) {
    WaitForSingleObject(go, INFINITE);
    const std::string prefix = "writer " + std::to_string(reinterpret_cast<INT_PTR>(number)) + " line ";
    for (int i = 0; i < lines_per_thread; i++) write_debug_line(prefix + std::to_string(i));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const int threads = _wtoi(argv[1]);
    lines_per_thread = _wtoi(argv[2]);
    if (threads < 1 || threads > 64 || lines_per_thread < 1) return 2;
    go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> running;
    for (int t = 0; t < threads; t++) {
        const HANDLE thread = CreateThread(nullptr, 0, write_lines, reinterpret_cast<void*>(INT_PTR(t)), 0, nullptr);
        if (!thread) return 3;
        running.push_back(thread);
    }
    SetEvent(go);
    WaitForMultipleObjects(DWORD(running.size()), running.data(), TRUE, INFINITE);
    return 0;
}
