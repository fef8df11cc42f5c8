// The screen windows' plan for a new monitor layout. Each 3 bytes make one old window or one new
// monitor (the first byte's low bit says which) from a small set of places, sizes and device
// names, so that the plan meets matches, moves and collisions. Properties: every monitor gets one
// slot in order; every old window serves once or goes; the counts add up; a kept window stays at
// its place, a moved one follows its device at its size; and nothing that goes could have served
// a monitor that gets a new window.
#include <algorithm>

#include "fuzz_input.h"
#include "main/screen_layout.h"

namespace {

const int window_storage[256] = {};

MonitorArea area_of(uint8_t place, uint8_t look) {
    static const int32_t lefts[4] = {0, 1920, -1920, 3840};
    static const int32_t sizes[2][2] = {{1920, 1080}, {2560, 1440}};
    const int32_t left = lefts[place & 3];
    const int32_t top = (place >> 2 & 1) ? -1080 : 0;
    const auto& size = sizes[look & 1];
    return {left, top, left + size[0], top + size[1], std::u16string(1, char16_t(u'A' + (look >> 1 & 3)))};
}

bool same_place(const MonitorArea& a, const MonitorArea& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
bool same_size(const MonitorArea& a, const MonitorArea& b) {
    return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<ScreenSlot> old_slots;
    std::vector<MonitorArea> monitors;
    for (std::size_t i = 0; i + 3 <= size && old_slots.size() < 256; i += 3) {
        const MonitorArea area = area_of(data[i + 1], data[i + 2]);
        if (data[i] & 1) {
            old_slots.push_back({&window_storage[old_slots.size()], area});
        } else {
            monitors.push_back(area);
        }
    }
    const LayoutPlan plan = plan_layout(old_slots, monitors);

    FUZZ_CHECK(plan.slots.size() == monitors.size());
    std::vector<MonitorArea> creates;
    for (std::size_t m = 0; m < monitors.size(); ++m) {
        FUZZ_CHECK(plan.slots[m].monitor == monitors[m]);
        if (!plan.slots[m].window) creates.push_back(monitors[m]);
    }
    FUZZ_CHECK(plan.creates == creates);
    FUZZ_CHECK(plan.kept + plan.moves.size() + plan.creates.size() == monitors.size());

    for (const ScreenSlot& old : old_slots) {
        const auto uses = std::count_if(plan.slots.begin(), plan.slots.end(), [&](const ScreenSlot& s) { return s.window == old.window; });
        const auto goes = std::count(plan.destroys.begin(), plan.destroys.end(), old.window);
        FUZZ_CHECK(uses + goes == 1);
        for (const ScreenSlot& slot : plan.slots) {
            if (slot.window != old.window) continue;
            const bool moved = std::find(plan.moves.begin(), plan.moves.end(), slot) != plan.moves.end();
            if (moved) {
                FUZZ_CHECK(old.monitor.device == slot.monitor.device && same_size(old.monitor, slot.monitor));
            } else {
                FUZZ_CHECK(same_place(old.monitor, slot.monitor));
            }
        }
    }
    for (ScreenKey gone : plan.destroys) {
        const auto old = std::find_if(old_slots.begin(), old_slots.end(), [&](const ScreenSlot& s) { return s.window == gone; });
        FUZZ_CHECK(old != old_slots.end());
        for (const MonitorArea& made : plan.creates) {
            FUZZ_CHECK(!same_place(old->monitor, made));
            FUZZ_CHECK(!(old->monitor.device == made.device && same_size(old->monitor, made)));
        }
    }
    return 0;
}
