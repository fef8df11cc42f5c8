/*
 * Drives two small state machines with made-up times, so no real page or clock is needed. The
 * first takes process failures of a page and answers with an action and a log line; its state
 * carries the recent reloads, a reload under way and the lasting black state from one call to the
 * next. The second watches for a page's first frame: a watch is started, visibility changes and
 * the frame are reported to it, and a check asks whether ten seconds in view have passed without
 * one. In both, the order of calls and their rising times decide the outcome.
 */
#include <gtest/gtest.h>

#include <vector>

#include "webview/page_failure.h"

namespace {

using namespace process_failure;

// Times are in milliseconds. The type makes products such as 10 * minute 64-bit, like the times
// they are compared with.
constexpr uint64_t minute = 60 * 1000;

// One failure and the full answer expected for it. The kind is a plain int32_t so that values
// outside the named ones, such as 42 and -1, can be fed in too.
struct Event {
    uint64_t at;
    int32_t kind;
    FailureAction action;
    const char* line;
};

// Replays one page's failures in order; `ready` reloads are reported done right after each
// reload (the reloaded page came up), as they are unless the page hangs again at once.
void replay(const std::vector<Event>& events, bool preview = false, bool ready = true) {
    // One state serves the whole list, so each expected answer depends on the events before it. A
    // list must therefore be in time order and start from a fresh page.
    PageFailureState state;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        SCOPED_TRACE(testing::Message() << "event " << i << " at " << e.at << " ms, kind " << e.kind);
        const FailureDecision decision = decide_process_failure(state, e.kind, e.at, preview);
        EXPECT_EQ(decision.action, e.action);
        EXPECT_EQ(decision.log_line, e.line);
        // Without this call the reload counts as still under way, and a following
        // render_unresponsive is answered with Wait instead of Reload. A LeaveBlack or Nothing
        // answer starts no reload, so there is nothing to finish.
        if (decision.action == FailureAction::Reload && ready) reload_done(state);
    }
}

