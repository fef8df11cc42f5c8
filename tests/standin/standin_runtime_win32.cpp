// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for tests only. Its export
// creates environment, controller, web view and settings objects that record every call the host
// makes, with its arguments, as JSON lines in the file named by ORVESSA_STANDIN_LOG. Like the
// runtime it answers asynchronously through the calling thread's message queue, creates a child
// window in the parent, starts a process standing in for the browser, and delivers the page
// messages listed in ORVESSA_STANDIN_MESSAGES (separated by '|') through the registered handler.
//
// Like the runtime, it gives every environment that uses the same user data folder the same
// browser process while that process runs, also across processes (those that load this copy of
// the DLL). When an environment's browser process ends, the environment records
// "browser_exited", its web views turn white and are told (ProcessFailed), as the runtime's are.
//
//   ORVESSA_STANDIN_LOG            record file
//   ORVESSA_STANDIN_MESSAGES       messages for the first web view of the process
//   ORVESSA_STANDIN_MESSAGE_DELAY  milliseconds after the document before the first message (1500)
//   ORVESSA_STANDIN_BROWSER        the browser stand-in's executable (default: beside this DLL;
//                                  "none": no browser process, reported as ID 0)
//   ORVESSA_STANDIN_TOKEN          an argument for the browser stand-in, to find it from outside
//   ORVESSA_STANDIN_DETACHED       "1": the browser stand-in is started outside the host's tree
//   ORVESSA_STANDIN_BROWSER_SECONDS  how long the browser stand-in lives (60)
//   ORVESSA_STANDIN_FAIL           "environment" or "controller": that creation fails (the
//                                  environment's call fails, the controller's completion reports
//                                  E_FAIL); "environment-completion": the environment's completion
//                                  reports E_FAIL; "controller-call": the controller's call fails
//   ORVESSA_STANDIN_SILENT         "environment" or "controller": that creation is accepted and
//                                  never completes
//   ORVESSA_STANDIN_ENVIRONMENT_DELAY  milliseconds before an environment is reported (0)
//   ORVESSA_STANDIN_MESSAGE_EVERY  milliseconds: the messages are delivered again and again, in
//                                  rounds this far apart
//   ORVESSA_STANDIN_SETTINGS       1 to 6: the settings object answers ICoreWebView2Settings up
//                                  to ICoreWebView2SettingsN only, as an older runtime would (6)
//   ORVESSA_STANDIN_BROWSER_CRASH  milliseconds after the first document of a web view on an
//                                  environment: that environment's browser stand-in is ended with
//                                  exit code 0xC0000005, as by a crash, and "browser_crashed"
//                                  recorded (its end then as above); for the process's first
//                                  environment, or its first ORVESSA_STANDIN_BROWSER_CRASHES (1)
//   ORVESSA_STANDIN_BROWSER_EXIT_EVENT  "0": a browser's end raises no ProcessFailed (by default each
//                                  open web view on it raises BROWSER_PROCESS_EXITED, recorded as
//                                  "process_failed", as the runtime's do, when the stand-in sees
//                                  the end); "first": a crash of the switch above raises it on each
//                                  of them and then ends the browser and waits for its end, so that
//                                  the host hears of it from the event before its own wait
//   ORVESSA_STANDIN_REPORT         "1": every web view given the page bridge and then the debug
//                                  report script posts, 1500 ms after its document, the report
//                                  that script makes a page post ("log:" + JSON of its sizes and
//                                  ramp), as a page would; and every web view given the bridge
//                                  posts, 100 ms after its document, the renderer line a page
//                                  reports at its start where the only WebGL is Windows' own
//                                  software rasteriser
//   ORVESSA_STANDIN_HIDE_FAILS     "1": put_IsVisible(FALSE) is recorded and fails with E_FAIL
//   ORVESSA_STANDIN_EXIT_ON_LAST_CLOSE  "1": as the runtime does, a browser process ends (exit code
//                                  0) once the last web view of this process on it is closed, and
//                                  "browser_closed" is recorded
//   ORVESSA_STANDIN_FAIL_CONTROLLERS  web view numbers separated by ',': the controllers asked for
//                                  under those numbers report E_FAIL
//   ORVESSA_STANDIN_PROCESS_FAILED  "ms:kind;ms:kind...": the process's first web view raises
//                                  ProcessFailed with each kind (a number or the kind's name, as
//                                  RENDER_PROCESS_EXITED) that many ms after its first document,
//                                  recorded as "process_failed". As the runtime's: after
//                                  RENDER_PROCESS_EXITED the view shows an error page (grey) until
//                                  Reload; after RENDER_PROCESS_UNRESPONSIVE it answers no script
//                                  until Reload. BROWSER_PROCESS_EXITED is not raised as such: the
//                                  browser stand-in is ended (exit code 1, "browser_crashed"), and
//                                  its end tells every web view on it. The stand-in's own kind
//                                  RESPONSIVE makes a hung view answer again (its waiting scripts
//                                  are answered, "responsive" recorded), as a busy system's does
//   ORVESSA_STANDIN_UNRESPONSIVE_EVERY  milliseconds: a hung view raises RENDER_PROCESS_UNRESPONSIVE
//                                  again this often until it answers, as the runtime does
//   ORVESSA_STANDIN_RELOAD_HANGS   "1": a Reload of a hung view goes to the same hung renderer: the
//                                  view stays hung (only a new web view answers)
//   ORVESSA_STANDIN_FIRST_FRAME    milliseconds after each document (NavigateToString or Reload)
//                                  before the page has loaded and, once its view is shown, posts
//                                  "first-frame" (recorded as "first_frame"), as the night page
//                                  does after its first drawn frame (300); "none": the document
//                                  loads but no frame is ever drawn
//
// Records carry the web view's number ("view", one per controller asked for, from 1); those of an
// environment carry the environment's number, and the controller's record names it. A controller
// asked of an environment whose browser process has gone fails.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loader/webview2.h"

