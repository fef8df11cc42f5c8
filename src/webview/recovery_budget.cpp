/*
 * Limits recoveries with a sliding window: both functions first drop the expired times, which
 * keeps the rest oldest first.
 */
#include "webview/recovery_budget.h"

namespace {

// Forgets the uses that have left the span by `now_ms`.
void drop_old_uses(RecoveryBudget& budget, uint64_t now_ms) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < budget.count; ++i) {
        // A use exactly 600000 ms old is dropped, so a try at the time recovery_retry_at gives
        // finds room.
        if (now_ms - budget.uses[i] < recovery_span_ms) budget.uses[kept++] = budget.uses[i];
    }
    budget.count = kept;
}

}  // namespace

bool take_recovery(RecoveryBudget& budget, uint64_t now_ms) {
    drop_old_uses(budget, now_ms);
    if (budget.count >= recoveries_per_span) return false;
    budget.uses[budget.count++] = now_ms;
    return true;
}

uint64_t recovery_retry_at(RecoveryBudget& budget, uint64_t now_ms) {
    drop_old_uses(budget, now_ms);
    return (budget.count > 0 ? budget.uses[0] : now_ms) + recovery_span_ms;
}
