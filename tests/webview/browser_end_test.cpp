// When the end of a browser process ends a run, and which environment a new page is made on.
#include "webview/browser_end.h"

#include <gtest/gtest.h>

namespace {

// The run ends only when the ended id is non-zero and at least one listed page has it. With 40
// ended, {40, 40, 40} gives true, while {52} and an empty list give false. Zero means unknown on
// both sides, so 0 against {0, 40} stays false although the value is in the list.
TEST(BrowserEnd, EndsTheRunOnlyWhileAListedPageUsesIt) {
    struct Case {
        const char* name;
        uint32_t ended;
        std::vector<uint32_t> listed;
        bool ends;
    };
    const Case cases[] = {
        {"a crash under the only page", 40, {40}, true},
        {"a crash under every page of three monitors", 40, {40, 40, 40}, true},
        {"the last web view was closed with its monitor: the new page is on another browser", 40, {52}, false},
        {"the last web view was closed and no page is listed", 40, {}, false},
        {"a page that never reported its browser does not match", 40, {0}, false},
        {"an unknown process never ends the run", 0, {0, 40}, false},
        {"after a new environment: the old browser ends", 40, {52, 52}, false},
        {"after a new environment: the new browser ends", 52, {40, 52}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(browser_end_ends_run(c.ended, c.listed), c.ends);
    }
}

TEST(BrowserEnd, LogLineSaysWhetherTheRunGoesOn) {
    // This exit code is above the signed 32-bit range and must still print as a positive decimal.
    // The closing words about no page are added only when the last argument is false.
    EXPECT_EQ(browser_end_line(4242, 3221225477u, true), "page: browser process 4242 ended, exit code 3221225477");
    EXPECT_EQ(browser_end_line(4242, 0, false), "page: browser process 4242 ended, exit code 0, no page uses it");
    EXPECT_EQ(environment_renewed_line(4242), "page: browser process 4242 of the environment ended, making a new environment");
}

// The made flag decides first: with no environment made, the answer is Make whatever the ended
// flag says. Only an environment that was made can be reused or renewed.
TEST(BrowserEnd, OneEnvironmentUntilItsBrowserEnds) {
    struct Case {
        bool made;
        bool browser_ended;
        EnvironmentUse use;
    };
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
