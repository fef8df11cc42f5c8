// What a page does when the runtime reports one of its processes failed, when a page made to work
// again does not answer, and when its first frame comes or does not: the decisions and their log
// lines, without any window or web view.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "webview/recovery_budget.h"

// The runtime's process failure kinds, by their values.
namespace process_failure {
inline constexpr int32_t browser_exited = 0;
inline constexpr int32_t render_exited = 1;
inline constexpr int32_t render_unresponsive = 2;
inline constexpr int32_t frame_render_exited = 3;
inline constexpr int32_t utility_exited = 4;
inline constexpr int32_t sandbox_helper_exited = 5;
inline constexpr int32_t gpu_exited = 6;
inline constexpr int32_t plugin_exited = 7;
inline constexpr int32_t plugin_broker_exited = 8;
inline constexpr int32_t unknown_exited = 9;
}  // namespace process_failure

// The runtime reports a renderer unresponsive every few seconds while it stays so, also on a busy
// system: the page is reloaded on this many reports in a row, with no answer from it between.
inline constexpr unsigned unresponsive_reports_to_reload = 2;

// A page made to work again (reloaded, or a new web view) that has not answered this long is given
// a new web view once, and then left black.
inline constexpr uint64_t recovery_ready_limit_ms = 30000;

// How the page is being made to work again; hidden meanwhile.
enum class RecoveryAttempt {
    None,        // nothing under way
    Reload,      // its web view reloaded
    NewWebView,  // a new web view in its window (a new renderer)
};

// One page's record of its failures. Times are a monotonic millisecond clock.
struct PageFailureState {
    RecoveryBudget budget;  // reloads and new web views after its renderer failed
    RecoveryAttempt attempt = RecoveryAttempt::None;
    uint64_t attempt_at = 0;           // when the attempt under way began
    bool made_again = false;           // this recovery has made its one new web view
    bool black = false;                // left black: tried again at `retry_at`
    uint64_t retry_at = 0;
    unsigned unresponsive_reports = 0; // in a row, since the renderer last answered
    bool browser_gone = false;         // its browser went: the run makes it again on a new environment
};

enum class FailureAction {
    Reload,       // hide the web view at once, then reload it; shown once it answers
    Probe,        // a first unresponsive report: ask the renderer whether it answers
    Remake,       // close the web view and make a new one in the window; shown once it answers
    LeaveBlack,   // hide (and close) the web view; the window is tried again at `retry_at`
    BrowserGone,  // hide the web view: the run makes its pages again on a new environment
    Wait,         // something is already under way: nothing more
    Nothing,      // logged only
};

struct FailureDecision {
    FailureAction action;
    std::string log_line;  // "page: KIND, ACTION"; empty when nothing is written
};

// Decides what the page does about a failure of `kind` at `now_ms`, and updates `state` (a reload
// is counted here).
FailureDecision decide_process_failure(PageFailureState& state, int32_t kind, uint64_t now_ms);

// The renderer answered a script: unresponsive reports count from the start again.
void renderer_answered(PageFailureState& state);

// The page under recovery answered as the night page: it may be shown again.
void recovery_ready(PageFailureState& state);

// The recovery under way has had no answer by `now_ms`: Wait until its limit, then Remake once
// (its one new web view), then LeaveBlack.
FailureDecision check_recovery(PageFailureState& state, uint64_t now_ms);

// The recovery's step (a reload, a new web view) could not even be started: LeaveBlack.
void recovery_failed(PageFailureState& state, uint64_t now_ms);

// The time has come to try a page left black again: Remake within the budget, else LeaveBlack
// with a later `retry_at`; Nothing when it is not black (or not yet due).
FailureDecision retry_black_page(PageFailureState& state, uint64_t now_ms);

// Its browser went and the run makes it again on a new environment at `now_ms`: hidden until the
// new web view answers. Does not spend the page's budget (the run has its own).
void browser_renewal_started(PageFailureState& state, uint64_t now_ms);

// Its browser went (told by the host's wait on the process rather than the runtime's event), or
// the new web view of a renewal could not be made: it waits for the run's next new environment.
void browser_lost(PageFailureState& state);

// Whether the web view may be shown: not black, no recovery under way, its browser not gone.
bool failure_allows_showing(const PageFailureState& state);

// "render process exited", "gpu process exited", ... ("process failure kind N" for a value
// the runtime does not document).
std::string process_failure_kind_text(int32_t kind);

// ---- the first frame ----

// A page that has shown no frame this long after it was made is made once more.
inline constexpr uint64_t first_frame_wait_ms = 10000;

// One page's wait for its first frame. The wait counts only while the page is shown: a hidden
// web view draws nothing.
struct FirstFrameState {
    uint64_t made_at = 0;    // when the web view was made
    uint64_t due_at = 0;     // when the check falls due; 0 while none is due (hidden, or done)
    bool pending = false;    // a check is still to be made
    bool seen = false;       // the first frame came
    bool remade = false;     // the page was already made once more
};

// The web view was made (again) at `now_ms`; `shown` whether it is visible now.
void first_frame_watch_started(FirstFrameState& state, uint64_t now_ms, bool shown, bool remade);

// The page was shown or hidden at `now_ms`: a check not yet done waits for it to be shown.
void first_frame_shown(FirstFrameState& state, uint64_t now_ms, bool shown);

enum class FrameCheck {
    None,    // nothing due, or the frame came
    Remake,  // log the missing frame and make the page once more
    Report,  // log the missing frame only (it was made once more already)
};

// The check at `now_ms`; a due check is done once (the state then waits for nothing more).
FrameCheck check_first_frame(FirstFrameState& state, uint64_t now_ms);

// The page message "first-frame" at `now_ms`: the log line for the first one, empty for any later.
std::string first_frame_seen(FirstFrameState& state, uint64_t now_ms, std::string_view desktop);

// "page: no frame after 10 s on desktop NAME", the seconds being first_frame_wait_ms's.
std::string no_frame_line(std::string_view desktop);
