/*
 * Runs tables of cases through the rule that decides whether the pages can be seen, with plain
 * values in place of real windows, sessions and displays. A state goes by value into
 * `apply_sight_event` and comes back changed, and `pages_visible` reads the answer off it;
 * `step_sight` takes the same input and adds what the host has to do. The later tests cover what
 * feeds that rule: a look at the input desktop is judged first and then turned into an event
 * against the current state, and numeric system codes become events or nothing. Two more tests
 * cover which window and which display setting the notifications are registered for. The tests
 * share no changing state, so their order does not matter.
 */
#include "main/sight_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using E = SightEvent;

// One run of events from a given state. `visible[i]` is the answer expected once `events[i]` has
// been applied, so both lists need the same length; what the start state itself gives is not
// checked here.
struct SightCase {
    const char* name;
    SightState start;
    std::vector<E> events;
    std::vector<bool> visible;  // after each event
};

// The start states are filled by position: display, connected, locked, input elsewhere. `fresh`
// equals a default state, and the four after it each spoil one condition, which is enough to hide
// the pages. Reordering the members of `SightState` could still compile and quietly change what
// these mean.
constexpr SightState fresh{};
constexpr SightState dark{DisplayPower::Off, true, false, false};
constexpr SightState away{DisplayPower::On, false, false, false};
constexpr SightState locked{DisplayPower::On, true, true, false};
constexpr SightState elsewhere{DisplayPower::On, true, false, true};

// The conditions are kept apart, and the pages are seen when none of them hides them. With lock,
// display off, display on, unlock, the third event mends the display but the lock still stands, so
// the answers are false, false, false, true. An unlock here just clears the lock; that it also
// ends the run is a matter for `step_sight`.
TEST(SightRule, FollowsEventSequences) {
    // Events set a condition and do not count: two offs are undone by one on. Console and remote
    // connections feed the same condition, so a session that leaves the console and returns
    // remotely is seen again.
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
        {"a consent prompt comes and goes", fresh, {E::InputElsewhere, E::InputHere}, {false, true}},
        {"the displays come on while the input is elsewhere", fresh,
         {E::InputElsewhere, E::DisplayOff, E::DisplayOn, E::InputHere}, {false, false, false, true}},
        {"the input comes back while the displays are off", fresh,
         {E::DisplayOff, E::InputElsewhere, E::InputHere, E::DisplayOn}, {false, false, false, true}},
        {"locked with the input on the secure desktop", fresh,
         {E::SessionLock, E::InputElsewhere, E::SessionUnlock, E::InputHere}, {false, false, false, true}},
        {"starts with the input elsewhere", elsewhere, {E::DisplayDimmed, E::InputHere}, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be an ASSERT: with a shorter `visible`, the loop below would read past its end. A
        // mismatch leaves the whole test, so the cases after it do not run.
        ASSERT_EQ(c.events.size(), c.visible.size());
        SightState state = c.start;
        for (size_t i = 0; i < c.events.size(); ++i) {
            SCOPED_TRACE(sight_event_text(c.events[i]));
            // The state carries over to the next event, and a failed EXPECT does not stop the
            // loop. One wrong step can therefore make later ones fail too; the first failure of a
            // case is the one to look at.
            state = apply_sight_event(state, c.events[i]);
            EXPECT_EQ(pages_visible(state), c.visible[i]);
        }
    }
}

TEST(SightRule, StartsSeen) { EXPECT_TRUE(pages_visible(SightState{})); }

