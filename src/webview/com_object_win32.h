// The host's own COM objects: a reference-counted base, the environment options and the
// completion and event handlers the runtime calls back.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>

#include "loader/webview2.h"

// One interface on a heap object with a real reference count, starting at 1.
template <class Interface>
class ComObject : public Interface {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (same_guid(iid, orv_iid_iunknown) || same_guid(iid, Interface::iid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> references_{1};
};

// A string the callee hands out: the runtime frees it with CoTaskMemFree.
inline HRESULT co_task_string(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!copy) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    std::memcpy(copy, text.c_str(), bytes);
    *out = copy;
    return S_OK;
}

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
public:
    explicit EnvironmentOptions(std::wstring browser_arguments) : arguments_(std::move(browser_arguments)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return co_task_string(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        arguments_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        if (!value) return E_POINTER;
        if (language_.empty()) {
            *value = nullptr;  // unset: the runtime's own choice
            return S_OK;
        }
        return co_task_string(language_, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return co_task_string(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        if (value) target_version_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = allow_single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        allow_single_sign_on_ = allow;
        return S_OK;
    }

private:
    std::wstring arguments_;
    std::wstring language_;
    std::wstring target_version_ = L"86.0.616.0";
    BOOL allow_single_sign_on_ = FALSE;
};

// A completion that delivers an interface pointer; keeps its own reference to the result, so
// the host can stop waiting (and release the handler) at any time.
template <class Handler, class Result>
class CreationCompleted final : public ComObject<Handler> {
public:
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, Result* result) override {
        if (done) return S_OK;
        done = true;
        this->error = error;
        if (SUCCEEDED(error) && result) {
            result->AddRef();
            this->result = result;
        }
        return S_OK;
    }
    // Hands the result over to the caller (one reference), or nullptr on failure.
    Result* take() {
        Result* taken = result;
        result = nullptr;
        return taken;
    }

    bool done = false;
    HRESULT error = E_FAIL;

private:
    ~CreationCompleted() override {
        if (result) result->Release();
    }
    Result* result = nullptr;
};

using EnvironmentCompleted =
    CreationCompleted<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, ICoreWebView2Environment>;
using ControllerCompleted =
    CreationCompleted<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller>;

class ScriptAdded final : public ComObject<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> {
public:
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR) override {
        done = true;
        this->error = error;
        return S_OK;
    }
    bool done = false;
    HRESULT error = E_FAIL;
};

// The result of a script the host runs is not used.
class ScriptRan final : public ComObject<ICoreWebView2ExecuteScriptCompletedHandler> {
public:
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT, LPCWSTR) override { return S_OK; }
};

// A script whose result the host reads: the JSON text, or empty on failure.
class ScriptAnswered final : public ComObject<ICoreWebView2ExecuteScriptCompletedHandler> {
public:
    explicit ScriptAnswered(std::function<void(const std::wstring&)> on_result) : on_result_(std::move(on_result)) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR result) override {
        on_result_(SUCCEEDED(error) && result ? std::wstring(result) : std::wstring());
        return S_OK;
    }

private:
    std::function<void(const std::wstring&)> on_result_;
};

class WebMessageReceived final : public ComObject<ICoreWebView2WebMessageReceivedEventHandler> {
public:
    explicit WebMessageReceived(std::function<void(ICoreWebView2*, const std::wstring&)> on_message)
        : on_message_(std::move(on_message)) {}

    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) override {
        if (!args) return S_OK;
        LPWSTR text = nullptr;
        // Only string messages count; anything else fails here and is ignored.
        if (SUCCEEDED(args->TryGetWebMessageAsString(&text)) && text) on_message_(sender, text);
        CoTaskMemFree(text);
        return S_OK;
    }

private:
    std::function<void(ICoreWebView2*, const std::wstring&)> on_message_;
};

class ProcessFailed final : public ComObject<ICoreWebView2ProcessFailedEventHandler> {
public:
    explicit ProcessFailed(std::function<void(ICoreWebView2*, int32_t)> on_failure) : on_failure_(std::move(on_failure)) {}

    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) override {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (!args || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
        on_failure_(sender, static_cast<int32_t>(kind));
        return S_OK;
    }

private:
    std::function<void(ICoreWebView2*, int32_t)> on_failure_;
};
