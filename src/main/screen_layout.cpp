/*
 * Matches the old windows to the new monitors in three passes, then turns what is left over into
 * windows to create and to destroy. The passes share two sets of marks, one for windows used and
 * one for monitors placed, so an earlier pass takes precedence and no window or monitor is matched
 * twice. The log line is built from the finished plan.
 */
#include "main/screen_layout.h"

namespace {

bool same_place(const MonitorArea& a, const MonitorArea& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Widened to 64 bits before subtracting, so that far apart edges cannot overflow.
bool same_size(const MonitorArea& a, const MonitorArea& b) {
    return int64_t(a.right) - a.left == int64_t(b.right) - b.left && int64_t(a.bottom) - a.top == int64_t(b.bottom) - b.top;
}

}  // namespace

LayoutPlan plan_layout(const std::vector<ScreenSlot>& old_slots, const std::vector<MonitorArea>& monitors) {
    LayoutPlan plan;
    std::vector<bool> used(old_slots.size(), false);
    std::vector<bool> placed(monitors.size(), false);
    plan.slots.resize(monitors.size());
    const auto take = [&](std::size_t old_index, std::size_t monitor_index) {
        used[old_index] = true;
        placed[monitor_index] = true;
        // The slot takes the new monitor's record, so a changed place or device name is carried
        // on.
        plan.slots[monitor_index] = {old_slots[old_index].window, monitors[monitor_index]};
    };
    // First every window whose monitor is unchanged, then the windows that follow their monitor
    // (by device name) to a new place, then those at a place whose device name changed.
    for (std::size_t m = 0; m < monitors.size(); ++m) {
        for (std::size_t o = 0; o < old_slots.size() && !placed[m]; ++o) {
            if (!used[o] && same_place(old_slots[o].monitor, monitors[m]) && old_slots[o].monitor.device == monitors[m].device) {
                take(o, m);
                ++plan.kept;
            }
        }
    }
    for (std::size_t m = 0; m < monitors.size(); ++m) {
        for (std::size_t o = 0; o < old_slots.size() && !placed[m]; ++o) {
            if (!used[o] && old_slots[o].monitor.device == monitors[m].device && same_size(old_slots[o].monitor, monitors[m])) {
                take(o, m);
                plan.moves.push_back(plan.slots[m]);
            }
        }
    }
    // A monitor whose device name changed (it came back under another one) keeps the window at its place.
    for (std::size_t m = 0; m < monitors.size(); ++m) {
        // Has to run after the pass by device name: when two monitors of equal size swap places,
        // both windows follow their names as two moves, whereas matching by place first would keep
        // both where they are.
        for (std::size_t o = 0; o < old_slots.size() && !placed[m]; ++o) {
            if (!used[o] && same_place(old_slots[o].monitor, monitors[m])) {
                take(o, m);
                ++plan.kept;
            }
        }
    }
    for (std::size_t m = 0; m < monitors.size(); ++m) {
        if (!placed[m]) plan.slots[m] = {nullptr, monitors[m]}, plan.creates.push_back(monitors[m]);
    }
    // A monitor that changed size matches in no pass by its name, so its old window usually ends
    // here while the monitor is among the creates.
    for (std::size_t o = 0; o < old_slots.size(); ++o) {
        if (!used[o]) plan.destroys.push_back(old_slots[o].window);
    }
    return plan;
}

std::string layout_log_line(const LayoutPlan& plan) {
    // Each monitor is either kept, moved to or created for, so those three counts add up to the
    // first.
    return "display: " + std::to_string(plan.slots.size()) + " monitors, kept " + std::to_string(plan.kept) +
           " moved " + std::to_string(plan.moves.size()) + " created " + std::to_string(plan.creates.size()) +
           " destroyed " + std::to_string(plan.destroys.size());
}