namespace {

// The host's start-up scripts that a page's debug report depends on, as a page would run them.
const std::wstring page_bridge_script =
    L"Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s => "
    L"window.chrome.webview.postMessage(s) }) });";
const std::wstring page_report_script =
    L"addEventListener('load', function () { setTimeout(function () { window.ipc.postMessage('log:' + "
    L"JSON.stringify({ w: innerWidth, h: innerHeight, dpr: devicePixelRatio, sw: screen.width, sh: screen.height, "
    L"ramp: !!window.orvessaRamp, g20: window.orvessaRamp ? window.orvessaRamp.g.slice(18, 24) : null })); }, 1500); "
    L"});";

// What a page's night runner reports at its start on a machine without a GPU driver.
const std::wstring page_renderer_line =
    L"log:renderer 2d: software rasteriser by name; gpu ANGLE (Microsoft, Microsoft Basic Render Driver "
    L"Direct3D11 vs_5_0 ps_5_0, D3D11)";

HMODULE self_module = nullptr;
std::mutex record_lock;

std::wstring variable(const wchar_t* name, const wchar_t* fallback = L"") {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    if (length == 0 || length >= 32768) return fallback;
    return std::wstring(buffer, length);
}

std::string json_text(const wchar_t* text) {
    if (!text) return "null";
    std::string out = "\"";
    for (const wchar_t* p = text; *p; ++p) {
        unsigned c = static_cast<unsigned short>(*p);
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned short>(p[1]) - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        char escape[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out + "\"";
}

std::string json_text(const std::wstring& text) { return json_text(text.c_str()); }

// One line: {"view":N,"call":"...","value":...}
void record(int view, const char* call, const std::string& value = "null") {
    const std::wstring path = variable(L"ORVESSA_STANDIN_LOG");
    if (path.empty()) return;
    const std::string line =
        "{\"view\":" + std::to_string(view) + ",\"call\":\"" + call + "\",\"value\":" + value + "}\n";
    const std::lock_guard<std::mutex> guard(record_lock);
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

std::string flag(BOOL value) { return value ? "true" : "false"; }

// ---- the thread's hidden window: everything the runtime calls back goes through it ----------

constexpr UINT run_callback = WM_APP + 77;
HWND hidden_window = nullptr;

LRESULT CALLBACK hidden_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_callback) {
        auto* callback = reinterpret_cast<std::function<void()>*>(lparam);
        (*callback)();
        delete callback;
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void make_hidden_window() {
    if (hidden_window) return;
    WNDCLASSW kind{};
    kind.lpfnWndProc = hidden_procedure;
    kind.hInstance = self_module;
    kind.lpszClassName = L"OrvessaStandinRuntime";
    RegisterClassW(&kind);
    hidden_window = CreateWindowExW(0, kind.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self_module, nullptr);
}

// Runs `callback` later on the UI thread, after `delay_ms` (posted from a timer thread).
void later(std::function<void()> callback, DWORD delay_ms = 0) {
    auto* posted = new std::function<void()>(std::move(callback));
    if (delay_ms == 0) {
        PostMessageW(hidden_window, run_callback, 0, reinterpret_cast<LPARAM>(posted));
        return;
    }
    const HWND target = hidden_window;
    std::thread([target, posted, delay_ms] {
        Sleep(delay_ms);
        PostMessageW(target, run_callback, 0, reinterpret_cast<LPARAM>(posted));
    }).detach();
}

// A web view window whose browser process has gone is marked in its user data and paints white.
LRESULT CALLBACK view_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(window, &paint);
        // 1: the browser went (white); 2: the runtime's error page after a render process went (grey).
        const LONG_PTR look = GetWindowLongPtrW(window, GWLP_USERDATA);
        FillRect(dc, &paint.rcPaint,
                 static_cast<HBRUSH>(GetStockObject(look == 1 ? WHITE_BRUSH : look == 2 ? GRAY_BRUSH : BLACK_BRUSH)));
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// ---- COM plumbing --------------------------------------------------------------------------

template <class... Interfaces>
bool answers(REFIID iid) {
    return same_guid(iid, orv_iid_iunknown) || (same_guid(iid, Interfaces::iid) || ...);
}

#define STANDIN_UNKNOWN(Primary, ...)                                                   \
    std::atomic<ULONG> references{1};                                                   \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {      \
        if (!object) return E_POINTER;                                                  \
        if (!answers<Primary, ##__VA_ARGS__>(iid)) {                                    \
            *object = nullptr;                                                          \
            return E_NOINTERFACE;                                                       \
        }                                                                               \
        *object = static_cast<Primary*>(this);                                          \
        AddRef();                                                                       \
        return S_OK;                                                                    \
    }                                                                                   \
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }                  \
    ULONG STDMETHODCALLTYPE Release() override {                                        \
        const ULONG left = --references;                                                \
        if (left == 0) delete this;                                                     \
        return left;                                                                    \
    }

#define NOT_USED(name, ...) \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }

HRESULT co_task_copy(const std::wstring& text, LPWSTR* out) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

// ---- settings -------------------------------------------------------------------------------

struct Settings final : ICoreWebView2Settings6 {
    std::atomic<ULONG> references{1};
    int view;
    int level;  // the newest settings interface answered
    explicit Settings(int v)
        : view(v), level(std::clamp<int>(std::wcstol(variable(L"ORVESSA_STANDIN_SETTINGS", L"6").c_str(), nullptr, 10), 1, 6)) {}
    virtual ~Settings() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        const GUID* levels[] = {&ICoreWebView2Settings::iid,  &ICoreWebView2Settings2::iid, &ICoreWebView2Settings3::iid,
                                &ICoreWebView2Settings4::iid, &ICoreWebView2Settings5::iid, &ICoreWebView2Settings6::iid};
        bool known = same_guid(iid, orv_iid_iunknown);
        for (int i = 0; i < level; ++i) known = known || same_guid(iid, *levels[i]);
        if (!known) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<ICoreWebView2Settings6*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }

    HRESULT put(const char* name, BOOL value) {
        record(view, "setting", std::string("{\"name\":\"") + name + "\",\"value\":" + flag(value) + "}");
        return S_OK;
    }
#define SETTING(name)                                                                            \
    HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override {                                 \
        *value = TRUE;                                                                           \
        return S_OK;                                                                             \
    }                                                                                            \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override { return put(#name, value); }
    SETTING(IsScriptEnabled)
    SETTING(IsWebMessageEnabled)
    SETTING(AreDefaultScriptDialogsEnabled)
    SETTING(IsStatusBarEnabled)
    SETTING(AreDevToolsEnabled)
    SETTING(AreDefaultContextMenusEnabled)
    SETTING(AreHostObjectsAllowed)
    SETTING(IsZoomControlEnabled)
    SETTING(IsBuiltInErrorPageEnabled)
    NOT_USED(get_UserAgent, LPWSTR*)
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
        record(view, "setting", "{\"name\":\"UserAgent\",\"value\":" + json_text(value) + "}");
        return S_OK;
    }
    SETTING(AreBrowserAcceleratorKeysEnabled)
    SETTING(IsPasswordAutosaveEnabled)
    SETTING(IsGeneralAutofillEnabled)
    SETTING(IsPinchZoomEnabled)
    SETTING(IsSwipeNavigationEnabled)
#undef SETTING
};

// ---- web messages ---------------------------------------------------------------------------

struct MessageArgs final : ICoreWebView2WebMessageReceivedEventArgs {
    STANDIN_UNKNOWN(ICoreWebView2WebMessageReceivedEventArgs)
    std::wstring text;
    explicit MessageArgs(std::wstring t) : text(std::move(t)) {}
    virtual ~MessageArgs() = default;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return co_task_copy(L"about:blank", value); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
        std::wstring json = L"\"";
        for (wchar_t c : text) {
            if (c == L'"' || c == L'\\') json += L'\\';
            json += c;
        }
        return co_task_copy(json + L"\"", value);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override { return co_task_copy(text, value); }
};

// ---- process failures and first frames ------------------------------------------------------

struct FailureArgs final : ICoreWebView2ProcessFailedEventArgs {
    STANDIN_UNKNOWN(ICoreWebView2ProcessFailedEventArgs)
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    explicit FailureArgs(COREWEBVIEW2_PROCESS_FAILED_KIND k) : kind(k) {}
    virtual ~FailureArgs() = default;
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
        *value = kind;
        return S_OK;
    }
};

// Not a runtime kind: the schedule's RESPONSIVE, a hung view that answers again.
constexpr int32_t responsive_again = 1000;

// ORVESSA_STANDIN_PROCESS_FAILED as (ms, kind) pairs; a kind by its number or its name.
std::vector<std::pair<DWORD, int32_t>> failure_schedule() {
    static const wchar_t* const names[] = {
        L"BROWSER_PROCESS_EXITED",        L"RENDER_PROCESS_EXITED",      L"RENDER_PROCESS_UNRESPONSIVE",
        L"FRAME_RENDER_PROCESS_EXITED",   L"UTILITY_PROCESS_EXITED",     L"SANDBOX_HELPER_PROCESS_EXITED",
        L"GPU_PROCESS_EXITED",            L"PPAPI_PLUGIN_PROCESS_EXITED", L"PPAPI_BROKER_PROCESS_EXITED",
        L"UNKNOWN_PROCESS_EXITED"};
    std::vector<std::pair<DWORD, int32_t>> schedule;
    const std::wstring list = variable(L"ORVESSA_STANDIN_PROCESS_FAILED");
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = list.find(L';', start);
        if (end == std::wstring::npos) end = list.size();
        const std::wstring item = list.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = item.find(L':');
        if (colon == std::wstring::npos) continue;
        const std::wstring kind = item.substr(colon + 1);
        int32_t value = static_cast<int32_t>(std::wcstol(kind.c_str(), nullptr, 10));
        for (int32_t i = 0; i < 10; ++i) {
            if (kind == names[i]) value = i;
        }
        if (kind == L"RESPONSIVE") value = responsive_again;
        schedule.emplace_back(std::wcstoul(item.c_str(), nullptr, 10), value);
    }
    return schedule;
}

std::atomic<int> web_views_made{0};

// As the runtime does when a browser ends: every web view still open on it is told.
void tell_browser_exited(int environment);

struct WebView;
// Every web view made, held to the end, for the end of their browser. UI thread only.
std::vector<WebView*> all_web_views;
// The environments whose browser stand-in is to be crashed, once each. UI thread only.
std::vector<int> crashes_scheduled;

// ---- web view -------------------------------------------------------------------------------

struct WebView final : ICoreWebView2 {
    STANDIN_UNKNOWN(ICoreWebView2)
    int view;
    int environment;
    DWORD browser_id;
    std::vector<ICoreWebView2WebMessageReceivedEventHandler*> message_handlers;
    int scripts = 0;
    HWND window = nullptr;                     // its own child window: the page's size and monitor
    std::vector<std::wstring> startup_scripts;  // in the order registered
    // The document's life, for process failures and first frames.
    const int made = ++web_views_made;  // 1 for the process's first web view
    std::vector<ICoreWebView2ProcessFailedEventHandler*> failure_handlers;
    bool visible = false, closed = false;
    bool error_page = false, hung = false, documents = false;
    unsigned document = 0;         // counts documents: a late callback of an older one does nothing
    DWORD loaded_at = 0;           // tick at which the current document has loaded
    bool frame_owed = false;       // loaded while hidden: the first frame comes once shown
    std::vector<ICoreWebView2ExecuteScriptCompletedHandler*> unanswered;  // scripts of a hung page
    bool repeating = false;        // its unresponsive reports are being raised again
    WebView(int v, int e, DWORD browser) : view(v), environment(e), browser_id(browser) {
        AddRef();
        all_web_views.push_back(this);
    }
    virtual ~WebView() = default;

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        record(view, "get_Settings");
        *settings = new Settings(view);
        return S_OK;
    }
    NOT_USED(get_Source, LPWSTR*)
    NOT_USED(Navigate, LPCWSTR)
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        record(view, "NavigateToString", json_text(html));
        start_document();
        if (view == 1) deliver_messages();
        post_renderer_line_later();
        crash_browser_later();
        post_debug_report_later();
        return S_OK;
    }
    NOT_USED(add_NavigationStarting, ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_NavigationStarting, EventRegistrationToken)
    NOT_USED(add_ContentLoading, ICoreWebView2ContentLoadingEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_ContentLoading, EventRegistrationToken)
    NOT_USED(add_SourceChanged, ICoreWebView2SourceChangedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_SourceChanged, EventRegistrationToken)
    NOT_USED(add_HistoryChanged, ICoreWebView2HistoryChangedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_HistoryChanged, EventRegistrationToken)
    NOT_USED(add_NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_NavigationCompleted, EventRegistrationToken)
    NOT_USED(add_FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_FrameNavigationStarting, EventRegistrationToken)
    NOT_USED(add_FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_FrameNavigationCompleted, EventRegistrationToken)
    NOT_USED(add_ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_ScriptDialogOpening, EventRegistrationToken)
    NOT_USED(add_PermissionRequested, ICoreWebView2PermissionRequestedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_PermissionRequested, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override {
        void* asked = nullptr;
        const bool answers_own =
            handler && SUCCEEDED(handler->QueryInterface(ICoreWebView2ProcessFailedEventHandler::iid, &asked));
        if (asked) static_cast<IUnknown*>(asked)->Release();
        record(view, "add_ProcessFailed", std::string("{\"answers_own_iid\":") + flag(answers_own) + "}");
        if (!handler || !token) return E_POINTER;
        handler->AddRef();
        failure_handlers.push_back(handler);
        token->value = static_cast<INT64>(failure_handlers.size());
        return S_OK;
    }
    NOT_USED(remove_ProcessFailed, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        record(view, "AddScriptToExecuteOnDocumentCreated", json_text(script));
        if (script) startup_scripts.emplace_back(script);
        if (!handler) return E_POINTER;
        handler->AddRef();
        const std::wstring id = L"script-" + std::to_wstring(++scripts);
        later([handler, id] {
            handler->Invoke(S_OK, id.c_str());
            handler->Release();
        });
        return S_OK;
    }
    NOT_USED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        record(view, "ExecuteScript", json_text(script));
        if (script && std::wstring(script) == L"typeof window.OrvessaNight") return answer_library_probe(handler);
        if (handler) {
            handler->AddRef();
            later([handler] {
                handler->Invoke(S_OK, L"null");
                handler->Release();
            });
        }
        return S_OK;
    }
    NOT_USED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*, ICoreWebView2CapturePreviewCompletedHandler*)
    HRESULT STDMETHODCALLTYPE Reload() override {
        record(view, "Reload");
        if (hung && variable(L"ORVESSA_STANDIN_RELOAD_HANGS") == L"1") return S_OK;  // the same hung renderer
        // The hung or crashed renderer is replaced: its unanswered scripts fail.
        for (auto* waiting : unanswered) {
            waiting->Invoke(E_FAIL, nullptr);
            waiting->Release();
        }
        unanswered.clear();
        start_document();
        return S_OK;
    }
    NOT_USED(PostWebMessageAsJson, LPCWSTR)
    NOT_USED(PostWebMessageAsString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        void* asked = nullptr;
        const bool answers_own = handler && SUCCEEDED(handler->QueryInterface(
                                                ICoreWebView2WebMessageReceivedEventHandler::iid, &asked));
        if (asked) static_cast<IUnknown*>(asked)->Release();
        record(view, "add_WebMessageReceived", std::string("{\"answers_own_iid\":") + flag(answers_own) + "}");
        if (!handler || !token) return E_POINTER;
        handler->AddRef();
        message_handlers.push_back(handler);
        token->value = static_cast<INT64>(message_handlers.size());
        return S_OK;
    }
    NOT_USED(remove_WebMessageReceived, EventRegistrationToken)
    NOT_USED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override {
        record(view, "get_BrowserProcessId", std::to_string(browser_id));
        *value = browser_id;
        return S_OK;
    }

    // A new document: loading for a while, then the night page (which draws once shown).
    void start_document() {
        const unsigned mine = ++document;
        error_page = hung = frame_owed = false;
        if (window && GetWindowLongPtrW(window, GWLP_USERDATA) == 2) {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            InvalidateRect(window, nullptr, TRUE);
        }
        const std::wstring first_frame = variable(L"ORVESSA_STANDIN_FIRST_FRAME", L"300");
        const DWORD load_ms = first_frame == L"none" ? 300 : std::wcstoul(first_frame.c_str(), nullptr, 10);
        loaded_at = GetTickCount() + load_ms;
        if (!documents) {
            documents = true;
            if (made == 1) raise_failures_later();
        }
        if (first_frame == L"none") return;
        AddRef();
        later(
            [this, mine] {
                if (mine == document && !closed) {
                    frame_owed = true;
                    draw_first_frame();
                }
                Release();
            },
            load_ms);
    }

    // The night page draws only while its view is shown.
    void draw_first_frame() {
        if (!frame_owed || !visible || closed || error_page || hung) return;
        frame_owed = false;
        record(view, "first_frame");
        auto* args = new MessageArgs(L"first-frame");
        for (auto* handler : message_handlers) handler->Invoke(this, args);
        args->Release();
    }

    HRESULT answer_library_probe(ICoreWebView2ExecuteScriptCompletedHandler* handler) {
        if (!handler) return E_POINTER;
        handler->AddRef();
        if (hung) {
            unanswered.push_back(handler);
            return S_OK;
        }
        const bool night = !error_page && static_cast<LONG>(GetTickCount() - loaded_at) >= 0;
        later([handler, night] {
            handler->Invoke(S_OK, night ? L"\"object\"" : L"\"undefined\"");
            handler->Release();
        });
        return S_OK;
    }

    void raise_failures_later() {
        for (const auto& [at, kind] : failure_schedule()) {
            AddRef();
            later(
                [this, kind = kind] {
                    // The runtime tells of a browser's end only once it has ended, to every web
                    // view on it: the schedule ends it.
                    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                        if (!closed) crash_browser(1);
                    } else {
                        raise_failure(kind);
                    }
                    Release();
                },
                at);
        }
    }

    void raise_failure(int32_t kind) {
        if (closed) return;
        if (kind == responsive_again) return answer_again();
        record(view, "process_failed", std::to_string(kind));
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) error_page = true;
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) hung = true;
        if (window) {
            const LONG_PTR look = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED ? 1
                                  : kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ? 2
                                                                                                   : 0;
            if (look) {
                SetWindowLongPtrW(window, GWLP_USERDATA, look);
                InvalidateRect(window, nullptr, TRUE);
            }
        }
        auto* args = new FailureArgs(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind));
        for (auto* handler : failure_handlers) handler->Invoke(this, args);
        args->Release();
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) repeat_unresponsive_later();
    }

    // While it stays hung, the runtime tells of it again every few seconds.
    void repeat_unresponsive_later() {
        const DWORD every = std::wcstoul(variable(L"ORVESSA_STANDIN_UNRESPONSIVE_EVERY", L"0").c_str(), nullptr, 10);
        if (every == 0 || repeating) return;
        repeating = true;
        AddRef();
        later(
            [this] {
                repeating = false;
                if (hung && !closed) raise_failure(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
                Release();
            },
            every);
    }

    // A hung view that answers again: what it was asked is answered now.
    void answer_again() {
        record(view, "responsive");
        hung = false;
        std::vector<ICoreWebView2ExecuteScriptCompletedHandler*> waiting;
        waiting.swap(unanswered);
        for (auto* handler : waiting) {
            answer_library_probe(handler);
            handler->Release();
        }
    }

    void deliver_messages() {
        const std::wstring list = variable(L"ORVESSA_STANDIN_MESSAGES");
        if (list.empty()) return;
        const DWORD delay = std::wcstoul(variable(L"ORVESSA_STANDIN_MESSAGE_DELAY", L"1500").c_str(), nullptr, 10);
        std::vector<std::wstring> messages;
        std::size_t start = 0;
        for (;;) {
            const std::size_t bar = list.find(L'|', start);
            messages.push_back(list.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
            if (bar == std::wstring::npos) break;
            start = bar + 1;
        }
        AddRef();
        const DWORD every = std::wcstoul(variable(L"ORVESSA_STANDIN_MESSAGE_EVERY", L"0").c_str(), nullptr, 10);
        if (every > 0) {
            later([this, messages, every] { deliver_rounds(messages, every); }, delay);
            return;
        }
        DWORD at = delay;
        for (const std::wstring& text : messages) {
            later([this, text] { post_message(text); }, at);
            at += 200;
        }
    }

    // ORVESSA_STANDIN_BROWSER_CRASH: the first document on each of the first environments.
    void crash_browser_later() {
        const std::wstring after = variable(L"ORVESSA_STANDIN_BROWSER_CRASH");
        if (after.empty() || browser_id == 0) return;
        const int count = std::wcstol(variable(L"ORVESSA_STANDIN_BROWSER_CRASHES", L"1").c_str(), nullptr, 10);
        if (environment > count ||
            std::find(crashes_scheduled.begin(), crashes_scheduled.end(), environment) != crashes_scheduled.end()) {
            return;
        }
        crashes_scheduled.push_back(environment);
        AddRef();  // held to the end, like the messages' web view
        later(
            [this] {
                const bool told_first = variable(L"ORVESSA_STANDIN_BROWSER_EXIT_EVENT") == L"first";
                if (told_first) tell_browser_exited(environment);
                crash_browser(0xC0000005, told_first);
            },
            std::wcstoul(after.c_str(), nullptr, 10));
    }

    // `until_ended`: the UI thread waits for the end, so that nothing the host posts is read before.
    void crash_browser(UINT code, bool until_ended = false) {
        const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, browser_id);
        const bool ended = process && TerminateProcess(process, code);
        if (ended && until_ended) WaitForSingleObject(process, 5000);
        if (process) CloseHandle(process);
        record(view, "browser_crashed", std::string("{\"browser\":") + std::to_string(browser_id) + ",\"ended\":" +
                                            flag(ended) + "}");
    }

    // One round now, the next `every` ms later: one timer thread at a time, however long it runs.
    void deliver_rounds(const std::vector<std::wstring>& messages, DWORD every) {
        for (const std::wstring& text : messages) post_message(text);
        later([this, messages, every] { deliver_rounds(messages, every); }, every);
    }

    void post_message(const std::wstring& text) {
        record(view, "page_message", json_text(text));
        auto* args = new MessageArgs(text);
        for (auto* handler : message_handlers) handler->Invoke(this, args);
        args->Release();
    }

    // The page reports its renderer through the bridge whether or not the debug report is on.
    void post_renderer_line_later() {
        if (variable(L"ORVESSA_STANDIN_REPORT") != L"1") return;
        if (std::find(startup_scripts.begin(), startup_scripts.end(), page_bridge_script) == startup_scripts.end()) {
            return;
        }
        AddRef();
        later([this] { post_message(page_renderer_line); }, 100);
    }

    // The debug report reaches the host only through the bridge, so both must have been
    // registered, the bridge first, with the exact texts a page would run.
    void post_debug_report_later() {
        if (variable(L"ORVESSA_STANDIN_REPORT") != L"1") return;
        const auto bridge = std::find(startup_scripts.begin(), startup_scripts.end(), page_bridge_script);
        const auto report = std::find(startup_scripts.begin(), startup_scripts.end(), page_report_script);
        if (bridge == startup_scripts.end() || report == startup_scripts.end() || report < bridge) return;
        AddRef();
        later([this] { post_message(L"log:" + debug_report()); }, 1500);
    }

    // window.orvessaRamp.g.slice(18, 24) as JSON, from the ramp script; nothing without one.
    std::optional<std::wstring> ramp_green_18_to_23() const {
        constexpr std::wstring_view ramp_prefix = L"window.orvessaRamp = ";
        for (const std::wstring& script : startup_scripts) {
            if (script.compare(0, ramp_prefix.size(), ramp_prefix) != 0) continue;
            const std::size_t open = script.find(L"\"g\":[");
            const std::size_t close = open == std::wstring::npos ? open : script.find(L']', open);
            if (close == std::wstring::npos) return L"null";
            std::vector<std::wstring> green;
            for (std::size_t at = open + 5; at < close;) {
                const std::size_t comma = std::min(script.find(L',', at), close);
                green.push_back(script.substr(at, comma - at));
                at = comma + 1;
            }
            std::wstring slice = L"[";
            for (std::size_t i = 18; i < std::min<std::size_t>(24, green.size()); ++i) {
                slice += (i > 18 ? L"," : L"") + green[i];
            }
            return slice + L"]";
        }
        return std::nullopt;
    }

    // What JSON.stringify gives for the page's sizes: CSS pixels, the ratio as a shortest number.
    std::wstring debug_report() const {
        using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
        const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
        const UINT dpi = get_dpi ? get_dpi(window) : 96;
        const double ratio = (dpi ? dpi : 96) / 96.0;
        RECT client{};
        GetClientRect(window, &client);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
        const auto css = [ratio](LONG pixels) { return std::to_wstring(std::lround(pixels / ratio)); };
        wchar_t number[32] = L"";
        for (int digits = 1; digits <= 17; ++digits) {
            std::swprintf(number, 32, L"%.*g", digits, ratio);
            if (std::wcstod(number, nullptr) == ratio) break;
        }
        const std::optional<std::wstring> g20 = ramp_green_18_to_23();
        return L"{\"w\":" + css(client.right - client.left) + L",\"h\":" + css(client.bottom - client.top) +
               L",\"dpr\":" + number + L",\"sw\":" + css(monitor.rcMonitor.right - monitor.rcMonitor.left) +
               L",\"sh\":" + css(monitor.rcMonitor.bottom - monitor.rcMonitor.top) + L",\"ramp\":" +
               (g20 ? L"true" : L"false") + L",\"g20\":" + (g20 ? *g20 : L"null") + L"}";
    }
};

