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

struct InputState {
    POINT cursor;
    DWORD last_input;
};

InputState read_input_state() {
    InputState state = {{0, 0}, 0};
    if (!GetCursorPos(&state.cursor)) state.cursor = POINT{0, 0};
    LASTINPUTINFO info = {sizeof(LASTINPUTINFO), 0};
    if (GetLastInputInfo(&info)) state.last_input = info.dwTime;
    return state;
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

InputSample read_sample() {
    const InputState state = read_input_state();
    return {state.cursor.x, state.cursor.y, state.last_input, screen_layout_state()};
}

DWORD WINAPI watch_input(void*) {
    Sleep(400);
    InputStart start{read_sample(), 0};
    const std::optional<int64_t> deadline = read_quit_deadline();
    write_debug_line("watching input from " + std::to_string(start.at.x) + "," + std::to_string(start.at.y) +
                     " last " + std::to_string(start.at.tick));
    InputSample now = start.at;
    for (;;) {
        Sleep(30);
        now = read_sample();
        const bool expired = deadline && monotonic_ns() >= *deadline;
        const uint64_t layout = start.at.layout;
        const InputPoll poll = judge_input_poll(start, now, monotonic_ns(), expired);
        if (poll == InputPoll::Stop) break;
        if (poll == InputPoll::Rearm && start.at.layout != layout) {
            write_debug_line("input: display changed, watching from " + std::to_string(start.at.x) + "," +
                             std::to_string(start.at.y) + " last " + std::to_string(start.at.tick));
        }
    }
    const int64_t distance = cursor_distance(start.at.x, start.at.y, now.x, now.y);
    write_debug_line("input: moved " + std::to_string(distance) + ", last input " + std::to_string(start.at.tick) +
                     " -> " + std::to_string(now.tick));
    if (const auto first = first_screen_window()) {
        PostMessageW(*first, WM_APP_LEAVE, 0, 0);
        Sleep(500);
    }
    write_debug_line("input watcher: window thread never left");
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
