// The screen windows' answer to a new monitor layout.
#include "main/screen_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"

namespace {

// Only the addresses matter: they give distinct, non-null keys, so no real window is needed.
const int storage[4] = {};
const ScreenKey w1 = &storage[0];
const ScreenKey w2 = &storage[1];
const ScreenKey w3 = &storage[2];

MonitorArea area(int32_t left, int32_t top, int32_t right, int32_t bottom, const char* device) {
    return {left, top, right, bottom, utf8_to_utf16(device)};
}

const MonitorArea one = area(0, 0, 1920, 1080, "D1");
const MonitorArea two = area(1920, 0, 3840, 1080, "D2");
const MonitorArea three = area(3840, 0, 5120, 1024, "D3");

struct LayoutCase {
    const char* name;
    std::vector<ScreenSlot> old_slots;
    // In the system's order, which the expected slots follow whatever the order of the old
    // windows.
    std::vector<MonitorArea> monitors;
    std::vector<ScreenSlot> slots;  // nullptr: a window to make
    // Windows that change place, with the area they go to; a new device name at the same place is
    // not a move.
    std::vector<ScreenSlot> moves;
    std::vector<ScreenKey> destroys;
    // Old windows that stay where they are. Moved ones are counted apart, so kept, moves and new
    // windows add up to the number of slots.
    int kept;
};

// A window follows its device name first, provided the size is unchanged. One left over may then
// serve a new device at its old place; otherwise the monitor gets a new window. So D1 shifted to
// left -1920 moves w1, while D2 going from 1920 by 1080 to 2560 by 1440 destroys w2 and needs a
// new one.
TEST(LayoutPlan, FollowsTheTable) {
    const LayoutCase cases[] = {
        {"unchanged", {{w1, one}, {w2, two}}, {one, two}, {{w1, one}, {w2, two}}, {}, {}, 2},
        {"a monitor wakes", {{w1, one}, {w2, two}}, {one, two, three},
         {{w1, one}, {w2, two}, {nullptr, three}}, {}, {}, 2},
        {"a monitor sleeps", {{w1, one}, {w2, two}, {w3, three}}, {one, three},
         {{w1, one}, {w3, three}}, {}, {w2}, 2},
        {"the only other monitor sleeps and another is new in its place",
         {{w1, one}, {w2, two}}, {one, area(1920, 0, 3840, 1080, "D7")},
         {{w1, one}, {w2, area(1920, 0, 3840, 1080, "D7")}}, {}, {}, 2},
        {"the primary monitor changes: every monitor moves with its window",
         {{w1, one}, {w2, two}}, {area(0, 0, 1920, 1080, "D2"), area(-1920, 0, 0, 1080, "D1")},
         {{w2, area(0, 0, 1920, 1080, "D2")}, {w1, area(-1920, 0, 0, 1080, "D1")}},
         {{w2, area(0, 0, 1920, 1080, "D2")}, {w1, area(-1920, 0, 0, 1080, "D1")}}, {}, 0},
        {"a new resolution: a new window and page at the new size", {{w1, one}, {w2, two}},
         {one, area(1920, 0, 4480, 1440, "D2")}, {{w1, one}, {nullptr, area(1920, 0, 4480, 1440, "D2")}}, {}, {w2}, 1},
        {"the only monitor at a new resolution: its window goes, one is made at the new size",
         {{w1, one}}, {area(0, 0, 1280, 1024, "D1")}, {{nullptr, area(0, 0, 1280, 1024, "D1")}}, {}, {w1}, 0},
        {"two monitors of one size swap places: each window follows its own",
         {{w1, one}, {w2, two}}, {area(1920, 0, 3840, 1080, "D1"), area(0, 0, 1920, 1080, "D2")},
         {{w1, area(1920, 0, 3840, 1080, "D1")}, {w2, area(0, 0, 1920, 1080, "D2")}},
         {{w1, area(1920, 0, 3840, 1080, "D1")}, {w2, area(0, 0, 1920, 1080, "D2")}}, {}, 0},
        {"a monitor back under another device name keeps its window in place",
         {{w1, one}, {w2, two}}, {area(0, 0, 1920, 1080, "D5"), two}, {{w1, area(0, 0, 1920, 1080, "D5")}, {w2, two}},
         {}, {}, 2},
        {"a new device at a kept place does not take the window of a monitor that moved there",
         // D1 moves away; D9, new, stands where D1 was: D1's window follows D1, D9 gets a new one.
         {{w1, one}, {w2, two}}, {area(0, 0, 1920, 1080, "D9"), area(-1920, 0, 0, 1080, "D1"), two},
         {{nullptr, area(0, 0, 1920, 1080, "D9")}, {w1, area(-1920, 0, 0, 1080, "D1")}, {w2, two}},
         {{w1, area(-1920, 0, 0, 1080, "D1")}}, {}, 1},
        {"the system's order decides the order of the windows", {{w1, one}, {w2, two}}, {two, one},
         {{w2, two}, {w1, one}}, {}, {}, 2},
        {"no window before", {}, {one}, {{nullptr, one}}, {}, {}, 0},
        {"two old windows for one place: one stays, the other goes", {{w1, one}, {w2, one}}, {one},
         {{w1, one}}, {}, {w2}, 1},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutPlan plan = plan_layout(c.old_slots, c.monitors);
        // Vector equality checks the order too: slots and moves both come in the monitors' order.
        EXPECT_EQ(plan.slots, c.slots);
        EXPECT_EQ(plan.moves, c.moves);
        EXPECT_EQ(plan.destroys, c.destroys);
        EXPECT_EQ(plan.kept, c.kept);
        std::vector<MonitorArea> creates;
        for (const ScreenSlot& slot : c.slots) {
            // The table does not list the creates: they are its slots without a window, in the
            // same order.
            if (!slot.window) creates.push_back(slot.monitor);
        }
        EXPECT_EQ(plan.creates, creates);
    }
}

TEST(LayoutPlan, EveryOldWindowEitherServesOnceOrGoes) {
    const std::vector<ScreenSlot> old_slots = {{w1, one}, {w2, two}, {w3, three}};
    // D2 now stands at D1's old place, so by the table's rules w2 moves there and w1 goes. The
    // area three is listed twice, but w3 can serve only one of its slots.
    const std::vector<MonitorArea> monitors = {area(0, 0, 1920, 1080, "D2"), area(5, 5, 10, 10, "D9"), three, three};
    const LayoutPlan plan = plan_layout(old_slots, monitors);
    for (const ScreenSlot& old : old_slots) {
        int uses = 0;
        for (const ScreenSlot& slot : plan.slots) uses += slot.window == old.window;
        const int goes = static_cast<int>(std::count(plan.destroys.begin(), plan.destroys.end(), old.window));
        // A sum of 0 would be a window forgotten, neither used nor destroyed; 2 would be one
        // shared by two slots, or destroyed while in use.
        EXPECT_EQ(uses + goes, 1);
    }
    ASSERT_EQ(plan.slots.size(), monitors.size());
}

TEST(LayoutPlan, LogLine) {
    // D1 keeps its size and moves left, two stays, and D3 grows from 5 by 5 to 1280 by 1024, so w3
    // is destroyed and another created: one for each count.
    const LayoutPlan plan = plan_layout({{w1, one}, {w2, two}, {w3, area(0, 0, 5, 5, "D3")}},
                                        {area(-1920, 0, 0, 1080, "D1"), two, three});
    EXPECT_EQ(layout_log_line(plan), "display: 3 monitors, kept 1 moved 1 created 1 destroyed 1");
}

}  // namespace