// The web view windows by environment, for the end of a browser process. UI thread only.
std::vector<std::pair<int, HWND>> view_windows;

std::atomic<int> web_views{0};

// ---- ORVESSA_STANDIN_EXIT_ON_LAST_CLOSE: a browser ends with its last web view -------------

std::vector<std::pair<DWORD, int>> open_views;  // browser process ID, web views open on it; UI thread

void view_opened(DWORD browser) {
    if (browser == 0) return;
    for (auto& [id, count] : open_views) {
        if (id == browser) return void(++count);
    }
    open_views.emplace_back(browser, 1);
}

bool controller_fails(int view) {
    const std::wstring list = L"," + variable(L"ORVESSA_STANDIN_FAIL_CONTROLLERS") + L",";
    return list.find(L"," + std::to_wstring(view) + L",") != std::wstring::npos;
}

void view_closed(int view, DWORD browser) {
    for (auto& [id, count] : open_views) {
        if (id != browser || --count > 0) continue;
        if (variable(L"ORVESSA_STANDIN_EXIT_ON_LAST_CLOSE") != L"1") return;
        const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, browser);
        const bool ended = process && TerminateProcess(process, 0);
        if (process) CloseHandle(process);
        record(view, "browser_closed", std::string("{\"browser\":") + std::to_string(browser) + ",\"ended\":" +
                                           flag(ended) + "}");
        return;
    }
}

