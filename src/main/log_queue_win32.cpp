#include "main/log_queue_win32.h"

#include <windows.h>

#include <deque>
#include <utility>

#include "common/debug_log.h"
#include "main/shutdown.h"

namespace {

// More than a run writes while its log is slow; beyond that the oldest news is enough.
constexpr std::size_t queue_limit = 64;

struct QueuedLine {
    std::string text;
    bool unless_leaving;
};

// The lock is held only to add or take a line, never across a write.
SRWLOCK queue_lock = SRWLOCK_INIT;
std::deque<QueuedLine> queue;
bool closed = false;
bool writer_started = false;
HANDLE line_waiting = nullptr;  // auto-reset: set when a line was added

DWORD WINAPI write_queued_lines(void*) {
    for (;;) {
        WaitForSingleObject(line_waiting, INFINITE);
        for (;;) {
            AcquireSRWLockExclusive(&queue_lock);
            if (queue.empty() || closed) {
                queue.clear();
                ReleaseSRWLockExclusive(&queue_lock);
                break;
            }
            QueuedLine line = std::move(queue.front());
            queue.pop_front();
            ReleaseSRWLockExclusive(&queue_lock);
            if (line.unless_leaving && leave_started()) continue;
            write_debug_line(line.text);
        }
    }
}

// Under the lock. Whether a writer runs.
bool start_writer() {
    if (writer_started) return true;
    if (!line_waiting) line_waiting = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!line_waiting) return false;
    const HANDLE thread = CreateThread(nullptr, 0, write_queued_lines, nullptr, 0, nullptr);
    if (!thread) return false;
    CloseHandle(thread);
    writer_started = true;
    return true;
}

}  // namespace

void queue_debug_line(std::string text, bool unless_leaving) {
    // Whether the log is on is the writer's to find out: the switch may be a file.
    AcquireSRWLockExclusive(&queue_lock);
    const bool queued = !closed && queue.size() < queue_limit && start_writer();
    if (queued) queue.push_back({std::move(text), unless_leaving});
    ReleaseSRWLockExclusive(&queue_lock);
    if (queued) SetEvent(line_waiting);
}

std::vector<std::string> close_debug_queue() {
    AcquireSRWLockExclusive(&queue_lock);
    closed = true;
    std::deque<QueuedLine> left = std::move(queue);
    queue.clear();
    ReleaseSRWLockExclusive(&queue_lock);
    std::vector<std::string> lines;
    for (QueuedLine& line : left) {
        if (!(line.unless_leaving && leave_started())) lines.push_back(std::move(line.text));
    }
    return lines;
}
