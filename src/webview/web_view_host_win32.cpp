// The web view host layer: creates a WebView2 environment and controller in a window, waiting
// for the runtime's asynchronous steps while the thread's messages are dispatched, applies the
// page's settings and scripts and hands over the document.
#include "webview/web_view_host.h"

#include <atomic>
#include <mutex>

#include "common/debug_log.h"
#include "common/environment.h"
#include "common/wide.h"
#include "loader/webview2.h"
#include "webview/browser_end.h"
#include "webview/com_object_win32.h"
#include "webview/page_document.h"
#include "webview/page_events_win32.h"

namespace {

std::mutex browser_lock;
std::vector<BrowserProcess> browser_processes;  // guarded by browser_lock
std::atomic<bool> browsers_taken{false};         // the ending has the list

// A quit request that arrived while a page was being created: no further page is started.
bool quit_seen = false;

// How many web views and environments are being made (nested, as making dispatches). UI thread.
int makings = 0;

struct Making {
    Making() { ++makings; }
    ~Making() { --makings; }
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;
};

// The runtime reads this once, before the first paint: opaque black from the start, without
// the white flash that setting the colour only through the controller can leave.
void default_background_before_first_environment() {
    if (!environment_variable_exists(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR")) {
        SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"FF000000");
    }
}

// Dispatches the thread's messages until `done`; the runtime's callbacks come through them.
// A quit request ends the wait: it is posted again for the message loop, and false returned.
bool dispatch_until(const bool& done) {
    MSG message;
    while (!done) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            quit_seen = true;
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        if (got == -1) return false;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

template <class T>
void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Keeps a handle on the web view's browser process, so that its ID keeps naming it until the end
// (and no later process gets that ID). Returns the process ID (0 when the web view names none).
UINT32 remember_browser_process(ICoreWebView2* web_view) {
    UINT32 id = 0;
    if (FAILED(web_view->get_BrowserProcessId(&id)) || id == 0) return 0;
    const std::lock_guard<std::mutex> guard(browser_lock);
    for (const BrowserProcess& known : browser_processes) {
        if (known.id == id) return id;  // shared by several web views
    }
    const HANDLE handle = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (handle) browser_processes.push_back({id, handle});
    return id;
}

// ---- the end of a browser process while the run goes on ----
// A browser process that ends takes every web view it serves with it, whether it crashed or the
// runtime was updated: the pages would stay white or frozen. The runtime's process-failure event
// tells of it, but only to web views that still exist; a wait on the process tells too. Both reach
// the UI thread as a message to this layer's message-only window, where the end is acted on once.
// When the host ends the browser itself, the UI thread is in its leave sequence and never reads
// that message, or the ending has the list of browsers and the end is left to it.

struct EndedBrowser {
    DWORD id;
    HANDLE process = nullptr;  // the wait's: SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, held to the end
    HANDLE wait = nullptr;
};

struct BrowserEndNote {
    DWORD id;
    DWORD exit_code;
    Page* reporter;
};

constexpr UINT browser_ended_message = WM_APP + 40;  // to this layer's own window only: a waited process
constexpr UINT browser_end_told_message = WM_APP + 41;  // a BrowserEndNote, from an event
HWND browser_watch_window = nullptr;  // UI thread
std::vector<DWORD> watched_browsers;  // UI thread

LRESULT CALLBACK browser_watch_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == browser_ended_message) {
        const auto* ended = reinterpret_cast<const EndedBrowser*>(lparam);
        DWORD code = 0;
        if (!GetExitCodeProcess(ended->process, &code)) code = 0;
        // The record and its handles stay: the run may be ending.
        std::erase(watched_browsers, ended->id);
        page_browser_ended(ended->id, code, nullptr);
        return 0;
    }
    if (message == browser_end_told_message) {
        const auto* note = reinterpret_cast<const BrowserEndNote*>(lparam);
        const BrowserEndNote told = *note;
        delete note;
        page_browser_ended(told.id, told.exit_code, told.reporter);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool make_browser_watch_window() {
    if (browser_watch_window) return true;
    WNDCLASSW kind{};
    kind.lpfnWndProc = browser_watch_procedure;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"OrvessaNightBrowserWatch";
    RegisterClassW(&kind);
    browser_watch_window =
        CreateWindowExW(0, kind.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kind.hInstance, nullptr);
    return browser_watch_window != nullptr;
}

void CALLBACK browser_ended(void* context, BOOLEAN) {
    PostMessageW(browser_watch_window, browser_ended_message, 0, reinterpret_cast<LPARAM>(context));
}

void watch_browser_process(DWORD id) {
    if (id == 0) return;
    for (DWORD known : watched_browsers) {
        if (known == id) return;
    }
    if (!make_browser_watch_window()) return;
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return;
    auto* ended = new EndedBrowser{id, process};
    if (!RegisterWaitForSingleObject(&ended->wait, process, browser_ended, ended, INFINITE,
                                     WT_EXECUTEONLYONCE)) {
        CloseHandle(process);
        delete ended;
        return;
    }
    watched_browsers.push_back(id);
}

// The later settings interfaces hold only settings a page can do without (autofill, pinch zoom,
// swipe navigation): a runtime that lacks one still gets its page, with that setting left alone.
template <class Later>
bool apply_later_settings(ICoreWebView2Settings* settings, bool (*apply)(Later*)) {
    Later* later = nullptr;
    if (FAILED(settings->QueryInterface(Later::iid, reinterpret_cast<void**>(&later))) || !later) return true;
    const bool ok = apply(later);
    release(later);
    return ok;
}

bool apply_settings(ICoreWebView2* web_view) {
    ICoreWebView2Settings* settings = nullptr;
    if (FAILED(web_view->get_Settings(&settings)) || !settings) return false;
    const PageSettings& s = page_settings;
    const bool ok =
        SUCCEEDED(settings->put_IsScriptEnabled(s.script_enabled)) &&
        SUCCEEDED(settings->put_AreDevToolsEnabled(s.dev_tools_enabled)) &&
        SUCCEEDED(settings->put_IsZoomControlEnabled(s.zoom_control_enabled)) &&
        SUCCEEDED(settings->put_IsStatusBarEnabled(s.status_bar_enabled)) &&
        apply_later_settings<ICoreWebView2Settings4>(settings, [](ICoreWebView2Settings4* later) {
            return SUCCEEDED(later->put_IsGeneralAutofillEnabled(page_settings.general_autofill_enabled));
        }) &&
        apply_later_settings<ICoreWebView2Settings5>(settings, [](ICoreWebView2Settings5* later) {
            return SUCCEEDED(later->put_IsPinchZoomEnabled(page_settings.pinch_zoom_enabled));
        }) &&
        apply_later_settings<ICoreWebView2Settings6>(settings, [](ICoreWebView2Settings6* later) {
            return SUCCEEDED(later->put_IsSwipeNavigationEnabled(page_settings.swipe_navigation_enabled));
        });
    release(settings);
    return ok;
}

bool add_startup_script(ICoreWebView2* web_view, const std::string& script) {
    auto* added = new ScriptAdded();
    bool ok = SUCCEEDED(web_view->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), added));
    // Each script is registered before the next, so the runtime keeps their order.
    ok = ok && dispatch_until(added->done) && SUCCEEDED(added->error);
    added->Release();
    return ok;
}

