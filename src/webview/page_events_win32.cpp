// A page's web view events. A render process that goes, or hangs for two reports in a row, is
// hidden at once (the window shows black rather than the runtime's error page or a frozen frame)
// and reloaded within its budget; a page made to work again is shown once its library answers and
// nobody's sight forbids it, or else given a new web view once and then left black, to be tried
// again when its budget has room. A browser that ends has its pages made again on a new
// environment, within the run's budget. A page that shows no first frame 10 s after it was shown
// is made once more from its environment.
#include "webview/page_events_win32.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "common/desktop_name.h"
#include "common/log_text.h"
#include "common/wide.h"
#include "loader/webview2.h"
#include "webview/browser_end.h"
#include "webview/com_object_win32.h"
#include "webview/page_failure.h"
#include "webview/web_view_host.h"

namespace {

static_assert(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED == process_failure::browser_exited);
static_assert(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED == process_failure::render_exited);
static_assert(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE == process_failure::render_unresponsive);
static_assert(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED == process_failure::gpu_exited);

// A page made to work again is ready once its library exists; the runtime's error page has none.
// Any answer at all shows that the renderer answers.
constexpr wchar_t ready_script[] = L"typeof window.OrvessaNight";
constexpr wchar_t ready_answer[] = L"\"object\"";
constexpr UINT ready_check_ms = 250;
constexpr uint64_t check_answer_ms = 2000;  // a question unanswered this long is asked again
// What would make a web view while another is being made (the thread dispatches meanwhile)
// waits this long and looks again.
constexpr UINT busy_again_ms = 250;

enum class TimerKind { FirstFrame, Ready, Retry };
struct PageTimer {
    UINT_PTR id;
    Page* page;
    TimerKind kind;
};

std::vector<Page*> live_pages;  // UI thread only
std::vector<PageTimer> timers;  // UI thread only

// The run's browser renewals. UI thread only.
struct BrowserEnd {
    DWORD id;
    DWORD exit_code;
    Page* reporter;
};
BrowserRenewalState renewals;
std::vector<BrowserEnd> ends_to_act_on;  // told while a web view was being made
UINT_PTR renewal_timer = 0;

uint64_t now_ms() { return GetTickCount64(); }

bool live(const Page* page) { return std::find(live_pages.begin(), live_pages.end(), page) != live_pages.end(); }

// Whether two interface pointers name one object: by COM's rule, their IUnknown pointers agree.
bool same_object(ICoreWebView2* a, ICoreWebView2* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    IUnknown* ua = nullptr;
    IUnknown* ub = nullptr;
    const bool same = SUCCEEDED(a->QueryInterface(orv_iid_iunknown, reinterpret_cast<void**>(&ua))) &&
                      SUCCEEDED(b->QueryInterface(orv_iid_iunknown, reinterpret_cast<void**>(&ub))) && ua == ub;
    if (ua) ua->Release();
    if (ub) ub->Release();
    return same;
}

// The page's event, from its current web view (not one closed for a remake).
bool current(const Page* page, ICoreWebView2* sender) {
    return live(page) && page->web_view && same_object(sender, page->web_view);
}

// The UI thread's desktop, read once: the pages never move to another.
const std::string& own_desktop() {
    static const std::string name = desktop_name(GetThreadDesktop(GetCurrentThreadId())).value_or("?");
    return name;
}

void stop_timer(Page& page, TimerKind kind) {
    for (auto t = timers.begin(); t != timers.end(); ++t) {
        if (t->page == &page && t->kind == kind) {
            KillTimer(nullptr, t->id);
            timers.erase(t);
            return;
        }
    }
}

void CALLBACK timer_fired(HWND, UINT, UINT_PTR id, DWORD);

UINT timer_ms(uint64_t after_ms) { return static_cast<UINT>(std::clamp<uint64_t>(after_ms, USER_TIMER_MINIMUM, 0x7FFFFFFF)); }

void start_timer(Page& page, TimerKind kind, uint64_t after_ms) {
    stop_timer(page, kind);
    if (const UINT_PTR id = SetTimer(nullptr, 0, timer_ms(after_ms), timer_fired)) timers.push_back({id, &page, kind});
}

uint64_t ms_until(uint64_t at) {
    const uint64_t now = now_ms();
    return at > now ? at - now : 0;
}

bool allowed_to_show(const Page& page) { return page.seen && failure_allows_showing(page.failures); }

// The first frame's wait follows what is shown: a hidden web view draws nothing.
void follow_shown(Page& page) {
    first_frame_shown(page.first_frame, now_ms(), allowed_to_show(page));
    if (page.first_frame.due_at) {
        start_timer(page, TimerKind::FirstFrame, ms_until(page.first_frame.due_at));
    } else {
        stop_timer(page, TimerKind::FirstFrame);
    }
}

HRESULT hide(Page& page) {
    if (!page.controller) return S_OK;  // no web view: the window shows black
    return page.controller->put_IsVisible(FALSE);
}

HRESULT show(Page& page) {
    if (!page.controller) return S_OK;
    const HRESULT shown = page.controller->put_IsVisible(TRUE);
    if (SUCCEEDED(shown) && page.focus_owed) {
        page.focus_owed = false;
        page.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);  // failure ignored: input still ends the run
    }
    return shown;
}

