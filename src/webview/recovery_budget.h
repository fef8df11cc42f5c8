// How often a page, or the run's browser, is made to work again: at most a few times in any span
// of ten minutes. Past that the windows are left black, and tried again once the span has room.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t recoveries_per_span = 3;
inline constexpr uint64_t recovery_span_ms = 10 * 60 * 1000;

// Times are a monotonic millisecond clock.
struct RecoveryBudget {
    std::array<uint64_t, recoveries_per_span> uses{};  // the times of the uses still counted, oldest first
    std::size_t count = 0;                              // how many of `uses` are counted
};

// Takes one use at `now_ms` if the last span holds fewer than its limit; false (and nothing
// counted) when it is spent.
bool take_recovery(RecoveryBudget& budget, uint64_t now_ms);

// When a window left black at `now_ms` is tried again: once the oldest use still counted has left
// the span, so that the try finds room; a whole span after `now_ms` when none is counted.
uint64_t recovery_retry_at(RecoveryBudget& budget, uint64_t now_ms);
