// What a change of the monitor layout means for the screen windows of a full-screen run: which
// windows stay, which move, which monitors need a new window, and which windows go. Windows are
// opaque keys here; the monitors come in the system's order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MonitorArea {
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // virtual-screen coordinates
    std::u16string device;                             // the GDI device name, e.g. \\.\DISPLAY1
    bool operator==(const MonitorArea&) const = default;
};

using ScreenKey = const void*;

// A screen window and the monitor it was made (or last moved) for.
struct ScreenSlot {
    ScreenKey window;
    MonitorArea monitor;
    bool operator==(const ScreenSlot&) const = default;
};

struct LayoutPlan {
    // The windows of the new layout in the monitors' order: an old window that stays or moves,
    // or nullptr where a window is to be made.
    std::vector<ScreenSlot> slots;
    std::vector<ScreenSlot> moves;          // old windows with the place they move to (same size)
    std::vector<MonitorArea> creates;       // monitors that need a window, in order
    std::vector<ScreenKey> destroys;        // old windows that no monitor keeps, in their order
    int kept = 0;                           // windows that stay as they are
};

// An old window stays for its monitor (the same device name) at its very place, moves when its
// monitor is at another place with the same size, stays for a monitor of another device name at
// its very place when its own monitor is not in the layout (a monitor back under a new name),
// and otherwise goes: its monitor is gone or has another size (a new window and page are made at
// the new size). Each old window serves at most one monitor. An empty monitor list is not
// a layout: the caller keeps the old one.
LayoutPlan plan_layout(const std::vector<ScreenSlot>& old_slots, const std::vector<MonitorArea>& monitors);

// "display: N monitors, kept K moved M created C destroyed D"
std::string layout_log_line(const LayoutPlan& plan);