// ---- controller -----------------------------------------------------------------------------

struct Controller final : ICoreWebView2Controller2 {
    STANDIN_UNKNOWN(ICoreWebView2Controller2, ICoreWebView2Controller)
    int view;
    HWND parent;
    HWND child = nullptr;
    WebView* web_view;
    DWORD browser_id;
    bool closed = false;
    Controller(int v, int environment, HWND p, DWORD browser)
        : view(v), parent(p), web_view(new WebView(v, environment, browser)), browser_id(browser) {
        WNDCLASSW kind{};
        kind.lpfnWndProc = view_procedure;
        kind.hInstance = self_module;
        kind.lpszClassName = L"OrvessaStandinView";
        RegisterClassW(&kind);
        child = CreateWindowExW(0, kind.lpszClassName, L"", WS_CHILD, 0, 0, 0, 0, parent, nullptr, self_module, nullptr);
        view_windows.emplace_back(environment, child);
        web_view->window = child;
        view_opened(browser);
    }
    virtual ~Controller() = default;

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
        *visible = IsWindowVisible(child);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        record(view, "put_IsVisible", flag(visible));
        if (!visible && variable(L"ORVESSA_STANDIN_HIDE_FAILS") == L"1") return E_FAIL;
        ShowWindow(child, visible ? SW_SHOWNA : SW_HIDE);
        web_view->visible = visible;
        web_view->draw_first_frame();
        return S_OK;
    }
    NOT_USED(get_Bounds, RECT*)
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        record(view, "put_Bounds",
               "[" + std::to_string(bounds.left) + "," + std::to_string(bounds.top) + "," + std::to_string(bounds.right) +
                   "," + std::to_string(bounds.bottom) + "]");
        MoveWindow(child, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
        return S_OK;
    }
    NOT_USED(get_ZoomFactor, double*)
    NOT_USED(put_ZoomFactor, double)
    NOT_USED(add_ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_ZoomFactorChanged, EventRegistrationToken)
    NOT_USED(SetBoundsAndZoomFactor, RECT, double)
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        record(view, "MoveFocus", std::to_string(int(reason)));
        SetFocus(child);
        return S_OK;
    }
    NOT_USED(add_MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_MoveFocusRequested, EventRegistrationToken)
    NOT_USED(add_GotFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_GotFocus, EventRegistrationToken)
    NOT_USED(add_LostFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_LostFocus, EventRegistrationToken)
    NOT_USED(add_AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_AcceleratorKeyPressed, EventRegistrationToken)
    NOT_USED(get_ParentWindow, HWND*)
    NOT_USED(put_ParentWindow, HWND)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        record(view, "NotifyParentWindowPositionChanged");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        record(view, "Close");
        if (!closed) view_closed(view, browser_id);
        closed = true;
        web_view->closed = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** core) override {
        record(view, "get_CoreWebView2");
        web_view->AddRef();
        *core = web_view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) override {
        *value = {255, 255, 255, 255};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
        record(view, "put_DefaultBackgroundColor",
               "[" + std::to_string(value.A) + "," + std::to_string(value.R) + "," + std::to_string(value.G) + "," +
                   std::to_string(value.B) + "]");
        return S_OK;
    }
};