void renderer_answer(Page* page, unsigned round, const std::wstring& answer);

// Asks the renderer whether it answers, and whether the night page is there.
void ask_renderer(Page& page) {
    if (!page.web_view) return;
    Page* const target = &page;
    const unsigned round = page.check_round;
    auto* answered = new ScriptAnswered([target, round](const std::wstring& answer) { renderer_answer(target, round, answer); });
    page.checked_at = now_ms();
    page.checking = SUCCEEDED(page.web_view->ExecuteScript(ready_script, answered));
    answered->Release();
}

// A recovery's attempt began (a reload, or a new web view): its readiness is looked at from now.
void start_recovery_checks(Page& page) {
    ++page.check_round;  // an answer from before belongs to another document
    page.checking = false;
    start_timer(page, TimerKind::Ready, ready_check_ms);
}

void leave_page_black(Page& page) {
    hide(page);
    stop_timer(page, TimerKind::Ready);
    if (page.failures.black) start_timer(page, TimerKind::Retry, ms_until(page.failures.retry_at));
}

enum class Made { Yes, No, PageClosed };

// Makes a new web view in the page's window on the run's environment, and then closes the one it
// had (the runtime shuts a browser down once its last web view is closed): hidden while it may not
// be shown, and asked for readiness while a recovery is under way.
Made make_again(Page& page, bool for_missing_frame) {
    stop_timer(page, TimerKind::Ready);
    stop_timer(page, TimerKind::Retry);
    SetAsideWebView old = set_web_view_aside(page);
    page.making = true;
    page.setup = page_setup_now(page.window, page.setup.preview);
    ICoreWebView2Environment* const environment = live_environment();
    use_environment(page, environment ? environment : page.environment);
    const bool made = make_web_view(page, allowed_to_show(page));
    page.making = false;
    close_set_aside(old);
    if (page.close_asked) {
        close_page(&page);
        return Made::PageClosed;
    }
    if (!made) return Made::No;  // the window stays black; input still ends the run
    page_web_view_made(page, for_missing_frame);
    if (page.failures.attempt != RecoveryAttempt::None) start_recovery_checks(page);
    return Made::Yes;
}

// A page-level step that makes a new web view; one that cannot be made leaves the window black.
void remake_or_black(Page& page) {
    if (make_again(page, false) != Made::No) return;
    recovery_failed(page.failures, now_ms());
    write_debug_line("page: web view not made again, left black");
    leave_page_black(page);
}

void check_first_frame_now(Page& page) {
    switch (check_first_frame(page.first_frame, now_ms())) {
        case FrameCheck::None:
            if (page.first_frame.due_at) start_timer(page, TimerKind::FirstFrame, ms_until(page.first_frame.due_at));
            return;
        case FrameCheck::Report:
            write_debug_line(no_frame_line(own_desktop()));
            return;
        case FrameCheck::Remake:
            write_debug_line(no_frame_line(own_desktop()));
            if (make_again(page, true) == Made::No) {
                recovery_failed(page.failures, now_ms());
                leave_page_black(page);
            }
            return;
    }
}

void renderer_answer(Page* page, unsigned round, const std::wstring& answer) {
    if (!live(page) || round != page->check_round) return;
    page->checking = false;
    if (answer.empty()) return;  // the question failed: no sign of the renderer
    renderer_answered(page->failures);
    if (page->failures.attempt == RecoveryAttempt::None || answer != ready_answer) return;
    stop_timer(*page, TimerKind::Ready);
    recovery_ready(page->failures);
    if (allowed_to_show(*page)) show(*page);
    follow_shown(*page);
}

