/*
 * Decides how a page recovers from failed processes and a missing first frame, leaving windows,
 * timers and web views to the caller. Each decision takes the state and the caller's clock
 * reading, updates the state, and returns an action, often with a log line. A failure starts an
 * attempt, which check_recovery watches until recovery_ready ends it or its time runs out; a page
 * left black starts over through retry_black_page. The first-frame functions keep a separate state
 * and share only the clock.
 */
#include "webview/page_failure.h"

namespace {

FailureDecision decided(FailureAction action, std::string line) { return {action, std::move(line)}; }

FailureDecision decided(FailureAction action, int32_t kind, const char* action_text) {
    return {action, "page: " + process_failure_kind_text(kind) + ", " + action_text};
}

// Whole seconds, the rest dropped: 2500 gives "2 s".
std::string seconds_text(uint64_t ms) { return std::to_string(ms / 1000) + " s"; }

// Ends the attempt without touching browser_gone. The caller sets its retry timer from retry_at,
// so that is worked out here each time.
void leave_black(PageFailureState& state, uint64_t now_ms) {
    state.black = true;
    state.attempt = RecoveryAttempt::None;
    state.made_again = false;
    state.unresponsive_reports = 0;
    state.retry_at = recovery_retry_at(state.budget, now_ms);
}

// Leaves made_again alone, because check_recovery sets it just before calling this.
void begin_attempt(PageFailureState& state, RecoveryAttempt attempt, uint64_t now_ms) {
    state.attempt = attempt;
    state.attempt_at = now_ms;
    state.black = false;
    state.unresponsive_reports = 0;
}

// A recovery from the start (a reload, or a new web view for a page left black) within the budget.
bool begin_recovery(PageFailureState& state, RecoveryAttempt attempt, uint64_t now_ms) {
    // The page's budget is asked here only. The second step in check_recovery skips it, so a
    // reload and the new web view that follows it take one recovery together.
    if (!take_recovery(state.budget, now_ms)) {
        leave_black(state, now_ms);
        return false;
    }
    begin_attempt(state, attempt, now_ms);
    state.made_again = false;
    return true;
}

FailureDecision reload_or_black(PageFailureState& state, int32_t kind, uint64_t now_ms) {
    if (begin_recovery(state, RecoveryAttempt::Reload, now_ms)) return decided(FailureAction::Reload, kind, "reloaded");
    return decided(FailureAction::LeaveBlack, kind, "left black");
}

const char* attempt_text(RecoveryAttempt attempt) {
    return attempt == RecoveryAttempt::Reload ? "reloaded page" : "new web view";
}

}  // namespace

FailureDecision decide_process_failure(PageFailureState& state, int32_t kind, uint64_t now_ms) {
    using namespace process_failure;
    switch (kind) {
        case browser_exited:
            // The web view cannot be used again: the run makes every page of that browser again.
            browser_lost(state);
            return decided(FailureAction::BrowserGone, "");
        case render_exited:
            // Unlike an unresponsive report, an exit during an attempt is not held back: it begins
            // another reload, which asks the budget again and clears made_again.
            if (state.black || state.browser_gone) return decided(FailureAction::Wait, kind, "left black");
            return reload_or_black(state, kind, now_ms);
        case render_unresponsive:
            if (state.black || state.browser_gone) return decided(FailureAction::Wait, kind, "left black");
            // Raised again while the page stays unresponsive: the recovery under way answers it.
            if (state.attempt != RecoveryAttempt::None) return decided(FailureAction::Wait, kind, "recovery under way");
            // Once may be a busy system: a reload would go to the same renderer. A second report
            // with no answer between is a hung page.
            if (++state.unresponsive_reports < unresponsive_reports_to_reload) {
                return decided(FailureAction::Probe, kind, "waiting for the next report");
            }
            return reload_or_black(state, kind, now_ms);
        default:
            // The runtime makes a GPU or helper process again on its own; the page goes on.
            return decided(FailureAction::Nothing, kind, "logged only");
    }
}

// Any answer breaks the run of reports, even one showing that the library is not there yet.
void renderer_answered(PageFailureState& state) { state.unresponsive_reports = 0; }

void recovery_ready(PageFailureState& state) {
    state.attempt = RecoveryAttempt::None;
    state.made_again = false;
    state.unresponsive_reports = 0;
}

