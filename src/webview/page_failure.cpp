/*
 * Decides what a page does after a process failure or a missing first frame, as plain state
 * changes with no window calls. A failure passes through decide_process_failure, which updates
 * PageFailureState and returns the action with its log line; failure_allows_showing then reads the
 * same state, and reload_done has to follow a reload before it allows showing again. The
 * first-frame functions share FirstFrameState: a watch is started, moved when the page is shown or
 * hidden, and ended by a due check or by the frame. The caller passes in the time, which must not
 * run backwards.
 */
#include "webview/page_failure.h"

namespace {

// Forgets the reloads that left the span before `now_ms`.
void drop_old_reloads(PageFailureState& state, uint64_t now_ms) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < state.reload_count; ++i) {
        // Compacts in place: `kept` never passes `i`, so no unread entry is overwritten and the
        // order stays oldest first. A reload exactly reload_span_ms old is dropped. The
        // subtraction is unsigned, so a `now_ms` before the stored time would wrap to a huge age
        // and drop the reload too.
        if (now_ms - state.reloads[i] < reload_span_ms) state.reloads[kept++] = state.reloads[i];
    }
    state.reload_count = kept;
}

FailureDecision decided(FailureAction action, int32_t kind, const char* action_text) {
    return {action, "page: " + process_failure_kind_text(kind) + ", " + action_text};
}

// A render process that went or hangs: reload within the budget, or black for good.
FailureDecision reload_or_black(PageFailureState& state, int32_t kind, uint64_t now_ms) {
    // Dropping comes first, so that only recent reloads count and the write below stays inside the
    // array. With reloads at 0, 60000 and 120000 ms, a failure at 180000 leaves the page black,
    // while one at 600000 finds the first reload expired and reloads again.
    drop_old_reloads(state, now_ms);
    if (state.reload_count < reloads_per_span) {
        state.reloads[state.reload_count++] = now_ms;
        state.reloading = true;
        return decided(FailureAction::Reload, kind, "reloaded");
    }
    state.black = true;
    state.reloading = false;
    return decided(FailureAction::LeaveBlack, kind, "left black");
}

}  // namespace

FailureDecision decide_process_failure(PageFailureState& state, int32_t kind, uint64_t now_ms, bool preview) {
    using namespace process_failure;
    switch (kind) {
        case browser_exited:
            // The web view cannot be used again: its browser is gone.
            state.black = true;
            state.reloading = false;
            if (preview) return decided(FailureAction::LeaveBlack, kind, "left black");
            return decided(FailureAction::EndRun, kind, "run ended");
        case render_exited:
            // Black is final: nothing here clears it, so a later failure of a black page spends no
            // reload.
            if (state.black) return decided(FailureAction::LeaveBlack, kind, "left black");
            // Unlike a hang, an exit during a reload is not waited out; it asks for another reload
            // and counts against the budget.
            return reload_or_black(state, kind, now_ms);
        case render_unresponsive:
            if (state.black) return decided(FailureAction::LeaveBlack, kind, "left black");
            // Raised again while the page stays unresponsive: the reload already asked for answers it.
            if (state.reloading) return decided(FailureAction::Wait, kind, "reload under way");
            return reload_or_black(state, kind, now_ms);
        default:
            // The runtime makes a GPU or helper process again on its own; the page goes on.
            return decided(FailureAction::Nothing, kind, "logged only");
    }
}

void reload_done(PageFailureState& state) { state.reloading = false; }

bool failure_allows_showing(const PageFailureState& state) { return !state.black && !state.reloading; }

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
    // Once set, this stays set, so a page is remade at most once for a missing frame.
    state.remade = state.remade || remade;
    state.due_at = shown ? now_ms + first_frame_wait_ms : 0;
}

void first_frame_shown(FirstFrameState& state, uint64_t now_ms, bool shown) {
    if (!state.pending || state.seen) return;
    // A hidden web view draws nothing: the wait starts again in full once it is shown.
    state.due_at = shown ? now_ms + first_frame_wait_ms : 0;
}

FrameCheck check_first_frame(FirstFrameState& state, uint64_t now_ms) {
    if (!state.pending || state.seen || state.due_at == 0 || now_ms < state.due_at) return FrameCheck::None;
    // Ends the check but leaves `seen` false, so a frame that comes late is still logged by
    // first_frame_seen.
    state.pending = false;
    state.due_at = 0;
    return state.remade ? FrameCheck::Report : FrameCheck::Remake;
}

std::string first_frame_seen(FirstFrameState& state, uint64_t now_ms, std::string_view desktop) {
    if (state.seen) return {};
    state.seen = true;
    state.pending = false;
    state.due_at = 0;
    // Counted from when the web view was made, hidden time included: made at 1000, shown at 4000
    // and drawn at 4500 gives 3500 ms.
    return "page: first frame in " + std::to_string(now_ms - state.made_at) + " ms on desktop " + std::string(desktop);
}

std::string no_frame_line(std::string_view desktop) {
    // The 10 s is fixed text and has to change together with first_frame_wait_ms.
    return "page: no frame after 10 s on desktop " + std::string(desktop);
}
