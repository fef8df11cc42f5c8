#include "main/input_watcher.h"

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/debug_log.h"
#include "common/messages.h"
#include "common/wide.h"
#include "main/input_rule.h"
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

DWORD WINAPI watch_input(void*) {
    Sleep(400);
    const InputState start = read_input_state();
    const std::optional<int64_t> deadline = read_quit_deadline();
    write_debug_line("watching input from " + std::to_string(start.cursor.x) + "," + std::to_string(start.cursor.y) +
                     " last " + std::to_string(start.last_input));
    InputState now = start;
    int64_t distance = 0;
    for (;;) {
        Sleep(30);
        now = read_input_state();
        distance = cursor_distance(start.cursor.x, start.cursor.y, now.cursor.x, now.cursor.y);
        const bool expired = deadline && monotonic_ns() >= *deadline;
        if (input_should_stop(distance, now.last_input != start.last_input, expired)) break;
    }
    write_ending_line("input: moved " + std::to_string(distance) + ", last input " + std::to_string(start.last_input) +
                     " -> " + std::to_string(now.last_input));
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
