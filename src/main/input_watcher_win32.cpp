#include "main/input_watcher.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "common/messages.h"
#include "common/wide.h"
#include "main/input_events_win32.h"
#include "main/input_rule.h"
#include "main/log_queue_win32.h"
#include "main/screen_layout_win32.h"
#include "main/screen_windows.h"
#include "main/shutdown.h"

namespace {

// How long the window procedure is given to take the input an event stopped on.
constexpr DWORD window_grace_ms = 150;

std::atomic<bool> holding{false};
std::atomic<DWORD> watcher_thread{0};

InputReading read_input() {
    POINT cursor = {0, 0};
    LASTINPUTINFO info = {sizeof(LASTINPUTINFO), 0};
    const bool read = GetCursorPos(&cursor) && GetLastInputInfo(&info);
    return {read, cursor.x, cursor.y, info.dwTime, screen_layout_state()};
}

int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<int64_t> read_quit_deadline() {
    const wchar_t* name = L"ORVESSA_NIGHT_QUIT_AFTER";
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length >= size) return std::nullopt;
    value.resize(length);
    return quit_deadline(as_utf16(value), monotonic_ns());
}

std::string watching_text(const InputReading& start) {
    return std::to_string(start.x) + "," + std::to_string(start.y) + " last " + std::to_string(start.tick);
}

// The watcher's lines during the run go through the queue: it never waits on the log file. Its
// ending lines are bounded in time like the rest of the ending.
DWORD WINAPI watch_input(void*) {
    open_input_events();
    bool hooked = false;
    auto hold_if_asked = [&] {
        if (!hooked && holding) {
            hooked = true;
            hold_input_events();
        }
    };
    hold_if_asked();
    pump_input_events(400);
    const std::optional<int64_t> deadline = read_quit_deadline();
    InputWatch watch;
    InputPoll poll{};
    bool told_stop = false;
    for (bool first = true;; first = false) {
        if (!first) pump_input_events(30);
        hold_if_asked();
        if (input_event_stop().stopped) {
            told_stop = true;
            break;
        }
        InputReading reading = read_input();
        reading.raw_events = take_input_event_count();
        const int64_t now = monotonic_ns();
        poll = input_poll(watch, reading, deadline && now >= *deadline, now);
        if (watch.armed) arm_input_events(watch.start.x, watch.start.y);
        // Once per spell of failed reads: while the secure desktop is up they fail every poll.
        if (poll.failure_began) queue_debug_line("input: cursor unreadable, polls skipped");
        if (poll.kind == InputPoll::Armed) queue_debug_line("watching input from " + watching_text(watch.start));
        // Once the ending has begun it would only fall among the ending's lines.
        if (poll.layout_changed && !leave_started()) {
            queue_debug_line("input: display changed, watching from " + watching_text(watch.start), true);
        }
        if (poll.kind == InputPoll::Stop) break;
    }
    // The ending below may keep this thread from handling messages for a second and more (its
    // lines, the walk of the tree), and every input of the system would wait on the hooks meanwhile.
    const bool released = release_input_events();
    // An event comes at once, before the window procedure or the page could take the same input:
    // they are given a moment, as a poll's stop gives them, so that the ending is told once. What
    // the hooks take reaches neither.
    for (DWORD waited = 0; told_stop && !hooked && waited < window_grace_ms && !leave_started(); waited += 10) {
        pump_input_events(10, false);
    }
    const std::vector<std::string> left = close_debug_queue();
    // The window procedure may have seen the same input and begun the leave sequence: its lines
    // tell the end then, and this one would only fall among them.
    if (!leave_started()) {
        for (const std::string& line : left) write_ending_line(line);
        if (released) write_ending_line("input: hooks released");
        if (told_stop) {
            const InputEventStop stop = input_event_stop();
            const InputReading now = read_input();
            int64_t distance = now.read ? cursor_distance(watch.start.x, watch.start.y, now.x, now.y) : 0;
            distance = std::max(distance, stop.distance);
            write_ending_line("input: " + stop.cause);
            write_ending_line("input: moved " + std::to_string(distance) + ", last input " +
                              std::to_string(watch.start.tick) + " -> " +
                              std::to_string(now.read ? now.tick : watch.previous.tick));
        } else if (watch.armed) {
            write_ending_line("input: moved " + std::to_string(poll.distance) + ", last input " +
                              std::to_string(watch.start.tick) + " -> " + std::to_string(watch.previous.tick));
        } else {
            write_ending_line("input: deadline before the cursor could be read");
        }
    }
    if (const auto first = first_screen_window()) {
        PostMessageW(*first, WM_APP_LEAVE, 0, 0);
        pump_input_events(500, false);
    }
    write_ending_line("input watcher: window thread never left");
    end_process_tree();
    end_self();
}

}  // namespace

void hold_input() {
    holding = true;
    // Wakes the watcher's wait, so that it takes the hooks at once.
    if (const DWORD thread = watcher_thread) PostThreadMessageW(thread, WM_NULL, 0, 0);
}

void start_input_watcher() {
    DWORD id = 0;
    const HANDLE thread = CreateThread(nullptr, 0, watch_input, nullptr, 0, &id);
    watcher_thread = id;
    if (!thread) {
        write_debug_line("input watcher: thread failed " + std::to_string(GetLastError()));
        end_process_tree();
        end_self();
    }
    CloseHandle(thread);
}
