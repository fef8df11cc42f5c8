// What a page does when the runtime reports one of its processes failed, and when its first
// frame comes or does not: the decisions and their log lines, without any window or web view.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// A page reloads at most this often in any such span; the next failure leaves it black for good.
inline constexpr std::size_t reloads_per_span = 3;
inline constexpr uint64_t reload_span_ms = 10 * 60 * 1000;

// One page's record of its failures. Times are a monotonic millisecond clock.
struct PageFailureState {
    std::array<uint64_t, reloads_per_span> reloads{};  // the times of the last reloads, oldest first
    std::size_t reload_count = 0;                       // how many of `reloads` are used
    bool black = false;       // the budget was spent: hidden for the rest of the run
    bool reloading = false;   // hidden after a failure until the reloaded page is ready
};

enum class FailureAction {
    Reload,     // hide the web view at once, then reload it
    LeaveBlack, // hide the web view for the rest of the run
    EndRun,     // hide the web view and end the run (a full-screen page's browser went)
    Wait,       // a reload is already under way: nothing more
    Nothing,    // logged only
};

struct FailureDecision {
    FailureAction action;
    std::string log_line;  // "page: KIND, ACTION"
};

// Decides what the page does about a failure of `kind` at `now_ms`, and updates `state` (a reload
// is counted here). A preview never ends the run.
FailureDecision decide_process_failure(PageFailureState& state, int32_t kind, uint64_t now_ms, bool preview);

// The reloaded page is ready: it may be shown again.
void reload_done(PageFailureState& state);

// Whether the web view may be shown: not black and not waiting for a reload.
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

// "page: no frame after 10 s on desktop NAME"
std::string no_frame_line(std::string_view desktop);