// A decision to make the page again or to leave it black, logged and carried out; false for any
// other decision.
bool remake_or_leave_black(Page& page, const FailureDecision& decision) {
    if (decision.action != FailureAction::Remake && decision.action != FailureAction::LeaveBlack) return false;
    write_debug_line(decision.log_line);
    if (decision.action == FailureAction::Remake) {
        remake_or_black(page);
    } else {
        leave_page_black(page);
    }
    return true;
}

void check_ready_now(Page& page) {
    const FailureDecision decision = check_recovery(page.failures, now_ms());
    if (decision.action == FailureAction::Wait) {
        start_timer(page, TimerKind::Ready, ready_check_ms);
        // The last question has not been answered (a busy or hung page): asked again after a while.
        if (page.checking && now_ms() - page.checked_at < check_answer_ms) return;
        ask_renderer(page);
        return;
    }
    remake_or_leave_black(page, decision);
}

void retry_now(Page& page) {
    const FailureDecision decision = retry_black_page(page.failures, now_ms());
    if (remake_or_leave_black(page, decision)) return;
    // Early (a timer's rounding): looked at again when due.
    if (page.failures.black && !page.failures.browser_gone) leave_page_black(page);
}

void CALLBACK timer_fired(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    const auto found = std::find_if(timers.begin(), timers.end(), [id](const PageTimer& t) { return t.id == id; });
    if (found == timers.end()) return;
    const PageTimer timer = *found;
    timers.erase(found);
    if (!live(timer.page)) return;
    Page& page = *timer.page;
    // Each of these may make a web view: not within the making of another.
    if (web_view_making() || page.making) {
        start_timer(page, timer.kind, busy_again_ms);
        return;
    }
    switch (timer.kind) {
        case TimerKind::FirstFrame: check_first_frame_now(page); return;
        case TimerKind::Ready: check_ready_now(page); return;
        case TimerKind::Retry: retry_now(page); return;
    }
}

// ---- the end of a browser ----

void act_on_browser_ends();

void CALLBACK renewal_timer_fired(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (id == renewal_timer) renewal_timer = 0;
    act_on_browser_ends();
}

void start_renewal_timer(uint64_t after_ms) {
    if (renewal_timer) KillTimer(nullptr, renewal_timer);
    renewal_timer = SetTimer(nullptr, 0, timer_ms(after_ms), renewal_timer_fired);
}

std::vector<Page*> pages_waiting_for_a_browser() {
    std::vector<Page*> pages;
    for (Page* page : live_pages) {
        if (page->failures.browser_gone && !page->making) pages.push_back(page);
    }
    return pages;
}

// Makes `pages` again on a new environment (the one their browser served is dropped), each hidden
// until its new web view answers.
void make_pages_again(const std::vector<Page*>& pages) {
    for (Page* page : pages) {
        if (live(page)) forget_environment(page->environment);
    }
    std::size_t fell_short = 0;
    for (Page* page : pages) {
        if (!live(page)) continue;  // closed meanwhile: its monitor went
        browser_renewal_started(page->failures, now_ms());
        if (make_again(*page, false) != Made::No) continue;
        browser_lost(page->failures);
        ++fell_short;
    }
    if (fell_short == 0) return;
    write_debug_line(browser_renewal_fell_short(renewals, fell_short, now_ms()));
    start_renewal_timer(ms_until(renewals.retry_at));
}

void act_on_browser_end(const BrowserEnd& end) {
    std::vector<Page*> on_it;
    for (Page* page : live_pages) {
        if (end.id != 0 ? page->browser_id == end.id : page == end.reporter) on_it.push_back(page);
    }
    const BrowserEndDecision decision =
        decide_browser_end(renewals, end.id, end.exit_code, on_it.size(), browsers_taken_for_ending(), now_ms());
    if (!decision.log_line.empty()) write_debug_line(decision.log_line);
    if (decision.action == BrowserEndAction::Ignore || decision.action == BrowserEndAction::Unused) return;
    for (Page* page : on_it) {
        if (!page->failures.browser_gone) hide(*page);  // the runtime's event hid it already
        stop_timer(*page, TimerKind::Ready);
        stop_timer(*page, TimerKind::Retry);
        browser_lost(page->failures);
        follow_shown(*page);
    }
    if (decision.action == BrowserEndAction::LeaveBlack) {
        // Their web views cannot be used again; the windows show black without them.
        for (Page* page : on_it) close_web_view(*page);
        start_renewal_timer(ms_until(renewals.retry_at));
        return;
    }
    // Those left black by an earlier end come along.
    make_pages_again(pages_waiting_for_a_browser());
}

