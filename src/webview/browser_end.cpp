/*
 * Decides what follows when a browser process ends and words the log lines; acting on the decision
 * is the caller's part. A renewal the budget refuses sets `waiting` and `retry_at` in the shared
 * state, and retry_browser_renewal does nothing before that time. A granted renewal clears
 * `waiting`; browser_renewal_fell_short sets it again when pages stayed black.
 */
#include "webview/browser_end.h"

#include <algorithm>

namespace {

std::string browser_text(uint32_t browser) { return "page: browser process " + std::to_string(browser); }

void wait_for_room(BrowserRenewalState& state, uint64_t now_ms) {
    state.waiting = true;
    state.retry_at = recovery_retry_at(state.budget, now_ms);
}

}  // namespace

BrowserEndDecision decide_browser_end(BrowserRenewalState& state, uint32_t browser, uint32_t exit_code,
                                      std::size_t pages_on_it, bool ending, uint64_t now_ms) {
    if (ending) return {BrowserEndAction::Ignore, {}};
    if (browser != 0) {
        if (std::find(state.acted_on.begin(), state.acted_on.end(), browser) != state.acted_on.end()) {
            return {BrowserEndAction::Ignore, {}};
        }
        // Noted before the pages are counted, so a second telling is ignored whatever the first
        // one led to.
        state.acted_on.push_back(browser);
    }
    // Comes before the budget is asked, so a browser without pages uses up no renewal.
    if (pages_on_it == 0) {
        return {BrowserEndAction::Unused,
                browser_text(browser) + " ended, exit code " + std::to_string(exit_code) + ", no page uses it"};
    }
    if (take_recovery(state.budget, now_ms)) {
        state.waiting = false;  // the renewal takes the pages left black before along
        return {BrowserEndAction::Renew, browser_text(browser) + " exited, pages made again on a new environment"};
    }
    wait_for_room(state, now_ms);
    return {BrowserEndAction::LeaveBlack, browser_text(browser) + " exited, left black"};
}

BrowserEndDecision retry_browser_renewal(BrowserRenewalState& state, bool ending, uint64_t now_ms) {
    if (ending || !state.waiting || now_ms < state.retry_at) return {BrowserEndAction::Ignore, {}};
    if (take_recovery(state.budget, now_ms)) {
        state.waiting = false;
        return {BrowserEndAction::Renew, "page: pages left black by their browser's end made again on a new environment"};
    }
    wait_for_room(state, now_ms);
    // The empty line keeps repeated tries out of the log.
    return {BrowserEndAction::LeaveBlack, {}};
}

std::string browser_renewal_fell_short(BrowserRenewalState& state, std::size_t pages, uint64_t now_ms) {
    // The renewal had cleared `waiting`; unless it is set again, retry_browser_renewal would
    // ignore these pages.
    wait_for_room(state, now_ms);
    return "page: " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + " not made again, left black";
}

EnvironmentUse environment_use(bool made, bool browser_ended) {
    if (!made) return EnvironmentUse::Make;
    return browser_ended ? EnvironmentUse::Renew : EnvironmentUse::Reuse;
}

std::string environment_renewed_line(uint32_t ended_browser) {
    return browser_text(ended_browser) + " of the environment ended, making a new environment";
}