void tell_browser_exited(int environment) {
    const std::vector<WebView*> views = all_web_views;
    for (WebView* web_view : views) {
        if (web_view->environment == environment) web_view->raise_failure(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    }
}

// ---- environment ----------------------------------------------------------------------------

DWORD start_browser() {
    std::wstring exe = variable(L"ORVESSA_STANDIN_BROWSER");
    if (exe == L"none") return 0;
    if (exe.empty()) {
        wchar_t dll[MAX_PATH];
        GetModuleFileNameW(self_module, dll, MAX_PATH);
        exe = dll;
        exe = exe.substr(0, exe.rfind(L'\\') + 1) + L"standin_browser.exe";
    }
    const bool detached = variable(L"ORVESSA_STANDIN_DETACHED") == L"1";
    std::wstring command = L"\"" + exe + L"\" " + (detached ? L"--launch " : L"") + variable(L"ORVESSA_STANDIN_TOKEN", L"-");
    // No standard handles: the stand-in must not hold the test runner's pipes open.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &process)) {
        return 0;
    }
    CloseHandle(process.hThread);
    DWORD id = process.dwProcessId;
    if (detached) {
        // The launcher exits with the ID of the copy it started apart.
        WaitForSingleObject(process.hProcess, 10000);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        id = code;
    }
    CloseHandle(process.hProcess);
    return id;
}