// Sets up the controller's web view, shown or hidden; false on the first failing call.
bool set_up(Page& page, const PageSetup& setup, bool shown, UINT32& browser_id) {
    ICoreWebView2Controller2* controller2 = nullptr;
    if (FAILED(page.controller->QueryInterface(ICoreWebView2Controller2::iid, reinterpret_cast<void**>(&controller2))) ||
        !controller2) {
        return false;
    }
    const PageSettings& s = page_settings;
    const HRESULT colour = controller2->put_DefaultBackgroundColor(
        {s.background_alpha, s.background_red, s.background_green, s.background_blue});
    release(controller2);
    if (FAILED(colour)) return false;
    if (FAILED(page.controller->put_Bounds(RECT{0, 0, setup.width, setup.height}))) return false;
    if (FAILED(page.controller->get_CoreWebView2(&page.web_view)) || !page.web_view) return false;
    browser_id = remember_browser_process(page.web_view);
    if (!apply_settings(page.web_view)) return false;

    if (!add_startup_script(page.web_view, setup.startup_scripts.front())) return false;
    Page* const target = &page;
    auto* received = new WebMessageReceived(
        [target](ICoreWebView2* sender, const std::wstring& text) { on_page_message_of(target, sender, narrow(text)); });
    EventRegistrationToken token{};
    const HRESULT connected = page.web_view->add_WebMessageReceived(received, &token);
    received->Release();
    if (FAILED(connected)) return false;
    if (!watch_page_failures(page)) return false;
    for (std::size_t i = 1; i < setup.startup_scripts.size(); ++i) {
        if (!add_startup_script(page.web_view, setup.startup_scripts[i])) return false;
    }

    const std::wstring& document = page_document();
    if (document.empty() || FAILED(page.web_view->NavigateToString(document.c_str()))) return false;
    if (!shown) {
        // Made hidden (sight, or a page made again that must answer first); a failure here only
        // shows it early. The focus follows once it is shown.
        page.controller->put_IsVisible(FALSE);
        page.focus_owed = setup.move_focus;
        return true;
    }
    if (FAILED(page.controller->put_IsVisible(TRUE))) return false;
    if (setup.move_focus && FAILED(page.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC))) return false;
    page.focus_owed = false;
    return true;
}

