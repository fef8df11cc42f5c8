#include "main/sight_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using E = SightEvent;

struct SightCase {
    const char* name;
    SightState start;
    std::vector<E> events;
    std::vector<bool> visible;  // after each event
};

constexpr SightState fresh{};
constexpr SightState dark{DisplayPower::Off, true, false};
constexpr SightState away{DisplayPower::On, false, false};
constexpr SightState locked{DisplayPower::On, true, true};

TEST(SightRule, FollowsEventSequences) {
    const SightCase cases[] = {
        {"display off and on", fresh, {E::DisplayOff, E::DisplayOn}, {false, true}},
        {"dimmed is seen", fresh, {E::DisplayDimmed, E::DisplayOff, E::DisplayDimmed}, {true, false, true}},
        {"repeated off, one on", fresh, {E::DisplayOff, E::DisplayOff, E::DisplayOn}, {false, false, true}},
        {"console disconnect and reconnect", fresh, {E::ConsoleDisconnect, E::ConsoleConnect}, {false, true}},
        {"leaves the console, comes back remotely", fresh, {E::ConsoleDisconnect, E::RemoteConnect}, {false, true}},
        {"remote session disconnected", fresh, {E::RemoteDisconnect, E::RemoteConnect}, {false, true}},
        {"lock and unlock", fresh, {E::SessionLock, E::SessionUnlock}, {false, true}},
        {"display on while locked stays hidden", fresh, {E::SessionLock, E::DisplayOff, E::DisplayOn, E::SessionUnlock},
         {false, false, false, true}},
        {"unlock while the display is off stays hidden", fresh, {E::DisplayOff, E::SessionLock, E::SessionUnlock, E::DisplayOn},
         {false, false, false, true}},
        {"reconnect to a locked session shows the lock screen", fresh,
         {E::SessionLock, E::ConsoleDisconnect, E::RemoteConnect, E::SessionUnlock}, {false, false, false, true}},
        {"disconnect and display off, either comes back first", fresh,
         {E::RemoteDisconnect, E::DisplayOff, E::RemoteConnect, E::DisplayOn}, {false, false, false, true}},
        {"an unlock without a lock", fresh, {E::SessionUnlock, E::DisplayDimmed}, {true, true}},
        {"starts dark, display comes on", dark, {E::DisplayDimmed}, {true}},
        {"starts disconnected, lock and unlock do not show it", away, {E::SessionLock, E::SessionUnlock, E::ConsoleConnect},
         {false, false, true}},
        {"starts locked", locked, {E::DisplayOn, E::SessionUnlock}, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.events.size(), c.visible.size());
        SightState state = c.start;
        for (size_t i = 0; i < c.events.size(); ++i) {
            SCOPED_TRACE(sight_event_text(c.events[i]));
            state = apply_sight_event(state, c.events[i]);
            EXPECT_EQ(pages_visible(state), c.visible[i]);
        }
    }
}

TEST(SightRule, StartsSeen) { EXPECT_TRUE(pages_visible(SightState{})); }

TEST(SightRule, ReadsTheSystemsCodes) {
    EXPECT_EQ(display_state_event(0), E::DisplayOff);
    EXPECT_EQ(display_state_event(1), E::DisplayOn);
    EXPECT_EQ(display_state_event(2), E::DisplayDimmed);
    EXPECT_EQ(display_state_event(3), std::nullopt);
    const std::pair<uint32_t, std::optional<E>> session[] = {
        {0x1, E::ConsoleConnect}, {0x2, E::ConsoleDisconnect}, {0x3, E::RemoteConnect}, {0x4, E::RemoteDisconnect},
        {0x5, std::nullopt} /* logon */, {0x6, std::nullopt} /* logoff */, {0x7, E::SessionLock},
        {0x8, E::SessionUnlock}, {0x9, std::nullopt} /* remote control */, {0, std::nullopt},
    };
    for (const auto& [code, event] : session) {
        SCOPED_TRACE(code);
        EXPECT_EQ(session_change_event(code), event);
    }
}

}  // namespace