std::optional<FILETIME> creation_time(DWORD id) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return std::nullopt;
    FILETIME created, exited, kernel, user;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE &&
                         GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!running) return std::nullopt;
    return created;
}

// The browser process for a user data folder: the one already running for it, or a new one. What
// runs for which folder is kept in a file beside this DLL (ID and creation time, so that a reused
// ID does not pass), one file per folder; a named mutex keeps two processes from starting one each.
DWORD browser_for(LPCWSTR user_data_folder, bool& shared) {
    shared = false;
    wchar_t dll[MAX_PATH];
    GetModuleFileNameW(self_module, dll, MAX_PATH);
    const std::wstring folder_of_dll = std::wstring(dll).substr(0, std::wstring(dll).rfind(L'\\') + 1);
    // FNV-1a of the DLL's folder and the upper-cased user data folder names both objects.
    uint64_t hash = 1469598103934665603ull;
    for (const std::wstring& part : {folder_of_dll, std::wstring(user_data_folder ? user_data_folder : L"")}) {
        for (wchar_t c : part) {
            hash = (hash ^ std::towupper(c)) * 1099511628211ull;
        }
        hash = (hash ^ 0xFFFF) * 1099511628211ull;
    }
    wchar_t key[17];
    std::swprintf(key, 17, L"%016llx", static_cast<unsigned long long>(hash));
    const HANDLE lock = CreateMutexW(nullptr, FALSE, (std::wstring(L"OrvessaStandinBrowser-") + key).c_str());
    if (lock) WaitForSingleObject(lock, 10000);

    const std::wstring path = folder_of_dll + L"browser-" + key + L".txt";
    DWORD id = 0;
    unsigned long long recorded = 0;
    if (FILE* file = _wfopen(path.c_str(), L"r")) {
        unsigned long known = 0;
        if (std::fscanf(file, "%lu %llu", &known, &recorded) == 2) id = known;
        std::fclose(file);
    }
    const auto created = id ? creation_time(id) : std::nullopt;
    if (created && ((uint64_t(created->dwHighDateTime) << 32) | created->dwLowDateTime) == recorded) {
        shared = true;
    } else {
        id = start_browser();
        const auto started = id ? creation_time(id) : std::nullopt;
        if (FILE* file = _wfopen(path.c_str(), L"w")) {
            std::fprintf(file, "%lu %llu\n", static_cast<unsigned long>(started ? id : 0),
                         started ? (uint64_t(started->dwHighDateTime) << 32) | started->dwLowDateTime : 0ull);
            std::fclose(file);
        }
    }
    if (lock) {
        ReleaseMutex(lock);
        CloseHandle(lock);
    }
    return id;
}

