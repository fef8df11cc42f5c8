/*
 * Drives the page failure and first-frame logic with made-up times in milliseconds, so no clock,
 * process or web view is involved. Most failure tests list events with the decision, log line and
 * visibility expected after them, and `replay` feeds each list through one `PageFailureState`.
 * Because that state carries the spent recoveries, the row of unresponsive reports and the running
 * deadline from event to event, the order and times within a list matter as much as the events.
 * The first-frame tests work likewise on a `FirstFrameState`: a watch is started, then frames,
 * changes of visibility and checks are reported to it. Limits are mostly tested one millisecond
 * before and exactly on the boundary.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webview/page_failure.h"

namespace {

using namespace process_failure;

// In milliseconds, like every time passed to the functions under test. 64 bits wide, so sums such
// as `10 * minute + 500` are worked out in the same type as `Event::at`.
constexpr uint64_t minute = 60 * 1000;
// The readiness deadline is inclusive: a check at `limit - 1` after the start still waits, one at
// `limit` acts. The expected log lines spell this limit out as 30 s, so changing the constant
// means looking at those texts too.
constexpr uint64_t limit = recovery_ready_limit_ms;

// What happens to one page, in order.
enum class Step {
    Fail,      // the runtime reports a failure of `kind`
    Answered,  // the renderer answered a question (not yet the night page)
    Ready,     // the page made to work again answered as the night page
    Check,     // the recovery's readiness is looked at
    Retry,     // the window left black is due to be tried again
    Renewal,   // its browser went and the run makes it again on a new environment
};

// One input together with everything expected right after it. `line` is compared as a whole, so an
// empty one demands that nothing is logged.
struct Event {
    uint64_t at;
    Step step;
    int32_t kind;           // for Fail
    FailureAction action;   // for Fail, Check and Retry
    std::string line;       // for Fail, Check and Retry
    bool shown;             // whether the web view may be shown afterwards
};

Event fail(uint64_t at, int32_t kind, FailureAction action, std::string line, bool shown) {
    return {at, Step::Fail, kind, action, std::move(line), shown};
}
// The 0 only fills `kind`, which `replay` reads for `Fail` alone; the same goes for `retry`.
Event check(uint64_t at, FailureAction action, std::string line, bool shown) {
    return {at, Step::Check, 0, action, std::move(line), shown};
}
Event retry(uint64_t at, FailureAction action, std::string line, bool shown) {
    return {at, Step::Retry, 0, action, std::move(line), shown};
}
// `Nothing` and the empty line are fillers here: `replay` takes no decision from this step, so of
// the expectations only `shown` is compared.
Event answered(uint64_t at, bool shown) { return {at, Step::Answered, 0, FailureAction::Nothing, "", shown}; }
// Expects the page to be visible in every case, since an answer from the recovered page is what
// ends the hiding.
Event ready(uint64_t at) { return {at, Step::Ready, 0, FailureAction::Nothing, "", true}; }
Event renewal(uint64_t at) { return {at, Step::Renewal, 0, FailureAction::Nothing, "", false}; }

// Runs all events on a single state, so an expectation can depend on any event before it.
// Mismatches are reported with EXPECT and the replay goes on; after a first wrong decision the
// later ones may be mere consequences, so read the lowest event index first.
void replay(const std::vector<Event>& events) {
    PageFailureState state;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        SCOPED_TRACE(testing::Message() << "event " << i << " at " << e.at << " ms");
        switch (e.step) {
            case Step::Fail:
            case Step::Check:
            case Step::Retry: {
                // Only the chosen branch is evaluated, so each event makes exactly one call on the
                // state. That matters because the calls change it: a second one could count a
                // report twice or spend a recovery.
                const FailureDecision d = e.step == Step::Fail    ? decide_process_failure(state, e.kind, e.at)
                                          : e.step == Step::Check ? check_recovery(state, e.at)
                                                                  : retry_black_page(state, e.at);
                EXPECT_EQ(d.action, e.action);
                EXPECT_EQ(d.log_line, e.line);
                break;
            }
            case Step::Answered: renderer_answered(state); break;
            case Step::Ready: recovery_ready(state); break;
            case Step::Renewal: browser_renewal_started(state, e.at); break;
        }
        // Looked at after each step, also after those that decide `Wait` or `Nothing`, so a step
        // that shows a hidden page too early is caught at once.
        EXPECT_EQ(failure_allows_showing(state), e.shown);
    }
}

const std::string exited_reloaded = "page: render process exited, reloaded";
// Expected with `LeaveBlack` when the page goes black, and again with `Wait` when another exit is
// reported while it is already black.
const std::string exited_black = "page: render process exited, left black";
const std::string hung_waits = "page: render process unresponsive, waiting for the next report";
const std::string hung_reloaded = "page: render process unresponsive, reloaded";
const std::string tried_again = "page: window left black tried again, web view made again";

// A recovery counts against the budget until exactly ten minutes after it was spent. With uses at
// 0, 1 and 2 minutes, the exit at 3 minutes finds no room; a retry at 10 minutes less 1 ms does
// nothing, and at 10 minutes the first use has left and the page is made again.
TEST(PageFailure, ThreeRecoveriesInTenMinutesThenBlackUntilTheBudgetHasRoom) {
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    // Trying a black window again spends a recovery too. In the fourth case the uses are 0, 1000
    // and 2000 ms; the retry at 600000 takes the place of the first, so the exit at 600500 goes
    // black again, and the next retry must wait until 601000, when the use at 1000 leaves. In the
    // fifth, the probe at 1000 costs nothing: the uses are 0, 6000 and 7000. In the last, three
    // reloads still succeed after nine logged-only failures, which shows that those spent nothing.
    const Case cases[] = {
        {"a render process that goes: hidden and reloaded at once, shown once ready",
         {fail(0, render_exited, FailureAction::Reload, exited_reloaded, false), ready(400)}},
        {"the fourth within ten minutes leaves it black; tried again once the first has left the span",
         {fail(0, render_exited, FailureAction::Reload, exited_reloaded, false), ready(1),
          fail(1 * minute, render_exited, FailureAction::Reload, exited_reloaded, false), ready(1 * minute + 1),
          fail(2 * minute, render_exited, FailureAction::Reload, exited_reloaded, false), ready(2 * minute + 1),
          fail(3 * minute, render_exited, FailureAction::LeaveBlack, exited_black, false),
          fail(4 * minute, render_exited, FailureAction::Wait, exited_black, false),
          retry(10 * minute - 1, FailureAction::Nothing, "", false),
          retry(10 * minute, FailureAction::Remake, tried_again, false), ready(10 * minute + 500)}},
        {"the fourth ten minutes after the first: reloaded",
         {fail(0, render_exited, FailureAction::Reload, exited_reloaded, false), ready(1),
          fail(5 * minute, render_exited, FailureAction::Reload, exited_reloaded, false), ready(5 * minute + 1),
          fail(9 * minute, render_exited, FailureAction::Reload, exited_reloaded, false), ready(9 * minute + 1),
          fail(10 * minute, render_exited, FailureAction::Reload, exited_reloaded, false), ready(10 * minute + 1),
          fail(14 * minute, render_exited, FailureAction::LeaveBlack, exited_black, false)}},
        {"a window tried again while the span is still full goes black again, until its next use leaves",
         {fail(0, render_exited, FailureAction::Reload, exited_reloaded, false), ready(1),
          fail(1000, render_exited, FailureAction::Reload, exited_reloaded, false), ready(1001),
          fail(2000, render_exited, FailureAction::Reload, exited_reloaded, false), ready(2001),
          fail(3000, render_exited, FailureAction::LeaveBlack, exited_black, false),
          retry(10 * minute, FailureAction::Remake, tried_again, false),
          fail(10 * minute + 500, render_exited, FailureAction::LeaveBlack, exited_black, false),
          retry(10 * minute + 999, FailureAction::Nothing, "", false),
          retry(10 * minute + 1000, FailureAction::Remake, tried_again, false), ready(10 * minute + 1400)}},
        {"unresponsive reports and render exits share the budget",
         {fail(0, render_exited, FailureAction::Reload, exited_reloaded, false), ready(1),
          fail(1000, render_unresponsive, FailureAction::Probe, hung_waits, true),
          fail(6000, render_unresponsive, FailureAction::Reload, hung_reloaded, false), ready(6500),
          fail(7000, render_exited, FailureAction::Reload, exited_reloaded, false), ready(7001),
          fail(8000, render_exited, FailureAction::LeaveBlack, exited_black, false),
          fail(9000, render_unresponsive, FailureAction::Wait, "page: render process unresponsive, left black", false)}},
        {"other kinds are logged only and spend nothing",
         {fail(0, gpu_exited, FailureAction::Nothing, "page: gpu process exited, logged only", true),
          fail(1, utility_exited, FailureAction::Nothing, "page: utility process exited, logged only", true),
          fail(2, frame_render_exited, FailureAction::Nothing, "page: frame render process exited, logged only", true),
          fail(3, sandbox_helper_exited, FailureAction::Nothing, "page: sandbox helper process exited, logged only", true),
          fail(4, plugin_exited, FailureAction::Nothing, "page: plugin process exited, logged only", true),
          fail(5, plugin_broker_exited, FailureAction::Nothing, "page: plugin broker process exited, logged only", true),
          fail(6, unknown_exited, FailureAction::Nothing, "page: unknown process exited, logged only", true),
          fail(7, 42, FailureAction::Nothing, "page: process failure kind 42, logged only", true),
          fail(8, -1, FailureAction::Nothing, "page: process failure kind -1, logged only", true),
          fail(9, render_exited, FailureAction::Reload, exited_reloaded, false), ready(10),
          fail(11, render_exited, FailureAction::Reload, exited_reloaded, false), ready(12),
          fail(13, render_exited, FailureAction::Reload, exited_reloaded, false), ready(14),
          fail(15, gpu_exited, FailureAction::Nothing, "page: gpu process exited, logged only", true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replay(c.events);
    }
}

// The first report leaves the page visible and only asks; a second one without an answer in
// between reloads it. An answer, a completed recovery or a reload for another reason ends the row,
// so the next report counts as a first one again.
TEST(PageFailure, AnUnresponsiveRendererIsReloadedOnTheSecondReportInARow) {
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    // While a reload is under way the two kinds of failure differ. In the first case the
    // unresponsive report at 10000 waits, because the reload of 5000 is still pending; in the
    // third the exit at 11000 starts another reload, since the process that was to load the page
    // is gone.
    const Case cases[] = {
        {"the first report only asks; the second reloads; the runtime's repeats wait for the reload",
         {fail(0, render_unresponsive, FailureAction::Probe, hung_waits, true),
          fail(5000, render_unresponsive, FailureAction::Reload, hung_reloaded, false),
          fail(10000, render_unresponsive, FailureAction::Wait, "page: render process unresponsive, recovery under way", false),
          ready(12000),
          fail(60000, render_unresponsive, FailureAction::Probe, hung_waits, true)}},
        {"a busy system: the renderer answers between the reports, so it is never reloaded",
         {fail(0, render_unresponsive, FailureAction::Probe, hung_waits, true), answered(800, true),
          fail(5000, render_unresponsive, FailureAction::Probe, hung_waits, true), answered(5100, true),
          fail(9000, render_unresponsive, FailureAction::Probe, hung_waits, true), answered(9100, true),
          fail(14000, render_unresponsive, FailureAction::Probe, hung_waits, true)}},
        {"a render process that goes meanwhile is reloaded again, within the budget",
         {fail(0, render_unresponsive, FailureAction::Probe, hung_waits, true),
          fail(5000, render_unresponsive, FailureAction::Reload, hung_reloaded, false),
          fail(11000, render_exited, FailureAction::Reload, exited_reloaded, false), ready(11500)}},
        {"a reload starts the row again: a hung page after it waits for a second report",
         {fail(0, render_unresponsive, FailureAction::Probe, hung_waits, true),
          fail(1000, render_exited, FailureAction::Reload, exited_reloaded, false), ready(1500),
          fail(2000, render_unresponsive, FailureAction::Probe, hung_waits, true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replay(c.events);
    }
}

// Recovery escalates: reload, then one new web view, then black. With a limit of 30 s, a reload at
// 5000 ms leads to a new web view at 35000 and to black at 65000, as the new web view gets a full
// limit of its own. Once black, further checks do nothing; only a retry moves the page on.
TEST(PageFailure, APageThatDoesNotAnswerGetsANewWebViewOnceThenIsLeftBlack) {
    // The line names what failed to answer, not what is done next. After a reload that is the
    // reloaded page; after a retry it is already a new web view, hence the separate
    // `new_late_again` for the same `Remake`.
    const std::string reload_late = "page: reloaded page not ready after 30 s, web view made again";
    const std::string new_late_again = "page: new web view not ready after 30 s, web view made again";
    const std::string new_late_black = "page: new web view not ready after 30 s, left black";
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    // In the second case the retry is due ten minutes after the reload at 5000, not after the page
    // went black. In the third, `ready` also restores the one new web view: the hang reloaded at
    // `limit + 6000` can be late again and still gets `Remake` rather than black.
    const Case cases[] = {
        {"ready within 30 s: shown, nothing made",
         {fail(0, render_exited, FailureAction::Reload, exited_reloaded, false),
          check(limit - 1, FailureAction::Wait, "", false), ready(limit - 1),
          check(limit + 1, FailureAction::Nothing, "", true)}},
        {"a hung reload: a new web view at 30 s, black 30 s later, tried again ten minutes after the reload",
         {fail(0, render_unresponsive, FailureAction::Probe, hung_waits, true),
          fail(5000, render_unresponsive, FailureAction::Reload, hung_reloaded, false),
          check(20000, FailureAction::Wait, "", false),
          check(5000 + limit, FailureAction::Remake, reload_late, false),
          check(5000 + 2 * limit - 1, FailureAction::Wait, "", false),
          check(5000 + 2 * limit, FailureAction::LeaveBlack, new_late_black, false),
          check(5000 + 3 * limit, FailureAction::Nothing, "", false),
          retry(5000 + 10 * minute - 1, FailureAction::Nothing, "", false),
          retry(5000 + 10 * minute, FailureAction::Remake, tried_again, false),
          // Tried again, the page gets its one new web view more before black.
          check(5000 + 10 * minute + limit, FailureAction::Remake, new_late_again, false),
          check(5000 + 10 * minute + 2 * limit, FailureAction::LeaveBlack, new_late_black, false)}},
        {"the new web view answers: shown, and a later hang starts a recovery of its own",
         {fail(0, render_exited, FailureAction::Reload, exited_reloaded, false),
          check(limit, FailureAction::Remake, reload_late, false), ready(limit + 800),
          fail(limit + 1000, render_unresponsive, FailureAction::Probe, hung_waits, true),
          fail(limit + 6000, render_unresponsive, FailureAction::Reload, hung_reloaded, false),
          check(2 * limit + 6000, FailureAction::Remake, reload_late, false)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replay(c.events);
    }
}

TEST(PageFailure, ABrowserThatGoesHandsThePageToTheRunWithoutSpendingItsBudget) {
    PageFailureState state;
    // Spends all recoveries but one: with three per span, `t` runs over 0 and 1. Each round ends
    // with `recovery_ready`, so the page is visible and idle when the browser goes.
    for (uint64_t t = 0; t + 1 < recoveries_per_span; ++t) {
        ASSERT_EQ(decide_process_failure(state, render_exited, t).action, FailureAction::Reload);
        recovery_ready(state);
    }
    const FailureDecision gone = decide_process_failure(state, browser_exited, 10);
    EXPECT_EQ(gone.action, FailureAction::BrowserGone);
    EXPECT_EQ(gone.log_line, "") << "the run writes the line, once for every page of that browser";
    EXPECT_FALSE(failure_allows_showing(state));
    // This exit must not spend the last recovery either, or the reload expected at 40000 would
    // find the budget full.
    EXPECT_EQ(decide_process_failure(state, render_exited, 11).action, FailureAction::Wait) << "its web view is dead";
    // Asked with a time well past the ten-minute span, to show that waiting alone does not bring
    // this page back. The calls after it go on from 20 ms, so this one must leave the state as it
    // was.
    EXPECT_EQ(retry_black_page(state, 20 * minute).action, FailureAction::Nothing) << "the run tries it again";

    browser_renewal_started(state, 20);
    EXPECT_FALSE(failure_allows_showing(state)) << "hidden until the new web view answers";
    // The deadline runs from the start of the renewal at 20, not from the loss at 10. A late
    // renewal gets its one new web view just as a late reload does.
    const FailureDecision late = check_recovery(state, 20 + limit);
    EXPECT_EQ(late.action, FailureAction::Remake);
    EXPECT_EQ(late.log_line, "page: new web view not ready after 30 s, web view made again");
    recovery_ready(state);
    EXPECT_TRUE(failure_allows_showing(state));
    // The renewal spent nothing of the page's own: one reload is left of three, and then black.
    EXPECT_EQ(decide_process_failure(state, render_exited, 40000).action, FailureAction::Reload);
    recovery_ready(state);
    // The counted uses are now 0, 1 and 40000, all within ten minutes, so this exit is one too
    // many.
    EXPECT_EQ(decide_process_failure(state, render_exited, 40001).action, FailureAction::LeaveBlack);

    // A renewal that could not make its web view: it waits for the run's next environment.
    PageFailureState lost;
    browser_renewal_started(lost, 0);
    browser_lost(lost);
    EXPECT_FALSE(failure_allows_showing(lost));
    // `browser_lost` has ended the recovery begun at 0. Were its deadline still running, this
    // check would ask for a new web view, with no browser to make it in.
    EXPECT_EQ(check_recovery(lost, limit).action, FailureAction::Nothing);
    browser_renewal_started(lost, 5 * minute);
    recovery_ready(lost);
    EXPECT_TRUE(failure_allows_showing(lost));
}

// A reload that could not be started still counts as spent. The retry time follows from its use at
// 1000, not from the failure noticed at 1200: 1000 plus the span, and the retry is granted at
// exactly that time.
TEST(PageFailure, AReloadThatCannotStartLeavesItBlackUntilTheSpanHasRoom) {
    PageFailureState state;
    ASSERT_EQ(decide_process_failure(state, render_exited, 1000).action, FailureAction::Reload);
    recovery_failed(state, 1200);
    EXPECT_TRUE(state.black);
    EXPECT_FALSE(failure_allows_showing(state));
    EXPECT_EQ(state.retry_at, 1000 + recovery_span_ms);
    EXPECT_EQ(retry_black_page(state, state.retry_at).action, FailureAction::Remake);
}

TEST(FirstFrame, LoggedOnceWithTheTimeSinceThePageWasMade) {
    FirstFrameState state;
    // The third argument says whether the page is visible when made, the fourth whether this is
    // already the second making. The time logged counts from the start given here: 5734 - 5000 =
    // 734 ms.
    first_frame_watch_started(state, 5000, true, false);
    EXPECT_EQ(first_frame_seen(state, 5734, "Screen-saver"), "page: first frame in 734 ms on desktop Screen-saver");
    EXPECT_EQ(first_frame_seen(state, 9000, "Screen-saver"), "") << "a reloaded page's frame is not logged again";
    EXPECT_EQ(check_first_frame(state, 20000), FrameCheck::None);
}

// The wait is ten seconds, boundary included: started at 1000, due at 11000. A due check answers
// once and then falls silent until a new watch starts, so a caller that polls does not make the
// page over and over.
TEST(FirstFrame, NoFrameAfterTenSecondsMakesThePageOnceMore) {
    FirstFrameState state;
    first_frame_watch_started(state, 1000, true, false);
    EXPECT_EQ(check_first_frame(state, 10999), FrameCheck::None);
    EXPECT_EQ(check_first_frame(state, 11000), FrameCheck::Remake);
    EXPECT_EQ(check_first_frame(state, 11001), FrameCheck::None) << "one check per making";
    // The last argument marks the page as made again, which turns the next due check from `Remake`
    // into `Report`. Without it a page that never draws would be remade every ten seconds.
    first_frame_watch_started(state, 11500, true, true);
    EXPECT_EQ(check_first_frame(state, 21499), FrameCheck::None);
    EXPECT_EQ(check_first_frame(state, 21500), FrameCheck::Report) << "made once more only once";
    EXPECT_EQ(check_first_frame(state, 40000), FrameCheck::None);
    EXPECT_EQ(no_frame_line("Default"), "page: no frame after 10 s on desktop Default");
    // Compared once with fixed text and once with text built from `first_frame_wait_ms`, so the
    // seconds in the line cannot drift from the wait really used.
    EXPECT_EQ(no_frame_line("Default"),
              "page: no frame after " + std::to_string(first_frame_wait_ms / 1000) + " s on desktop Default");
}

// Restarting the watch discards the old start: the frame at 10500 is logged as 300 ms after 10200,
// not as 10500 ms after the first making.
TEST(FirstFrame, TheMadeAgainPageLogsItsOwnFirstFrame) {
    FirstFrameState state;
    first_frame_watch_started(state, 0, true, false);
    ASSERT_EQ(check_first_frame(state, 10000), FrameCheck::Remake);
    first_frame_watch_started(state, 10200, true, true);
    EXPECT_EQ(first_frame_seen(state, 10500, "Default"), "page: first frame in 300 ms on desktop Default");
    EXPECT_EQ(check_first_frame(state, 30000), FrameCheck::None);
}

// Hiding the page cancels the wait, and showing it starts a full one; time seen earlier is not
// added up. In the last case the showing at 4000 would be due at 14000, but the page is hidden at
// 12000, so the showing at 30000 alone counts and the check is due at 40000.
TEST(FirstFrame, TheWaitCountsOnlyWhileThePageIsShown) {
    struct Case {
        const char* name;
        bool shown_at_make;
        std::vector<std::pair<uint64_t, bool>> sight;  // (time, shown) changes
        uint64_t not_yet;
        uint64_t due;  // 0: never due
    };
    const Case cases[] = {
        {"made while nobody sees, shown at 30 s", false, {{30000, true}}, 39999, 40000},
        {"hidden at 5 s, shown again at 8 s: ten more seconds", true, {{5000, false}, {8000, true}}, 17999, 18000},
        {"shown all along", true, {}, 9999, 10000},
        {"hidden at 5 s before its first frame and never shown again: never due", true, {{5000, false}}, 1000000, 0},
        {"made while nobody sees and never shown: never due", false, {}, 1000000, 0},
        {"hidden and shown again and again: only the last showing counts", true,
         {{3000, false}, {4000, true}, {12000, false}, {30000, true}}, 39999, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirstFrameState state;
        first_frame_watch_started(state, 0, c.shown_at_make, false);
        for (const auto& [at, shown] : c.sight) {
            // Checked before the change is applied, so the state before it is tested: at 30000 in
            // the first case the page is still hidden, and half a minute without a frame is not
            // yet a fault.
            EXPECT_EQ(check_first_frame(state, at), FrameCheck::None);
            first_frame_shown(state, at, shown);
        }
        EXPECT_EQ(check_first_frame(state, c.not_yet), FrameCheck::None);
        // Cases that are never due end with the check at `not_yet`, which for them lies far beyond
        // ten seconds.
        if (c.due) EXPECT_EQ(check_first_frame(state, c.due), FrameCheck::Remake);
    }
    // Shown after the frame came: nothing is due again.
    FirstFrameState seen;
    first_frame_watch_started(seen, 0, true, false);
    first_frame_seen(seen, 100, "Default");
    first_frame_shown(seen, 200, false);
    first_frame_shown(seen, 300, true);
    EXPECT_EQ(check_first_frame(seen, 1000000), FrameCheck::None);
}

}  // namespace