// Polled while an attempt runs. With a limit of L, a reload at time t that never gets ready
// becomes a new web view at about t + L and is left black at about t + 2L.
FailureDecision check_recovery(PageFailureState& state, uint64_t now_ms) {
    if (state.attempt == RecoveryAttempt::None) return decided(FailureAction::Nothing, "");
    if (now_ms - state.attempt_at < recovery_ready_limit_ms) return decided(FailureAction::Wait, "");
    const std::string head =
        std::string("page: ") + attempt_text(state.attempt) + " not ready after " + seconds_text(recovery_ready_limit_ms);
    if (!state.made_again) {
        // A reload may go to the same hung renderer; a new web view gets a new one.
        state.made_again = true;
        // Restarts attempt_at, so the new web view gets the full limit rather than what the reload
        // left over.
        begin_attempt(state, RecoveryAttempt::NewWebView, now_ms);
        return decided(FailureAction::Remake, head + ", web view made again");
    }
    leave_black(state, now_ms);
    return decided(FailureAction::LeaveBlack, head + ", left black");
}

void recovery_failed(PageFailureState& state, uint64_t now_ms) { leave_black(state, now_ms); }

// Before retry_at nothing changes, and the caller sets its timer again. When the budget refuses,
// begin_recovery has already set a later retry_at.
FailureDecision retry_black_page(PageFailureState& state, uint64_t now_ms) {
    if (!state.black || state.browser_gone || now_ms < state.retry_at) return decided(FailureAction::Nothing, "");
    if (begin_recovery(state, RecoveryAttempt::NewWebView, now_ms)) {
        return decided(FailureAction::Remake, "page: window left black tried again, web view made again");
    }
    return decided(FailureAction::LeaveBlack, "page: window left black, tried again later");
}

// Must come before the web view is made: the open attempt keeps it hidden and makes the caller
// start the readiness checks. The page's own budget is not asked.
void browser_renewal_started(PageFailureState& state, uint64_t now_ms) {
    state.browser_gone = false;
    state.made_again = false;
    begin_attempt(state, RecoveryAttempt::NewWebView, now_ms);
}

// Sets no retry_at, since the page now waits for the renewal of its browser. May be called twice
// for one end, with the same result.
void browser_lost(PageFailureState& state) {
    state.browser_gone = true;
    state.attempt = RecoveryAttempt::None;
    state.made_again = false;
    state.unresponsive_reports = 0;
}

// An attempt of None is not enough by itself: leave_black and browser_lost set it too.
bool failure_allows_showing(const PageFailureState& state) {
    return !state.black && !state.browser_gone && state.attempt == RecoveryAttempt::None;
}

std::string process_failure_kind_text(int32_t kind) {
    using namespace process_failure;
    switch (kind) {
        case browser_exited: return "browser process exited";
        case render_exited: return "render process exited";
        case render_unresponsive: return "render process unresponsive";
        case frame_render_exited: return "frame render process exited";
        case utility_exited: return "utility process exited";
        case sandbox_helper_exited: return "sandbox helper process exited";
        case gpu_exited: return "gpu process exited";
        case plugin_exited: return "plugin process exited";
        case plugin_broker_exited: return "plugin broker process exited";
        case unknown_exited: return "unknown process exited";
        default: return "process failure kind " + std::to_string(kind);
    }
}

void first_frame_watch_started(FirstFrameState& state, uint64_t now_ms, bool shown, bool remade) {
    state.made_at = now_ms;
    state.seen = false;
    state.pending = true;
    // Stays set once true, so a web view made later for another reason still gets only a report,
    // not another remake.
    state.remade = state.remade || remade;
    state.due_at = shown ? now_ms + first_frame_wait_ms : 0;
}

void first_frame_shown(FirstFrameState& state, uint64_t now_ms, bool shown) {
    if (!state.pending || state.seen) return;
    // A hidden web view draws nothing: the wait starts again in full once it is shown.
    state.due_at = shown ? now_ms + first_frame_wait_ms : 0;
}

// Clearing pending makes each watch give at most one Report or Remake.
FrameCheck check_first_frame(FirstFrameState& state, uint64_t now_ms) {
    if (!state.pending || state.seen || state.due_at == 0 || now_ms < state.due_at) return FrameCheck::None;
    state.pending = false;
    state.due_at = 0;
    return state.remade ? FrameCheck::Report : FrameCheck::Remake;
}

// Also logs a frame that comes after the wait ran out, since only seen stops it. The time counts
// from the making, hidden time included: made at 1000, shown at 4000, frame at 4500 gives 3500 ms.
std::string first_frame_seen(FirstFrameState& state, uint64_t now_ms, std::string_view desktop) {
    if (state.seen) return {};
    state.seen = true;
    state.pending = false;
    state.due_at = 0;
    return "page: first frame in " + std::to_string(now_ms - state.made_at) + " ms on desktop " + std::string(desktop);
}

std::string no_frame_line(std::string_view desktop) {
    return "page: no frame after " + seconds_text(first_frame_wait_ms) + " on desktop " + std::string(desktop);
}