// Records "browser_exited" for the environment and turns its web views white once `browser` ends.
void watch_browser(int view, DWORD browser) {
    const HANDLE process = browser ? OpenProcess(SYNCHRONIZE, FALSE, browser) : nullptr;
    if (!process) return;
    const HWND target = hidden_window;
    std::thread([process, target, view, browser] {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
        auto* lost = new std::function<void()>([view, browser] {
            record(view, "browser_exited", std::to_string(browser));
            for (const auto& [owner, window] : view_windows) {
                if (owner != view) continue;
                SetWindowLongPtrW(window, GWLP_USERDATA, 1);
                InvalidateRect(window, nullptr, TRUE);
            }
            const std::wstring event = variable(L"ORVESSA_STANDIN_BROWSER_EXIT_EVENT");
            if (event != L"0" && event != L"first") tell_browser_exited(view);
        });
        PostMessageW(target, run_callback, 0, reinterpret_cast<LPARAM>(lost));
    }).detach();
}

struct Environment final : ICoreWebView2Environment {
    STANDIN_UNKNOWN(ICoreWebView2Environment)
    int view;
    DWORD browser_id;
    Environment(int v, DWORD browser) : view(v), browser_id(browser) {}
    virtual ~Environment() = default;

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        void* asked = nullptr;
        const bool answers_own =
            handler && SUCCEEDED(handler->QueryInterface(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::iid, &asked));
        if (asked) static_cast<IUnknown*>(asked)->Release();
        RECT client{};
        GetClientRect(parent, &client);
        const int number = ++web_views;
        const bool browser_gone = browser_id != 0 && !creation_time(browser_id);
        record(number, "CreateCoreWebView2Controller",
               "{\"parent\":" + std::to_string(reinterpret_cast<uintptr_t>(parent)) +
                   ",\"is_window\":" + flag(IsWindow(parent)) + ",\"client\":[" + std::to_string(client.right) + "," +
                   std::to_string(client.bottom) + "],\"answers_own_iid\":" + flag(answers_own) +
                   ",\"environment\":" + std::to_string(view) + ",\"browser_gone\":" + flag(browser_gone) + "}");
        if (!handler) return E_POINTER;
        if (variable(L"ORVESSA_STANDIN_FAIL") == L"controller-call") return E_FAIL;
        if (variable(L"ORVESSA_STANDIN_SILENT") == L"controller") return S_OK;
        const bool fail = browser_gone || variable(L"ORVESSA_STANDIN_FAIL") == L"controller" || controller_fails(number);
        Controller* controller = fail ? nullptr : new Controller(number, view, parent, browser_id);
        handler->AddRef();
        later([handler, controller] {
            handler->Invoke(controller ? S_OK : E_FAIL, controller);
            handler->Release();
            if (controller) controller->Release();  // the host keeps its own reference
        });
        return S_OK;
    }
    NOT_USED(CreateWebResourceResponse, IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**)
    NOT_USED(get_BrowserVersionString, LPWSTR*)
    NOT_USED(add_NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_NewBrowserVersionAvailable, EventRegistrationToken)
};