ICoreWebView2Environment* create_environment(const std::wstring& folder) {
    default_background_before_first_environment();
    auto* options = new EnvironmentOptions(widen(page_browser_arguments));
    auto* completed = new EnvironmentCompleted();
    const HRESULT started = CreateCoreWebView2EnvironmentWithOptions(nullptr, folder.c_str(), options, completed);
    options->Release();
    ICoreWebView2Environment* environment = nullptr;
    if (SUCCEEDED(started) && dispatch_until(completed->done) && SUCCEEDED(completed->error)) {
        environment = completed->take();
    }
    completed->Release();
    return environment;
}

// ---- the process's one environment ----
// Each environment searches the runtime again: after an update mid-run a new one would get the
// newer version while the first one's browser still holds the user data folder, and its pages
// would never show. So the first page makes it, every later one reuses it.
struct RunEnvironment {
    ICoreWebView2Environment* environment = nullptr;
    UINT32 browser_id = 0;  // reported by its first page; 0 until then
};
RunEnvironment run_environment;  // UI thread
std::wstring run_folder;         // UI thread: the user data folder of the process's pages

bool browser_has_ended(UINT32 id) {
    if (id == 0) return false;
    const std::lock_guard<std::mutex> guard(browser_lock);
    for (const BrowserProcess& known : browser_processes) {
        DWORD code = 0;
        if (known.id == id) return GetExitCodeProcess(known.handle, &code) && code != STILL_ACTIVE;
    }
    return false;
}

bool making_environment = false;  // UI thread: its making dispatches messages

ICoreWebView2Environment* environment_for(const std::wstring& folder) {
    // A page asked for while the environment is being made would make a second one.
    if (making_environment) return nullptr;
    run_folder = folder;
    const bool made = run_environment.environment != nullptr;
    switch (environment_use(made, made && browser_has_ended(run_environment.browser_id))) {
        case EnvironmentUse::Reuse:
            return run_environment.environment;
        case EnvironmentUse::Renew:
            // The pages made on it hold references of their own.
            write_debug_line(environment_renewed_line(run_environment.browser_id));
            release(run_environment.environment);
            run_environment = {};
            break;
        case EnvironmentUse::Make:
            break;
    }
    // Once the ending has the list of browsers (or the loop is to end), a new one would outlive the run.
    if (browsers_taken || quit_seen) return nullptr;
    making_environment = true;
    {
        const Making making;
        run_environment.environment = create_environment(folder);  // kept for the rest of the process
    }
    making_environment = false;
    return run_environment.environment;
}

