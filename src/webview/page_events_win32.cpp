// A page's web view events. A render process that goes or hangs is hidden at once (the window
// shows black rather than the runtime's error page or a frozen frame) and reloaded within its
// budget; the reloaded page is shown once its library answers and nobody's sight forbids it. A
// page that shows no first frame 10 s after it was made is made once more from its environment.
#include "webview/page_events_win32.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "common/desktop_name.h"
#include "common/log_text.h"
#include "common/wide.h"
#include "loader/webview2.h"
#include "webview/com_object_win32.h"
#include "webview/page_failure.h"
#include "webview/web_view_host.h"

namespace {

static_assert(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED == process_failure::browser_exited);
static_assert(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED == process_failure::render_exited);
static_assert(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE == process_failure::render_unresponsive);
static_assert(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED == process_failure::gpu_exited);

// A reloaded page is ready once its library exists; the runtime's error page has none.
constexpr wchar_t ready_script[] = L"typeof window.OrvessaNight";
constexpr wchar_t ready_answer[] = L"\"object\"";
constexpr UINT ready_check_ms = 250;
constexpr uint64_t ready_limit_ms = 30000;
constexpr uint64_t ready_answer_ms = 2000;  // a check unanswered this long is asked again

enum class TimerKind { FirstFrame, Ready };
struct PageTimer {
    UINT_PTR id;
    Page* page;
    TimerKind kind;
};

std::vector<Page*> live_pages;  // UI thread only
std::vector<PageTimer> timers;  // UI thread only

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

void start_timer(Page& page, TimerKind kind, uint64_t after_ms) {
    stop_timer(page, kind);
    const UINT ms = static_cast<UINT>(std::clamp<uint64_t>(after_ms, USER_TIMER_MINIMUM, 0x7FFFFFFF));
    if (const UINT_PTR id = SetTimer(nullptr, 0, ms, timer_fired)) timers.push_back({id, &page, kind});
}

bool allowed_to_show(const Page& page) { return page.seen && failure_allows_showing(page.failures); }

// The first frame's wait follows what is shown: a hidden web view draws nothing.
void follow_shown(Page& page) {
    first_frame_shown(page.first_frame, now_ms(), allowed_to_show(page));
    if (page.first_frame.due_at) {
        start_timer(page, TimerKind::FirstFrame, page.first_frame.due_at - now_ms());
    } else {
        stop_timer(page, TimerKind::FirstFrame);
    }
}

HRESULT hide(Page& page) {
    if (!page.controller) return E_POINTER;
    return page.controller->put_IsVisible(FALSE);
}

void remake(Page& page) {
    stop_timer(page, TimerKind::Ready);
    close_web_view(page);
    page.making = true;
    const bool made = make_web_view(page);
    page.making = false;
    if (page.close_asked) {
        close_page(&page);
        return;
    }
    if (!made) return;  // the window stays black; input still ends the run
    if (!allowed_to_show(page)) hide(page);
    page_web_view_made(page, true);
}

void check_first_frame_now(Page& page) {
    switch (check_first_frame(page.first_frame, now_ms())) {
        case FrameCheck::None:
            if (page.first_frame.due_at) start_timer(page, TimerKind::FirstFrame, page.first_frame.due_at - now_ms());
            return;
        case FrameCheck::Report:
            write_debug_line(no_frame_line(own_desktop()));
            return;
        case FrameCheck::Remake:
            write_debug_line(no_frame_line(own_desktop()));
            remake(page);
            return;
    }
}

void ready_answered(Page* page, unsigned round, const std::wstring& answer) {
    if (!live(page) || round != page->reload_round) return;
    page->checking = false;
    if (answer != ready_answer || !page->failures.reloading) return;
    stop_timer(*page, TimerKind::Ready);
    reload_done(page->failures);
    if (allowed_to_show(*page) && page->controller) page->controller->put_IsVisible(TRUE);
    follow_shown(*page);
}

void check_ready_now(Page& page) {
    if (!page.failures.reloading || !page.web_view) return;
    if (now_ms() - page.reloaded_at >= ready_limit_ms) {
        page.failures.black = true;
        page.failures.reloading = false;
        write_debug_line("page: reloaded page not ready after 30 s, left black");
        return;
    }
    start_timer(page, TimerKind::Ready, ready_check_ms);
    // The last check has not answered yet (a busy or hung page): asked again after a while.
    if (page.checking && now_ms() - page.checked_at < ready_answer_ms) return;
    Page* const target = &page;
    const unsigned round = page.reload_round;
    auto* answered = new ScriptAnswered([target, round](const std::wstring& answer) { ready_answered(target, round, answer); });
    page.checked_at = now_ms();
    page.checking = SUCCEEDED(page.web_view->ExecuteScript(ready_script, answered));
    answered->Release();
}

void CALLBACK timer_fired(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    const auto found = std::find_if(timers.begin(), timers.end(), [id](const PageTimer& t) { return t.id == id; });
    if (found == timers.end()) return;
    const PageTimer timer = *found;
    timers.erase(found);
    if (!live(timer.page)) return;
    if (timer.kind == TimerKind::FirstFrame) {
        check_first_frame_now(*timer.page);
    } else {
        check_ready_now(*timer.page);
    }
}

void on_process_failed(Page& page, int32_t kind) {
    const bool preview = !page.setup.end_run_on_failure;
    FailureDecision decision = decide_process_failure(page.failures, kind, now_ms(), preview);
    switch (decision.action) {
        case FailureAction::Reload: {
            // Hidden first: the error page or the frozen frame is never shown.
            hide(page);
            ++page.reload_round;
            page.checking = false;
            page.reloaded_at = now_ms();
            const HRESULT reloaded = page.web_view->Reload();
            if (FAILED(reloaded)) {
                page.failures.black = true;
                page.failures.reloading = false;
                decision.log_line = "page: " + process_failure_kind_text(kind) + ", left black (reload failed " +
                                    hresult_text(uint32_t(reloaded)) + ")";
            } else {
                start_timer(page, TimerKind::Ready, ready_check_ms);
            }
            break;
        }
        case FailureAction::LeaveBlack:
            hide(page);
            stop_timer(page, TimerKind::Ready);
            break;
        case FailureAction::EndRun:
            hide(page);
            stop_timer(page, TimerKind::Ready);
            PostQuitMessage(0);
            break;
        case FailureAction::Wait:
        case FailureAction::Nothing:
            break;
    }
    follow_shown(page);
    write_debug_line(decision.log_line);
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
    live_pages.erase(std::remove(live_pages.begin(), live_pages.end(), &page), live_pages.end());
}

HRESULT show_page_as_allowed(Page& page) {
    if (!page.controller) return E_POINTER;
    follow_shown(page);
    if (!page.seen) return page.controller->put_IsVisible(FALSE);
    // A page waiting for its reload, or black for good, is not shown again by sight.
    if (!failure_allows_showing(page.failures)) return S_OK;
    return page.controller->put_IsVisible(TRUE);
}
