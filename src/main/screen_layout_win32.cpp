// Applies a new monitor layout: windows are made for new monitors, moved with theirs, and
// destroyed (with their pages) for monitors that went; the ramp watcher follows.
#include "main/screen_layout_win32.h"
#include "main/sight.h"

#include <windows.h>

#include <atomic>
#include <vector>

#include "common/debug_log.h"
#include "common/page_list.h"
#include "main/input_watcher.h"
#include "main/monitor_list.h"
#include "main/screen_layout.h"
#include "main/screen_windows.h"
#include "main/shutdown.h"
#include "webview/page_host.h"
#include "webview/ramp_watcher.h"

namespace {

// A burst of WM_DISPLAYCHANGE (one per window, and several while a monitor wakes) is one change.
constexpr UINT settle_ms = 500;

std::atomic<uint64_t> layout_generation{0};

// UI thread only.
std::wstring page_folder;
bool following = false;
bool change_waiting = false;
bool applying = false;
bool again = false;
UINT_PTR settle_timer = 0;

HWND window_of(ScreenKey key) { return static_cast<HWND>(const_cast<void*>(key)); }

void apply_once() {
    const std::vector<MonitorArea> monitors = list_monitors();
    if (monitors.empty()) {
        // All screens asleep may look like this; the windows wait for them as they are.
        write_debug_line("display: no monitor, layout kept");
        return;
    }
    const LayoutPlan plan = plan_layout(current_screen_slots(), monitors);
    std::vector<ScreenSlot> slots;
    std::vector<HWND> created;
    for (const ScreenSlot& slot : plan.slots) {
        if (slot.window) {
            slots.push_back(slot);
        } else if (const HWND window = create_screen_window(slot.monitor)) {
            slots.push_back({window, slot.monitor});
            created.push_back(window);
        }
    }
    // As at the start: without a window nothing could end the run.
    if (slots.empty()) leave();
    for (const ScreenSlot& slot : slots) {
        const MonitorArea& m = slot.monitor;
        // Also the windows that stay: the system may have pushed them off a monitor that went.
        SetWindowPos(window_of(slot.window), HWND_TOPMOST, m.left, m.top, m.right - m.left, m.bottom - m.top,
                     SWP_NOACTIVATE);
    }
    // The program keeps the activation when its active window goes; losing it ends the run.
    const HWND foreground = GetForegroundWindow();
    for (ScreenKey gone : plan.destroys) {
        if (window_of(gone) == foreground && !SetForegroundWindow(window_of(slots.front().window))) {
            write_debug_line("foreground: refused");
            hold_input();
        }
    }
    set_screen_slots(slots);
    for (const ScreenSlot& move : plan.moves) notify_page_moved(find_page(window_of(move.window)));
    // The new pages first: the runtime shuts its browser down once its last web view is closed,
    // and with one monitor at a new size the old page is that last one. Page creation dispatches
    // messages: a further change found now runs after this one.
    for (HWND window : created) {
        if (Page* page = attach_page(window, page_folder, false)) {
            add_page(window, page);
            sight_page_added(page);
        }
    }
    for (ScreenKey gone : plan.destroys) {
        const HWND window = window_of(gone);
        Page* page = find_page(window);
        remove_page(window);
        close_page(page);
        sight_window_retired(window, window_of(slots.front().window));
        retire_screen_window(window);
    }
    write_debug_line(layout_log_line(plan));
    std::vector<HWND> windows;
    for (const ScreenSlot& slot : current_screen_slots()) windows.push_back(window_of(slot.window));
    renew_ramp_watcher(windows);
}

void apply_layout() {
    if (applying) {
        again = true;
        return;
    }
    applying = true;
    do {
        again = false;
        apply_once();
    } while (again);
    applying = false;
    ++layout_generation;  // the windows' moves are done: the input watcher takes its start again
}

VOID CALLBACK settled(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    settle_timer = 0;
    if (!following) {
        change_waiting = true;
        return;
    }
    apply_layout();
}

}  // namespace

void on_display_change() {
    if (!settle_timer) {
        ++layout_generation;  // once for a burst: the input watcher takes its start again
        write_debug_line("display: changed");
    }
    // The same thread timer again: each message of a burst puts the layout off.
    settle_timer = SetTimer(nullptr, settle_timer, settle_ms, settled);
    if (!settle_timer) settled(nullptr, WM_TIMER, 0, 0);  // no timer to wait with: at once
}

void follow_display_changes(const std::wstring& user_data_folder) {
    page_folder = user_data_folder;
    following = true;
    if (change_waiting) {
        change_waiting = false;
        apply_layout();
    }
}

uint64_t screen_layout_state() {
    return layout_generation.load() * 0x9E3779B97F4A7C15ull ^ monitor_layout_signature();
}