// The environment's browser is known from its first web view, also one whose set-up failed.
void note_environment_browser(ICoreWebView2Environment* environment, UINT32 browser_id) {
    if (environment == run_environment.environment && run_environment.browser_id == 0) {
        run_environment.browser_id = browser_id;
    }
}

ICoreWebView2Controller* create_controller(ICoreWebView2Environment* environment, HWND window) {
    auto* completed = new ControllerCompleted();
    ICoreWebView2Controller* controller = nullptr;
    if (SUCCEEDED(environment->CreateCoreWebView2Controller(window, completed)) && dispatch_until(completed->done) &&
        SUCCEEDED(completed->error)) {
        controller = completed->take();
    }
    completed->Release();
    return controller;
}

}  // namespace

Page* create_page(HWND window, const std::wstring& folder, const PageSetup& setup) {
    if (quit_seen) return nullptr;
    ICoreWebView2Environment* const environment = environment_for(folder);
    if (!environment) return nullptr;
    auto* page = new Page();
    page->window = window;
    page->setup = setup;
    use_environment(*page, environment);  // the page holds its own reference; the run keeps one too
    page->making = true;
    const bool made = make_web_view(*page, true);
    page->making = false;
    if (!made) {
        page_events_ended(*page);
        release(page->environment);
        delete page;
        return nullptr;
    }
    page_web_view_made(*page, false);
    return page;
}

bool make_web_view(Page& page, bool shown) {
    if (quit_seen || !page.environment) return false;
    const Making making;
    page.controller = create_controller(page.environment, page.window);
    if (!page.controller) return false;
    UINT32 browser_id = 0;
    const bool ready = set_up(page, page.setup, shown, browser_id);
    note_environment_browser(page.environment, browser_id);
    if (!ready) {
        // A half-made web view is closed rather than left in the window.
        close_web_view(page);
        return false;
    }
    page.browser_id = browser_id;
    watch_browser_process(browser_id);
    return true;
}

void close_web_view(Page& page) {
    SetAsideWebView set_aside = set_web_view_aside(page);
    close_set_aside(set_aside);
}

SetAsideWebView set_web_view_aside(Page& page) {
    SetAsideWebView set_aside{page.controller, page.web_view};
    page.controller = nullptr;
    page.web_view = nullptr;
    page.browser_id = 0;  // no web view of it uses a browser now
    page.focus_owed = false;
    return set_aside;
}

void close_set_aside(SetAsideWebView& set_aside) {
    if (set_aside.controller) set_aside.controller->Close();
    release(set_aside.web_view);
    release(set_aside.controller);
}

bool web_view_making() { return makings > 0; }

ICoreWebView2Environment* live_environment() {
    if (run_folder.empty() && !run_environment.environment) return nullptr;  // no page was ever asked for
    return environment_for(run_folder);
}

void forget_environment(ICoreWebView2Environment* dead) {
    if (!dead || dead != run_environment.environment) return;
    // The pages made on it hold references of their own until they are made again.
    release(run_environment.environment);
    run_environment = {};
}

void use_environment(Page& page, ICoreWebView2Environment* environment) {
    if (environment) environment->AddRef();
    release(page.environment);
    page.environment = environment;
}

void post_browser_end(DWORD id, DWORD exit_code, Page* reporter) {
    auto* note = new BrowserEndNote{id, exit_code, reporter};
    if (!make_browser_watch_window() ||
        !PostMessageW(browser_watch_window, browser_end_told_message, 0, reinterpret_cast<LPARAM>(note))) {
        delete note;
    }
}

bool browsers_taken_for_ending() { return browsers_taken.load(); }

std::vector<BrowserProcess> page_browser_processes() {
    // Taken for the ending: a browser that ends from now on is not made again, as a new one would
    // not be on this list.
    browsers_taken = true;
    const std::lock_guard<std::mutex> guard(browser_lock);
    return browser_processes;
}
