// The budget of recoveries shared by a page's reloads and the run's new environments.
#include "webview/recovery_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the recovery budget against hand-made times in milliseconds, so no clock or waiting is
// involved. One test plays sequences of tries through take_recovery and compares each answer; the
// other asks recovery_retry_at for a time and then spends a recovery at that time to prove there
// is room.
constexpr uint64_t minute = 60 * 1000;

TEST(RecoveryBudget, ThreeInAnyTenMinutesAndRoomAgainOnceTheOldestLeaves) {
    struct Try {
        uint64_t at;
        bool taken;
    };
    struct Case {
        const char* name;
        std::vector<Try> tries;
    };
    // A use counts up to 10 * minute - 1 after it and no longer at 10 * minute. In the third case
    // the try at 14 minutes is refused because those at 5, 9 and 10 still count.
    const Case cases[] = {
        {"four at once: the fourth finds none", {{0, true}, {1, true}, {2, true}, {3, false}}},
        {"the fourth just inside ten minutes of the first",
         {{0, true}, {5 * minute, true}, {9 * minute, true}, {10 * minute - 1, false}}},
        {"the fourth ten minutes after the first: the first has left the span",
         {{0, true}, {5 * minute, true}, {9 * minute, true}, {10 * minute, true}, {14 * minute, false}}},
        {"a refused try is not counted: the span frees at the first use's time",
         {{0, true}, {1, true}, {2, true}, {3, false}, {4, false}, {10 * minute - 1, false}, {10 * minute, true}}},
        {"one every four minutes goes on for ever",
         {{0, true}, {4 * minute, true}, {8 * minute, true}, {12 * minute, true}, {16 * minute, true}, {20 * minute, true}}},
        {"an hour later all is free again", {{0, true}, {1, true}, {2, true}, {60 * minute, true}, {60 * minute + 1, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh budget for each case; within a case the tries share it, so their order matters.
        RecoveryBudget budget;
        for (const Try& t : c.tries) {
            SCOPED_TRACE(testing::Message() << "at " << t.at);
            EXPECT_EQ(take_recovery(budget, t.at), t.taken);
        }
    }
}

TEST(RecoveryBudget, ABlackWindowIsTriedAgainWhenTheSpanHasRoom) {
    struct Case {
        const char* name;
        std::vector<uint64_t> uses;
        uint64_t black_at;
        uint64_t retry_at;
    };
    // The expected time is the oldest use still in the span plus ten minutes, even when room is
    // left: one use at 2 gives 12. With none in the span it is black_at plus ten.
    const Case cases[] = {
        {"spent: once the oldest use leaves", {1 * minute, 2 * minute, 3 * minute}, 4 * minute, 11 * minute},
        {"one use: ten minutes after it", {2 * minute}, 2 * minute + 60000, 12 * minute},
        {"none counted: a whole span from now", {}, 30 * minute, 40 * minute},
        {"uses that have left the span do not count", {0, 1}, 20 * minute, 30 * minute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryBudget budget;
        for (uint64_t use : c.uses) ASSERT_TRUE(take_recovery(budget, use));
        const uint64_t retry = recovery_retry_at(budget, c.black_at);
        EXPECT_EQ(retry, c.retry_at);
        // Only a full budget must refuse just before the retry. The refusal is not counted, so it
        // leaves the next check undisturbed.
        if (c.uses.size() == recoveries_per_span) EXPECT_FALSE(take_recovery(budget, retry - 1)) << "none before";
        EXPECT_TRUE(take_recovery(budget, retry)) << "room at the retry";
    }
}

}  // namespace
