#include "main/input_watcher.h"

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/debug_log.h"
#include "common/messages.h"
#include "common/wide.h"
#include "main/input_rule.h"
#include "main/screen_layout_win32.h"
#include "main/screen_windows.h"
#include "main/shutdown.h"

namespace {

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

DWORD WINAPI watch_input(void*) {
    Sleep(400);
    const std::optional<int64_t> deadline = read_quit_deadline();
    InputWatch watch;
    InputPoll poll{};
    for (bool first = true;; first = false) {
        if (!first) Sleep(30);
        const InputReading reading = read_input();
        const int64_t now = monotonic_ns();
        poll = input_poll(watch, reading, deadline && now >= *deadline, now);
        // Once per spell of failed reads: while the secure desktop is up they fail every poll.
        if (poll.failure_began) write_debug_line("input: cursor unreadable, polls skipped");
        if (poll.kind == InputPoll::Armed) {
            write_debug_line("watching input from " + std::to_string(watch.start.x) + "," +
                             std::to_string(watch.start.y) + " last " + std::to_string(watch.start.tick));
        }
        if (poll.layout_changed) {
            write_debug_line("input: display changed, watching from " + std::to_string(watch.start.x) + "," +
                             std::to_string(watch.start.y) + " last " + std::to_string(watch.start.tick));
        }
        if (poll.kind == InputPoll::Stop) break;
    }
    // The window procedure may have seen the same input and begun the leave sequence: its lines
    // tell the end then, and this one would only fall among them.
    if (!leave_started()) {
        if (watch.armed) {
            write_ending_line("input: moved " + std::to_string(poll.distance) + ", last input " +
                              std::to_string(watch.start.tick) + " -> " + std::to_string(watch.previous.tick));
        } else {
            write_ending_line("input: deadline before the cursor could be read");
        }
    }
    if (const auto first = first_screen_window()) {
        PostMessageW(*first, WM_APP_LEAVE, 0, 0);
        Sleep(500);
    }
    write_ending_line("input watcher: window thread never left");
    end_process_tree();
    end_self();
}

}  // namespace

void start_input_watcher() {
    const HANDLE thread = CreateThread(nullptr, 0, watch_input, nullptr, 0, nullptr);
    if (!thread) {
        write_debug_line("input watcher: thread failed " + std::to_string(GetLastError()));
        end_process_tree();
        end_self();
    }
    CloseHandle(thread);
}