std::atomic<int> environments{0};

std::string options_json(IUnknown* given) {
    if (!given) return "null";
    ICoreWebView2EnvironmentOptions* options = nullptr;
    if (FAILED(given->QueryInterface(ICoreWebView2EnvironmentOptions::iid, reinterpret_cast<void**>(&options))) ||
        !options) {
        return "\"no options interface\"";
    }
    void* other = nullptr;
    const HRESULT other_result = given->QueryInterface(ICoreWebView2Settings::iid, &other);
    LPWSTR arguments = nullptr, language = nullptr, version = nullptr;
    BOOL single_sign_on = TRUE;
    options->get_AdditionalBrowserArguments(&arguments);
    options->get_Language(&language);
    options->get_TargetCompatibleBrowserVersion(&version);
    options->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on);
    std::string json = "{\"AdditionalBrowserArguments\":" + json_text(arguments) + ",\"Language\":" +
                       json_text(language) + ",\"TargetCompatibleBrowserVersion\":" + json_text(version) +
                       ",\"AllowSingleSignOnUsingOSPrimaryAccount\":" + flag(single_sign_on) +
                       ",\"other_iid_refused\":" + flag(other_result == E_NOINTERFACE && !other) + "}";
    // Freed as the runtime frees them: a string not from CoTaskMemAlloc would break here.
    CoTaskMemFree(arguments);
    CoTaskMemFree(language);
    CoTaskMemFree(version);
    options->Release();
    return json;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool first, int32_t kind, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const int view = ++environments;
    wchar_t dll[MAX_PATH];
    GetModuleFileNameW(self_module, dll, MAX_PATH);
    wchar_t background[64] = L"";
    const bool has_background = GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", background, 64) > 0;
    void* asked = nullptr;
    const bool answers_own = handler && SUCCEEDED(handler->QueryInterface(
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::iid, &asked));
    if (asked) static_cast<IUnknown*>(asked)->Release();
    const DWORD apartment_check = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(apartment_check)) CoUninitialize();
    const bool failing = variable(L"ORVESSA_STANDIN_FAIL") == L"environment";
    bool shared = false;
    const DWORD browser = failing ? 0 : browser_for(user_data_folder, shared);
    record(view, "CreateWebViewEnvironmentWithOptionsInternal",
           "{\"dll\":" + json_text(dll) + ",\"first\":" + std::to_string(int(first)) + ",\"kind\":" +
               std::to_string(kind) + ",\"user_data_folder\":" + json_text(user_data_folder) +
               ",\"options\":" + options_json(options) + ",\"handler_answers_own_iid\":" + flag(answers_own) +
               ",\"sta\":" + flag(apartment_check == S_FALSE) + ",\"WEBVIEW2_DEFAULT_BACKGROUND_COLOR\":" +
               (has_background ? json_text(background) : std::string("null")) + ",\"browser\":" +
               std::to_string(browser) + ",\"browser_shared\":" + flag(shared) + "}");
    if (failing) return E_FAIL;
    if (!handler) return E_POINTER;
    make_hidden_window();
    watch_browser(view, browser);
    if (variable(L"ORVESSA_STANDIN_SILENT") == L"environment") return S_OK;
    const bool failed_completion = variable(L"ORVESSA_STANDIN_FAIL") == L"environment-completion";
    auto* environment = new Environment(view, browser);
    handler->AddRef();
    const DWORD delay = std::wcstoul(variable(L"ORVESSA_STANDIN_ENVIRONMENT_DELAY", L"0").c_str(), nullptr, 10);
    later(
        [handler, environment, failed_completion] {
            record(environment->view, "environment_completed");
            handler->Invoke(failed_completion ? E_FAIL : S_OK, failed_completion ? nullptr : environment);
            handler->Release();
            environment->Release();
        },
        delay);
    return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) self_module = instance;
    return TRUE;
}
