// What the end of a browser process does to a run, and which environment a new page is made on.
#include "webview/browser_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Times here are in milliseconds, so 10 * minute is 600000. The 64-bit type carries through each
// product and matches the clock values handed to the decisions.
constexpr uint64_t minute = 60 * 1000;

// One thing the run is told, in order: an end (by the event or by the wait), or its timer for the
// pages left black.
struct Told {
    uint64_t at;
    // Selects which function the step calls. When true, browser and pages are not read, which is
    // why retry() leaves them 0.
    bool retry;        // the renewal timer fired, rather than an end
    uint32_t browser;  // for an end
    std::size_t pages;
    bool ending;
    BrowserEndAction action;
    std::string line;
};

// The ending flag comes last with a default, so only the steps that happen during the ending need
// to spell it out.
Told end(uint64_t at, uint32_t browser, std::size_t pages, BrowserEndAction action, std::string line, bool ending = false) {
    // Filled by position: the order must follow the fields of Told, and retry and ending are both
    // bool, so swapping them would still compile.
    return {at, false, browser, pages, ending, action, std::move(line)};
}
Told retry(uint64_t at, BrowserEndAction action, std::string line) { return {at, true, 0, 0, false, action, std::move(line)}; }

// The wording is written out here rather than taken from the code under test, so a change to a log
// line has to be made in both places.
std::string renewed(uint32_t browser) {
    return "page: browser process " + std::to_string(browser) + " exited, pages made again on a new environment";
}
std::string black(uint32_t browser) { return "page: browser process " + std::to_string(browser) + " exited, left black"; }
const std::string retried = "page: pages left black by their browser's end made again on a new environment";