// What the host does about each event: the pages change only when the answer changes, and the
// unlock ends the run whatever was known before (a run that outlives it may never read input).
TEST(SightRule, StepsActOnChangesAndEndOnUnlock) {
    using A = SightAction;
    // The text depends on the action and on the resulting state: `A::None` reads "pages stay
    // shown" or "pages stay hidden". An unlock gives `A::EndRun` even from `dark`, where the pages
    // are hidden before and after it and a mere comparison of the answers would give `A::None`.
    const struct {
        const char* name;
        SightState start;
        E event;
        A action;
        const char* text;
    } cases[] = {
        {"display off hides", fresh, E::DisplayOff, A::HidePages, "pages hidden"},
        {"display on after off shows", dark, E::DisplayOn, A::ShowPages, "pages shown"},
        {"display on when on", fresh, E::DisplayOn, A::None, "pages stay shown"},
        {"display on while locked", locked, E::DisplayOn, A::None, "pages stay hidden"},
        {"lock hides", fresh, E::SessionLock, A::HidePages, "pages hidden"},
        {"unlock after a lock ends the run", locked, E::SessionUnlock, A::EndRun, "run ends"},
        {"unlock while the input is elsewhere", elsewhere, E::SessionUnlock, A::EndRun, "run ends"},
        {"unlock while the displays are off", dark, E::SessionUnlock, A::EndRun, "run ends"},
        {"unlock without a lock seen", fresh, E::SessionUnlock, A::EndRun, "run ends"},
        {"another desktop takes the input", fresh, E::InputElsewhere, A::HidePages, "pages hidden"},
        {"the input comes back", elsewhere, E::InputHere, A::ShowPages, "pages shown"},
        {"the input comes back while locked", SightState{DisplayPower::On, true, true, true}, E::InputHere, A::None,
         "pages stay hidden"},
        {"another desktop while disconnected", away, E::InputElsewhere, A::None, "pages stay hidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SightStep step = step_sight(c.start, c.event);
        EXPECT_EQ(step.action, c.action);
        EXPECT_STREQ(sight_step_text(step), c.text);
        // The step must leave the same state as the plain rule, or the sequences tested above
        // would say nothing about a host that goes by steps. The members are compared one by one,
        // so a new member of `SightState` needs its own line here.
        const SightState applied = apply_sight_event(c.start, c.event);
        EXPECT_EQ(step.state.display, applied.display);
        EXPECT_EQ(step.state.connected, applied.connected);
        EXPECT_EQ(step.state.locked, applied.locked);
        EXPECT_EQ(step.state.input_elsewhere, applied.input_elsewhere);
    }
}

// Which desktop takes the input, from one look, against the run's own desktop's name.
TEST(SightRule, JudgesTheInputDesktop) {
    using D = InputDesktop;
    const std::optional<std::string> own = std::string("Default");
    const std::optional<std::string> screen_saver = std::string("Screen-saver");
    const std::optional<std::string> none;
    // A look holds whether the desktop opened, the error, its name and, optionally, whether the
    // run's own desktop says it has the input. When it opened, the names decide, ignoring case.
    // When it did not, the own desktop's word comes first: error 5 with `true` is `D::Own`, error
    // 8 with `false` is `D::Other`. Without that word, error 5 means `D::Other` and another error
    // `D::Unknown`. Leaving the fourth value out is thus not the same as `false`.
    const struct {
        const char* name;
        std::optional<std::string> own;
        InputDesktopLook look;
        D judged;
        const char* detail;
    } cases[] = {
        {"our own", own, {true, 0, "Default"}, D::Own, " (Default)"},
        {"a desktop another program made", own, {true, 0, "Other"}, D::Other, " (Other)"},
        {"the names differ only in case: the same desktop", own, {true, 0, "default"}, D::Own, " (default)"},
        {"a longer name", own, {true, 0, "Default2"}, D::Other, " (Default2)"},
        {"a run on the secure saver's desktop, at home", screen_saver, {true, 0, "Screen-saver"}, D::Own, " (Screen-saver)"},
        {"a run on the secure saver's desktop, input on the default one", screen_saver, {true, 0, "Default"}, D::Other,
         " (Default)"},
        {"the secure desktop refuses to open", own, {false, 5, std::nullopt}, D::Other, " (access denied)"},
        {"refused, and the own desktop says it has the input", own, {false, 5, std::nullopt, true}, D::Own,
         " (access denied)"},
        {"refused, and the own desktop says it has not", own, {false, 5, std::nullopt, false}, D::Other,
         " (access denied)"},
        {"another failure, the own desktop has the input", own, {false, 8, std::nullopt, true}, D::Own, " (error 8)"},
        {"another failure, the own desktop has not", own, {false, 8, std::nullopt, false}, D::Other, " (error 8)"},
        {"opened: the names decide, not the own desktop's word", own, {true, 0, "Other", true}, D::Other, " (Other)"},
        {"refused, own name unknown", none, {false, 5, std::nullopt}, D::Other, " (access denied)"},
        {"another failure tells nothing", own, {false, 8, std::nullopt}, D::Unknown, " (error 8)"},
        {"a failure without an error", own, {false, 0, std::nullopt}, D::Unknown, " (error 0)"},
        {"opened, its name unread", own, {true, 0, std::nullopt}, D::Unknown, " ()"},
        {"opened, its name empty", own, {true, 0, ""}, D::Unknown, " ()"},
        {"own name unknown", none, {true, 0, "Default"}, D::Unknown, " (Default)"},
        {"own name empty", std::string(), {true, 0, ""}, D::Unknown, " ()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(judge_input_desktop(c.own, c.look), c.judged);
        // The detail comes from the look alone: with the own name unknown it still gives "
        // (Default)", though the judgement is `D::Unknown`.
        EXPECT_EQ(input_desktop_detail(c.look), c.detail);
    }
}

// Only a change of what is known is an event: a look each half second says nothing new mostly,
// and an unknown look keeps the last answer.
TEST(SightRule, InputDesktopEventsOnChangesOnly) {
    using D = InputDesktop;
    // The last answer is the state's `input_elsewhere`, not whether the pages are visible. So
    // `locked` with `D::Other` still yields an event though the pages are hidden already; without
    // it the state would not learn that the input has gone.
    const struct {
        SightState state;
        D judged;
        std::optional<E> event;
    } cases[] = {
        {fresh, D::Own, std::nullopt},     {fresh, D::Other, E::InputElsewhere}, {fresh, D::Unknown, std::nullopt},
        {elsewhere, D::Own, E::InputHere}, {elsewhere, D::Other, std::nullopt},  {elsewhere, D::Unknown, std::nullopt},
        {locked, D::Other, E::InputElsewhere},
    };
    for (const auto& c : cases) {
        // These cases have no names, so the trace is a number: the judgement times ten, plus 1 if
        // the input was elsewhere. `fresh` and `locked` with `D::Other` share one number.
        SCOPED_TRACE(static_cast<int>(c.judged) * 10 + c.state.input_elsewhere);
        EXPECT_EQ(input_desktop_event(c.state, c.judged), c.event);
    }
}

// The notifications follow the window the system tells when that window is retired.
TEST(SightRule, NotificationsMoveOnlyWithTheirWindow) {
    // Just three distinct addresses to stand for window handles; their values are not used.
    int a = 0, b = 0, c = 0;
    // A release needs a watched window that is the retired one; two nulls are equal but release
    // nothing. Registering the replacement needs that release and also a replacement that is
    // neither null nor the retired window: a, a, b gives both, while a, a, a gives the release
    // alone.
    const struct {
        const char* name;
        const void* watched;
        const void* retired;
        const void* replacement;
        bool release;
        bool register_replacement;
    } cases[] = {
        {"the told window goes", &a, &a, &b, true, true},
        {"another window goes", &a, &b, &c, false, false},
        {"another window goes, the told one named as replacement", &a, &b, &a, false, false},
        {"the told window goes without a replacement", &a, &a, nullptr, true, false},
        {"the told window named as its own replacement", &a, &a, &a, true, false},
        {"nothing told yet", nullptr, &a, &b, false, false},
        {"nothing told, nothing retired", nullptr, nullptr, &b, false, false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        const NotificationMove move = plan_notification_move(t.watched, t.retired, t.replacement);
        EXPECT_EQ(move.release, t.release);
        EXPECT_EQ(move.register_replacement, t.register_replacement);
    }
}

// The session's own display where the system has it; the console's only where it has not or the
// session's cannot be registered.
TEST(SightRule, FollowsTheSessionsDisplayWhereItCan) {
    using D = DisplaySetting;
    // `failed` is the setting whose registration failed last, empty on the first call. Feeding
    // each answer back as the next `failed` comes to an end: session, console, nothing where the
    // session's setting is supported, and console, nothing where it is not.
    const struct {
        const char* name;
        bool session_supported;
        std::optional<D> failed;
        std::optional<D> next;
    } cases[] = {
        {"Windows 8 and later: the session's first", true, std::nullopt, D::Session},
        {"the session's could not be registered: the console's", true, D::Session, D::Console},
        {"neither could be registered", true, D::Console, std::nullopt},
        {"before Windows 8: the console's", false, std::nullopt, D::Console},
        {"before Windows 8, the console's could not be registered", false, D::Console, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(next_display_setting(c.session_supported, c.failed), c.next);
    }
    EXPECT_STREQ(display_setting_text(D::Session), "session");
    EXPECT_STREQ(display_setting_text(D::Console), "console");
}

TEST(SightRule, ReadsTheSystemsCodes) {
    EXPECT_EQ(display_state_event(0), E::DisplayOff);
    EXPECT_EQ(display_state_event(1), E::DisplayOn);
    EXPECT_EQ(display_state_event(2), E::DisplayDimmed);
    // A code outside the known ones gives no event, so it cannot be mistaken for on or off and the
    // state stays as it was.
    EXPECT_EQ(display_state_event(3), std::nullopt);
    // The codes are written as numbers, so a mix-up in the mapping shows here. Logon, logoff and
    // the others without an event do not touch the state; locking and unlocking have codes of
    // their own.
    const std::pair<uint32_t, std::optional<E>> session[] = {
        {0x1, E::ConsoleConnect}, {0x2, E::ConsoleDisconnect}, {0x3, E::RemoteConnect}, {0x4, E::RemoteDisconnect},
        {0x5, std::nullopt} /* logon */, {0x6, std::nullopt} /* logoff */, {0x7, E::SessionLock},
        {0x8, E::SessionUnlock}, {0x9, std::nullopt} /* remote control */, {0, std::nullopt},
        {0xA, std::nullopt} /* create */, {0xB, std::nullopt} /* terminate */,
    };
    for (const auto& [code, event] : session) {
        SCOPED_TRACE(code);
        EXPECT_EQ(session_change_event(code), event);
    }
}

}  // namespace
