// What the end of a browser process means for a run or a preview, and which environment the next
// page is made on. Portable: the Win32 host layer gives the process IDs and what it knows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "webview/recovery_budget.h"

// A browser process that ends takes the web views it serves with it (a crash, or an update of the
// runtime): the run makes those pages again on a new environment, at most a few times in any ten
// minutes, and past that leaves their windows black, to be tried again once the span has room.
// The end is told twice, by the runtime's event on each of its web views and by the host's wait
// on the process: it is acted on once.
struct BrowserRenewalState {
    RecoveryBudget budget;           // new environments made for pages whose browser ended
    std::vector<uint32_t> acted_on;  // browsers whose end was acted on (their IDs stay theirs: the host holds them)
    bool waiting = false;            // pages were left black: tried again at `retry_at`
    uint64_t retry_at = 0;
};

enum class BrowserEndAction {
    Ignore,      // told already, or the run is ending (it ends its browsers itself)
    Unused,      // no page uses it (the runtime shut it down after its last web view): logged only
    Renew,       // a new environment, and every page that used it (and any left black before) made again on it
    LeaveBlack,  // its pages' windows left black until `retry_at`
};

struct BrowserEndDecision {
    BrowserEndAction action;
    std::string log_line;  // empty when nothing is written
};

// Browser process `browser` (0: unknown, never taken for told already) ended with `exit_code`
// (0 when not known) at `now_ms`, while `pages_on_it` pages used it; `ending` once the run's
// ending has begun.
BrowserEndDecision decide_browser_end(BrowserRenewalState& state, uint32_t browser, uint32_t exit_code,
                                      std::size_t pages_on_it, bool ending, uint64_t now_ms);

// The time has come to try the pages left black by their browser's end again: Renew within the
// budget, else LeaveBlack with a later `retry_at`; Ignore when none waits or it is not yet due.
BrowserEndDecision retry_browser_renewal(BrowserRenewalState& state, bool ending, uint64_t now_ms);

// A renewal left `pages` pages black (the environment or their web views could not be made): they
// are tried again at the new `retry_at`. The line "page: N pages not made again, left black".
std::string browser_renewal_fell_short(BrowserRenewalState& state, std::size_t pages, uint64_t now_ms);

// Every page of a process is made on one environment, so that all of them use the runtime version
// and the browser process that the first one got, also when the runtime was updated since.
// A new one is made only when there is none (none made yet, or its making failed), or when its
// browser process has ended: pages made on it would never show.
enum class EnvironmentUse { Make, Reuse, Renew };
EnvironmentUse environment_use(bool made, bool browser_ended);

// "page: browser process ID of the environment ended, making a new environment"
std::string environment_renewed_line(uint32_t ended_browser);