// A reload is granted while fewer than three others lie less than ten minutes back. With reloads
// at 0, 5 and 9 minutes, a failure at 599999 ms still counts all three and leaves the page black,
// while one at 600000 ms drops the first and is reloaded. At 14 minutes the reloads at 5, 9 and 10
// all count, so that failure is refused. One failure every four minutes never has more than two
// earlier reloads in the span. Once black, the page stays so even when the span is empty again.
TEST(PageFailure, ThreeReloadsInTenMinutesThenBlackForGood) {
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    const char* reloaded = "page: render process exited, reloaded";
    const char* black = "page: render process exited, left black";
    const Case cases[] = {
        {"four at once: the fourth leaves it black",
         {{1000, render_exited, FailureAction::Reload, reloaded},
          {2000, render_exited, FailureAction::Reload, reloaded},
          {3000, render_exited, FailureAction::Reload, reloaded},
          {4000, render_exited, FailureAction::LeaveBlack, black}}},
        {"the fourth just inside ten minutes of the first",
         {{0, render_exited, FailureAction::Reload, reloaded},
          {5 * minute, render_exited, FailureAction::Reload, reloaded},
          {9 * minute, render_exited, FailureAction::Reload, reloaded},
          {10 * minute - 1, render_exited, FailureAction::LeaveBlack, black}}},
        {"the fourth ten minutes after the first: the first has left the span",
         {{0, render_exited, FailureAction::Reload, reloaded},
          {5 * minute, render_exited, FailureAction::Reload, reloaded},
          {9 * minute, render_exited, FailureAction::Reload, reloaded},
          {10 * minute, render_exited, FailureAction::Reload, reloaded},
          {14 * minute, render_exited, FailureAction::LeaveBlack, black}}},
        {"one every four minutes goes on for ever",
         {{0, render_exited, FailureAction::Reload, reloaded},
          {4 * minute, render_exited, FailureAction::Reload, reloaded},
          {8 * minute, render_exited, FailureAction::Reload, reloaded},
          {12 * minute, render_exited, FailureAction::Reload, reloaded},
          {16 * minute, render_exited, FailureAction::Reload, reloaded},
          {20 * minute, render_exited, FailureAction::Reload, reloaded}}},
        {"black stays black, also an hour later",
         {{0, render_exited, FailureAction::Reload, reloaded},
          {1, render_exited, FailureAction::Reload, reloaded},
          {2, render_exited, FailureAction::Reload, reloaded},
          {3, render_exited, FailureAction::LeaveBlack, black},
          {60 * minute, render_exited, FailureAction::LeaveBlack, black},
          {61 * minute, render_unresponsive, FailureAction::LeaveBlack, "page: render process unresponsive, left black"}}},
        {"unresponsive shares the budget",
         {{0, render_unresponsive, FailureAction::Reload, "page: render process unresponsive, reloaded"},
          {1000, render_exited, FailureAction::Reload, reloaded},
          {2000, render_unresponsive, FailureAction::Reload, "page: render process unresponsive, reloaded"},
          {3000, render_unresponsive, FailureAction::LeaveBlack, "page: render process unresponsive, left black"}}},
        {"other kinds are logged only and spend nothing",
         {{0, gpu_exited, FailureAction::Nothing, "page: gpu process exited, logged only"},
          {1, utility_exited, FailureAction::Nothing, "page: utility process exited, logged only"},
          {2, frame_render_exited, FailureAction::Nothing, "page: frame render process exited, logged only"},
          {3, sandbox_helper_exited, FailureAction::Nothing, "page: sandbox helper process exited, logged only"},
          {4, plugin_exited, FailureAction::Nothing, "page: plugin process exited, logged only"},
          {5, plugin_broker_exited, FailureAction::Nothing, "page: plugin broker process exited, logged only"},
          {6, unknown_exited, FailureAction::Nothing, "page: unknown process exited, logged only"},
          {7, 42, FailureAction::Nothing, "page: process failure kind 42, logged only"},
          {8, -1, FailureAction::Nothing, "page: process failure kind -1, logged only"},
          {9, render_exited, FailureAction::Reload, reloaded},
          {10, render_exited, FailureAction::Reload, reloaded},
          {11, render_exited, FailureAction::Reload, reloaded},
          {12, gpu_exited, FailureAction::Nothing, "page: gpu process exited, logged only"}}},
        {"a browser that goes ends a full-screen run, after any number of reloads",
         {{0, render_exited, FailureAction::Reload, reloaded},
          {1, browser_exited, FailureAction::EndRun, "page: browser process exited, run ended"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replay(c.events);
    }
}

// With preview set, a lost browser process gives LeaveBlack where a full-screen run gets EndRun.
// That black state is lasting as well: the render failure 1 ms later is refused although no reload
// was spent. The second list shows that the budget of three is the same.
TEST(PageFailure, APreviewFollowsTheSameRulesButNeverEndsTheRun) {
    replay({{0, browser_exited, FailureAction::LeaveBlack, "page: browser process exited, left black"},
            {1, render_exited, FailureAction::LeaveBlack, "page: render process exited, left black"}},
           true);
    replay({{0, render_exited, FailureAction::Reload, "page: render process exited, reloaded"},
            {1, render_unresponsive, FailureAction::Reload, "page: render process unresponsive, reloaded"},
            {2, render_exited, FailureAction::Reload, "page: render process exited, reloaded"},
            {3, render_exited, FailureAction::LeaveBlack, "page: render process exited, left black"}},
           true);
}

// Only the repeated unresponsive event waits; an exit of the render process asks for a new reload
// even while one is under way. The waits spend nothing: if the two of them counted, the budget of
// three would be used up by 11000 ms and the exit would leave the page black.
TEST(PageFailure, AnUnresponsivePageRaisedAgainWaitsForTheReloadUnderWay) {
    // Not yet ready: the runtime repeats the event while the page stays so.
    replay({{0, render_unresponsive, FailureAction::Reload, "page: render process unresponsive, reloaded"},
            {5000, render_unresponsive, FailureAction::Wait, "page: render process unresponsive, reload under way"},
            {10000, render_unresponsive, FailureAction::Wait, "page: render process unresponsive, reload under way"},
            // A render process that goes meanwhile is reloaded again, within the budget.
            {11000, render_exited, FailureAction::Reload, "page: render process exited, reloaded"}},
           false, false);
}

TEST(PageFailure, ShownOnlyWhenNeitherReloadingNorBlack) {
    PageFailureState state;
    EXPECT_TRUE(failure_allows_showing(state));
    decide_process_failure(state, render_exited, 0, false);
    EXPECT_FALSE(failure_allows_showing(state)) << "hidden until the reloaded page is ready";
    reload_done(state);
    EXPECT_TRUE(failure_allows_showing(state));
    // A failure that is only logged must not hide a page that is showing.
    decide_process_failure(state, gpu_exited, 1, false);
    EXPECT_TRUE(failure_allows_showing(state));
    // The reload at time 0 already counts, so times 2 and 3 use up the budget and time 4 turns the
    // page black. No reload_done comes between them, which does not hold back a render exit.
    for (uint64_t t = 2; t < 5; ++t) decide_process_failure(state, render_exited, t, false);
    EXPECT_FALSE(failure_allows_showing(state));
    // A reload reported done late must clear only the reload under way, not the black state.
    reload_done(state);
    EXPECT_FALSE(failure_allows_showing(state)) << "black for the rest of the run";
}

// The logged time is the frame's time less the start of the watch, 5734 - 5000 = 734. An empty
// string means there is nothing to log. The seen frame also stops the check, which would otherwise
// be due at 15000.
TEST(FirstFrame, LoggedOnceWithTheTimeSinceThePageWasMade) {
    FirstFrameState state;
    first_frame_watch_started(state, 5000, true, false);
    EXPECT_EQ(first_frame_seen(state, 5734, "Screen-saver"), "page: first frame in 734 ms on desktop Screen-saver");
    EXPECT_EQ(first_frame_seen(state, 9000, "Screen-saver"), "") << "a reloaded page's frame is not logged again";
    EXPECT_EQ(check_first_frame(state, 20000), FrameCheck::None);
}

// The limit is inclusive: a watch started at 1000 is due at 11000, not at 10999. The last argument
// of first_frame_watch_started tells whether the page was already made again, and it turns the
// second timeout, at 11500 + 10000 = 21500, from Remake into Report. That keeps a page which never
// draws from being remade without end.
TEST(FirstFrame, NoFrameAfterTenSecondsMakesThePageOnceMore) {
    FirstFrameState state;
    first_frame_watch_started(state, 1000, true, false);
    EXPECT_EQ(check_first_frame(state, 10999), FrameCheck::None);
    EXPECT_EQ(check_first_frame(state, 11000), FrameCheck::Remake);
    EXPECT_EQ(check_first_frame(state, 11001), FrameCheck::None) << "one check per making";
    first_frame_watch_started(state, 11500, true, true);
    EXPECT_EQ(check_first_frame(state, 21499), FrameCheck::None);
    EXPECT_EQ(check_first_frame(state, 21500), FrameCheck::Report) << "made once more only once";
    EXPECT_EQ(check_first_frame(state, 40000), FrameCheck::None);
    EXPECT_EQ(no_frame_line("Default"), "page: no frame after 10 s on desktop Default");
}

TEST(FirstFrame, TheMadeAgainPageLogsItsOwnFirstFrame) {
    FirstFrameState state;
    first_frame_watch_started(state, 0, true, false);
    ASSERT_EQ(check_first_frame(state, 10000), FrameCheck::Remake);
    // Starting the watch again on the same state resets the start time, so the frame is timed from
    // 10200 and logs 300 ms, not 10500 ms.
    first_frame_watch_started(state, 10200, true, true);
    EXPECT_EQ(first_frame_seen(state, 10500, "Default"), "page: first frame in 300 ms on desktop Default");
    EXPECT_EQ(check_first_frame(state, 30000), FrameCheck::None);
}

// Hiding the page stops the wait and showing it starts a full ten seconds afresh. Shown from 0 to
// 5 s and again from 8 s, it is due at 18 s; the first five seconds are not credited, or it would
// be due at 13 s.
TEST(FirstFrame, TheWaitCountsOnlyWhileThePageIsShown) {
    struct Case {
        const char* name;
        bool shown_at_make;
        std::vector<std::pair<uint64_t, bool>> sight;  // (time, shown) changes
        uint64_t not_yet, due;
    };
    const Case cases[] = {
        {"made while nobody sees, shown at 30 s", false, {{30000, true}}, 39999, 40000},
        {"hidden at 5 s, shown again at 8 s: ten more seconds", true, {{5000, false}, {8000, true}}, 17999, 18000},
        {"shown all along", true, {}, 9999, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirstFrameState state;
        first_frame_watch_started(state, 0, c.shown_at_make, false);
        for (const auto& [at, shown] : c.sight) {
            // The check runs before the change is reported, so it is judged by the old visibility.
            // At 30000 the page of the first case has been hidden all along, and the long time
            // since its making must not count.
            EXPECT_EQ(check_first_frame(state, at), FrameCheck::None);
            first_frame_shown(state, at, shown);
        }
        EXPECT_EQ(check_first_frame(state, c.not_yet), FrameCheck::None);
        EXPECT_EQ(check_first_frame(state, c.due), FrameCheck::Remake);
    }
    // Hidden with no end: never due.
    FirstFrameState hidden;
    first_frame_watch_started(hidden, 0, false, false);
    EXPECT_EQ(check_first_frame(hidden, 1000000), FrameCheck::None);
    // Shown after the frame came: nothing is due again.
    FirstFrameState seen;
    first_frame_watch_started(seen, 0, true, false);
    first_frame_seen(seen, 100, "Default");
    first_frame_shown(seen, 200, false);
    // Showing a page normally starts a new wait, but a frame already seen must keep it from doing
    // so, or a working page would be made again.
    first_frame_shown(seen, 300, true);
    EXPECT_EQ(check_first_frame(seen, 1000000), FrameCheck::None);
}

}  // namespace
