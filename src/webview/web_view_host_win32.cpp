// The web view host layer: creates a WebView2 environment and controller in a window, waiting
// for the runtime's asynchronous steps while the thread's messages are dispatched, applies the
// page's settings and scripts and hands over the document.
#include "webview/web_view_host.h"

#include <mutex>

#include "common/wide.h"
#include "loader/webview2.h"
#include "webview/com_object_win32.h"
#include "webview/page_document.h"

namespace {

bool variable_exists(const wchar_t* name) {
    SetLastError(ERROR_SUCCESS);
    if (GetEnvironmentVariableW(name, nullptr, 0) != 0) return true;
    return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

std::mutex browser_lock;
std::vector<BrowserProcess> browser_processes;  // guarded by browser_lock

// A quit request that arrived while a page was being created: no further page is started.
bool quit_seen = false;

// The runtime reads this once, before the first paint: opaque black from the start, without
// the white flash that setting the colour only through the controller can leave.
void default_background_before_first_environment() {
    if (!variable_exists(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR")) {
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

// Keeps a handle on the web view's browser process, so that its ID keeps naming it until the end.
void remember_browser_process(ICoreWebView2* web_view) {
    UINT32 id = 0;
    if (FAILED(web_view->get_BrowserProcessId(&id)) || id == 0) return;
    const std::lock_guard<std::mutex> guard(browser_lock);
    for (const BrowserProcess& known : browser_processes) {
        if (known.id == id) return;  // shared by several web views
    }
    const HANDLE handle = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (handle) browser_processes.push_back({id, handle});
}

bool apply_settings(ICoreWebView2* web_view) {
    ICoreWebView2Settings* settings = nullptr;
    if (FAILED(web_view->get_Settings(&settings)) || !settings) return false;
    ICoreWebView2Settings6* settings6 = nullptr;
    const PageSettings& s = page_settings;
    const bool ok = SUCCEEDED(settings->put_IsScriptEnabled(s.script_enabled)) &&
                    SUCCEEDED(settings->put_AreDevToolsEnabled(s.dev_tools_enabled)) &&
                    SUCCEEDED(settings->put_IsZoomControlEnabled(s.zoom_control_enabled)) &&
                    SUCCEEDED(settings->put_IsStatusBarEnabled(s.status_bar_enabled)) &&
                    SUCCEEDED(settings->QueryInterface(ICoreWebView2Settings6::iid, reinterpret_cast<void**>(&settings6))) &&
                    settings6 && SUCCEEDED(settings6->put_IsGeneralAutofillEnabled(s.general_autofill_enabled)) &&
                    SUCCEEDED(settings6->put_IsPinchZoomEnabled(s.pinch_zoom_enabled)) &&
                    SUCCEEDED(settings6->put_IsSwipeNavigationEnabled(s.swipe_navigation_enabled));
    release(settings6);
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

// Sets up the controller's web view; false on the first failing call.
bool set_up(Page& page, const PageSetup& setup) {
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
    remember_browser_process(page.web_view);
    if (!apply_settings(page.web_view)) return false;

    if (!add_startup_script(page.web_view, setup.startup_scripts.front())) return false;
    auto* received = new WebMessageReceived([](const std::wstring& text) { on_page_message(narrow(text)); });
    EventRegistrationToken token{};
    const HRESULT connected = page.web_view->add_WebMessageReceived(received, &token);
    received->Release();
    if (FAILED(connected)) return false;
    for (std::size_t i = 1; i < setup.startup_scripts.size(); ++i) {
        if (!add_startup_script(page.web_view, setup.startup_scripts[i])) return false;
    }

    const std::wstring& document = page_document();
    if (document.empty() || FAILED(page.web_view->NavigateToString(document.c_str()))) return false;
    if (FAILED(page.controller->put_IsVisible(TRUE))) return false;
    if (setup.move_focus && FAILED(page.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC))) return false;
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
    ICoreWebView2Environment* environment = create_environment(folder);
    if (!environment) return nullptr;
    ICoreWebView2Controller* controller = create_controller(environment, window);
    release(environment);  // the controller keeps what it needs
    if (!controller) return nullptr;

    Page page{window, controller, nullptr};
    if (!set_up(page, setup)) {
        // A half-made web view is closed rather than left in the window.
        page.controller->Close();
        release(page.web_view);
        release(page.controller);
        return nullptr;
    }
    return new Page(page);
}


std::vector<BrowserProcess> page_browser_processes() {
    const std::lock_guard<std::mutex> guard(browser_lock);
    return browser_processes;
}