TEST(BrowserEnd, ABrowserThatEndsIsReplacedThreeTimesInTenMinutesThenItsWindowsWaitBlack) {
    struct Case {
        const char* name;
        std::vector<Told> told;
    };
    // The steps of a case build on each other. In the third, renewals at 0, 1 and 2 minutes fill
    // the span, so the end at 3 minutes leaves the pages black. At 599999 ms the renewal from 0
    // still counts; at 600000 it has dropped out, leaving two, and the retry goes through. In the
    // second, the last end of browser 40 has no pages yet expects Ignore, not Unused: a browser
    // already told is recognised before its pages are counted.
    const Case cases[] = {
        {"a crash under both pages: made again; the wait's news of the same end changes nothing",
         {end(0, 40, 2, BrowserEndAction::Renew, renewed(40)), end(5, 40, 2, BrowserEndAction::Ignore, "")}},
        {"the event of each of its pages and the wait: acted on once",
         {end(0, 40, 3, BrowserEndAction::Renew, renewed(40)), end(1, 40, 3, BrowserEndAction::Ignore, ""),
          end(2, 40, 3, BrowserEndAction::Ignore, ""), end(3, 40, 0, BrowserEndAction::Ignore, "")}},
        {"the fourth within ten minutes leaves the windows black; tried again once the first has left the span",
         {end(0, 40, 2, BrowserEndAction::Renew, renewed(40)), end(1 * minute, 52, 2, BrowserEndAction::Renew, renewed(52)),
          end(2 * minute, 61, 2, BrowserEndAction::Renew, renewed(61)),
          end(3 * minute, 70, 2, BrowserEndAction::LeaveBlack, black(70)),
          retry(10 * minute - 1, BrowserEndAction::Ignore, ""), retry(10 * minute, BrowserEndAction::Renew, retried),
          retry(10 * minute + 1, BrowserEndAction::Ignore, "") /* nothing waits any more */}},
        {"the fourth ten minutes after the first is made again",
         {end(0, 40, 1, BrowserEndAction::Renew, renewed(40)), end(5 * minute, 52, 1, BrowserEndAction::Renew, renewed(52)),
          end(9 * minute, 61, 1, BrowserEndAction::Renew, renewed(61)),
          end(10 * minute, 70, 1, BrowserEndAction::Renew, renewed(70)),
          end(11 * minute, 81, 1, BrowserEndAction::LeaveBlack, black(81))}},
        {"a renewal while pages wait black takes them along: nothing waits after it",
         {end(0, 40, 1, BrowserEndAction::Renew, renewed(40)), end(1, 52, 1, BrowserEndAction::Renew, renewed(52)),
          end(2, 61, 1, BrowserEndAction::Renew, renewed(61)), end(3, 70, 1, BrowserEndAction::LeaveBlack, black(70)),
          end(10 * minute, 81, 1, BrowserEndAction::Renew, renewed(81)),
          retry(20 * minute, BrowserEndAction::Ignore, "")}},
        {"no page uses it (its last web view was closed with its monitor): logged only, nothing spent",
         {end(0, 40, 0, BrowserEndAction::Unused, "page: browser process 40 ended, exit code 0, no page uses it"),
          end(1, 52, 1, BrowserEndAction::Renew, renewed(52)), end(2, 61, 1, BrowserEndAction::Renew, renewed(61)),
          end(3, 70, 1, BrowserEndAction::Renew, renewed(70))}},
        {"the ending ends the browsers itself: nothing is made again, and nothing counted",
         {end(0, 40, 2, BrowserEndAction::Ignore, "", true), end(1, 52, 2, BrowserEndAction::Ignore, "", true)}},
        {"an unknown browser is never taken for one told already",
         {end(0, 0, 1, BrowserEndAction::Renew, renewed(0)), end(1, 0, 1, BrowserEndAction::Renew, renewed(0))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One state per case, kept across its steps, since the told browsers, the counted renewals
        // and the waiting flag carry over from step to step.
        BrowserRenewalState state;
        for (std::size_t i = 0; i < c.told.size(); ++i) {
            const Told& t = c.told[i];
            SCOPED_TRACE(testing::Message() << "told " << i << " at " << t.at);
            // The exit code is always 0 here, which is what the expected line for an unused
            // browser shows.
            const BrowserEndDecision d = t.retry ? retry_browser_renewal(state, t.ending, t.at)
                                                 : decide_browser_end(state, t.browser, 0, t.pages, t.ending, t.at);
            // A mismatch does not stop the case, so after a first failure the later ones may only
            // follow from the state it left.
            EXPECT_EQ(d.action, t.action);
            EXPECT_EQ(d.log_line, t.line);
        }
    }
}

TEST(BrowserEnd, WindowsLeftBlackWaitForTheSpanToHaveRoom) {
    BrowserRenewalState state;
    // The browser number doubles as the time of its end, so the renewals fall at 40, 52 and 61 ms.
    // ASSERT is used because everything below needs the span to be full.
    for (uint32_t browser : {40u, 52u, 61u}) ASSERT_EQ(decide_browser_end(state, browser, 0, 1, false, browser).action, BrowserEndAction::Renew);
    EXPECT_EQ(decide_browser_end(state, 70, 3221225477u, 2, false, 5 * minute).action, BrowserEndAction::LeaveBlack);
    EXPECT_TRUE(state.waiting);
    // The wait counts from the oldest renewal, at 40, not from the end at 5 minutes that left the
    // pages black.
    EXPECT_EQ(state.retry_at, 40 + recovery_span_ms) << "once the first renewal leaves the span";
    // Must come before the real retry: it also shows that a refusal during the ending keeps the
    // wait, or the next line could not renew.
    EXPECT_EQ(retry_browser_renewal(state, true, state.retry_at).action, BrowserEndAction::Ignore) << "not in the ending";
    EXPECT_EQ(retry_browser_renewal(state, false, state.retry_at).action, BrowserEndAction::Renew);
    EXPECT_FALSE(state.waiting);

    // A renewal whose environment could not be made: its pages wait for the span's next room.
    BrowserRenewalState short_of;
    // This renewal stays counted at 1000 even though its pages were not made.
    ASSERT_EQ(decide_browser_end(short_of, 40, 0, 2, false, 1000).action, BrowserEndAction::Renew);
    EXPECT_EQ(browser_renewal_fell_short(short_of, 2, 1500), "page: 2 pages not made again, left black");
    // A second report checks the singular wording. It leaves the retry time where the renewal at
    // 1000 put it, not 1500 plus the span.
    EXPECT_EQ(browser_renewal_fell_short(short_of, 1, 1500), "page: 1 page not made again, left black");
    EXPECT_TRUE(short_of.waiting);
    EXPECT_EQ(short_of.retry_at, 1000 + recovery_span_ms);
    EXPECT_EQ(retry_browser_renewal(short_of, false, short_of.retry_at - 1).action, BrowserEndAction::Ignore);
    EXPECT_EQ(retry_browser_renewal(short_of, false, short_of.retry_at).action, BrowserEndAction::Renew);
}

TEST(BrowserEnd, LinesNameTheProcessAndWhatWasDone) {
    BrowserRenewalState state;
    // The exit code is above the signed 32-bit maximum of 2147483647, so it must be printed as
    // unsigned to match.
    EXPECT_EQ(decide_browser_end(state, 4242, 3221225477u, 0, false, 0).log_line,
              "page: browser process 4242 ended, exit code 3221225477, no page uses it");
    // Same state, so a different process number is needed: 4242 has been told already and would be
    // ignored.
    EXPECT_EQ(decide_browser_end(state, 4243, 3221225477u, 2, false, 0).log_line,
              "page: browser process 4243 exited, pages made again on a new environment");
    EXPECT_EQ(environment_renewed_line(4242), "page: browser process 4242 of the environment ended, making a new environment");
}

TEST(BrowserEnd, OneEnvironmentUntilItsBrowserEnds) {
    struct Case {
        bool made;
        bool browser_ended;
        EnvironmentUse use;
    };
    // All four combinations: an ended browser matters only once an environment was made, since
    // without one the answer is Make either way.
    const Case cases[] = {
        {false, false, EnvironmentUse::Make},
        {false, true, EnvironmentUse::Make},
        {true, false, EnvironmentUse::Reuse},
        {true, true, EnvironmentUse::Renew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "made " << c.made << " ended " << c.browser_ended);
        EXPECT_EQ(environment_use(c.made, c.browser_ended), c.use);
    }
}

}  // namespace
