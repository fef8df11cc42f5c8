// Putting the night page into a screen window: the web view host layer over WebView2.
#include "webview/page_host.h"

#include <mutex>

#include "loader/runtime_search.h"
#include "loader/webview2.h"
#include "main/debug_log.h"
#include "main/wide.h"
#include "webview/com_object_win32.h"
#include "webview/gamma_capture.h"
#include "webview/page_document.h"
#include "webview/page_setup.h"

struct Page {
    HWND window;
    ICoreWebView2Controller* controller;
    ICoreWebView2* web_view;
};

namespace {

std::mutex browser_lock;
std::vector<BrowserProcess> browser_processes;  // guarded by browser_lock

// A quit request that arrived while a page was being created: no further page is started.
bool quit_seen = false;

bool variable_exists(const wchar_t* name) {
    SetLastError(ERROR_SUCCESS);
    if (GetEnvironmentVariableW(name, nullptr, 0) != 0) return true;
    return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

UINT window_dpi(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return get_dpi ? get_dpi(window) : 96;
}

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

}  // namespace

std::wstring user_data_folder() {
    std::u16string base;
    wchar_t buffer[32768];
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, std::size(buffer));
    if (length > 0 && length < std::size(buffer)) {
        base.assign(reinterpret_cast<const char16_t*>(buffer), length);
    } else if (length == 0 && GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
        base.clear();  // present but empty: used as it is
    } else {
        const DWORD temp = GetTempPathW(std::size(buffer), buffer);
        if (temp > 0 && temp < std::size(buffer)) base.assign(reinterpret_cast<const char16_t*>(buffer), temp);
    }
    const std::u16string folder = join_path(join_path(base, u"Orvessa"), u"Night");
    return std::wstring(reinterpret_cast<const wchar_t*>(folder.data()), folder.size());
}

Page* attach_page(HWND window, const std::wstring& folder, bool preview) {
    RECT client{};
    if (!GetClientRect(window, &client)) client = RECT{};
    const int32_t width = client.right - client.left;
    const int32_t height = client.bottom - client.top;
    const UINT dpi = window_dpi(window);

    std::optional<GammaRamp> ramp;
    if (const auto device = monitor_device_name(window)) ramp = read_gamma_ramp(*device);
    const PageSetup setup =
        compose_page_setup(width, height, dpi, preview, variable_exists(L"ORVESSA_NIGHT_DEBUG"), ramp);
    write_debug_line(setup.log_line);
    return create_page(window, folder, setup);
}

void run_page_script(Page* page, const std::wstring& script) {
    if (!page || !page->web_view) return;
    auto* ran = new ScriptRan();
    page->web_view->ExecuteScript(script.c_str(), ran);  // failure ignored
    ran->Release();
}

void on_page_message(std::string_view message) {
    const PageMessageAction action = classify_page_message(message);
    switch (action.kind) {
        case PageMessageAction::Exit:
            write_debug_line("page: exit");
            PostQuitMessage(0);
            break;
        case PageMessageAction::Log:
            write_debug_line(action.log_text);
            break;
        case PageMessageAction::Ignore:
            break;
    }
}

std::vector<BrowserProcess> page_browser_processes() {
    const std::lock_guard<std::mutex> guard(browser_lock);
    return browser_processes;
}