void act_on_browser_ends() {
    // A browser end told while a web view is being made waits for it.
    if (web_view_making()) {
        start_renewal_timer(busy_again_ms);
        return;
    }
    while (!ends_to_act_on.empty()) {
        const BrowserEnd end = ends_to_act_on.front();
        ends_to_act_on.erase(ends_to_act_on.begin());
        act_on_browser_end(end);
    }
    const BrowserEndDecision retry = retry_browser_renewal(renewals, browsers_taken_for_ending(), now_ms());
    if (!retry.log_line.empty()) write_debug_line(retry.log_line);
    if (retry.action == BrowserEndAction::Renew) {
        make_pages_again(pages_waiting_for_a_browser());
    } else if (renewals.waiting && !renewal_timer) {
        start_renewal_timer(ms_until(renewals.retry_at));
    }
}

void on_process_failed(Page& page, int32_t kind) {
    const FailureDecision decision = decide_process_failure(page.failures, kind, now_ms());
    if (!decision.log_line.empty()) write_debug_line(decision.log_line);
    switch (decision.action) {
        case FailureAction::Reload: {
            // Hidden first: the error page or the frozen frame is never shown.
            hide(page);
            stop_timer(page, TimerKind::Retry);
            start_recovery_checks(page);
            const HRESULT reloaded = page.web_view->Reload();
            if (FAILED(reloaded)) {
                recovery_failed(page.failures, now_ms());
                write_debug_line("page: reload failed " + hresult_text(uint32_t(reloaded)) + ", left black");
                leave_page_black(page);
            }
            break;
        }
        case FailureAction::Probe:
            ask_renderer(page);
            break;
        case FailureAction::LeaveBlack:
            leave_page_black(page);
            break;
        case FailureAction::BrowserGone:
            hide(page);
            stop_timer(page, TimerKind::Ready);
            stop_timer(page, TimerKind::Retry);
            // Not here: a runtime event handler must not wait for web views being made.
            post_browser_end(page.browser_id, 0, &page);
            break;
        default:
            break;
    }
    follow_shown(page);
}

}  // namespace

bool watch_page_failures(Page& page) {
    if (!live(&page)) live_pages.push_back(&page);
    Page* const target = &page;
    auto* failed = new ProcessFailed([target](ICoreWebView2* sender, int32_t kind) {
        if (current(target, sender)) on_process_failed(*target, kind);
    });
    EventRegistrationToken token{};
    const HRESULT registered = page.web_view->add_ProcessFailed(failed, &token);
    failed->Release();
    return SUCCEEDED(registered);
}

void on_page_message_of(Page* page, ICoreWebView2* sender, std::string_view message) {
    if (classify_page_message(message).kind != PageMessageAction::FirstFrame) {
        on_page_message(message);
        return;
    }
    if (!current(page, sender)) return;
    const std::string line = first_frame_seen(page->first_frame, now_ms(), own_desktop());
    stop_timer(*page, TimerKind::FirstFrame);
    if (!line.empty()) write_debug_line(line);
}

void page_web_view_made(Page& page, bool remade) {
    if (!live(&page)) live_pages.push_back(&page);
    first_frame_watch_started(page.first_frame, now_ms(), allowed_to_show(page), remade);
    follow_shown(page);
}

void page_events_ended(Page& page) {
    stop_timer(page, TimerKind::FirstFrame);
    stop_timer(page, TimerKind::Ready);
    stop_timer(page, TimerKind::Retry);
    live_pages.erase(std::remove(live_pages.begin(), live_pages.end(), &page), live_pages.end());
    for (BrowserEnd& end : ends_to_act_on) {
        if (end.reporter == &page) end.reporter = nullptr;
    }
}

HRESULT show_page_as_allowed(Page& page) {
    follow_shown(page);
    if (!page.controller) return S_OK;  // no web view (being made, or left black): the window shows black
    if (!page.seen) return page.controller->put_IsVisible(FALSE);
    // A page waiting for its recovery, or left black, is not shown again by sight.
    if (!failure_allows_showing(page.failures)) return S_OK;
    return show(page);
}

void page_browser_ended(DWORD id, DWORD exit_code, Page* reporter) {
    ends_to_act_on.push_back({id, exit_code, live(reporter) ? reporter : nullptr});
    act_on_browser_ends();
}
