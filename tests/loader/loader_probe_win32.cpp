// Test helper for the loader under Wine: writes the runtime's registry values and calls the
// loader's entry point the way page hosting does. One JSON line per command on stdout.
//
//   reg set hklm32|hklm64|hkcu FOLDER     the string value EBWebView in that hive and view
//   reg set-dword hklm32|hklm64|hkcu      a value of the wrong type
//   reg set-doubled hklm32|hklm64|hkcu FOLDER   the string value stored with a NUL of its own
//                                         after the folder (the read then ends in two)
//   reg clear                             removes the value from all three
//   create [BROWSER_FOLDER]               calls CreateCoreWebView2EnvironmentWithOptions and waits
//                                         up to 5 s for the completion handler (exit code below)
#include <windows.h>

#include <cstdio>
#include <string>

#include "loader/webview2.h"

namespace {

const wchar_t* key_path = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct Place {
    HKEY root;
    REGSAM view;
};

bool place_of(const std::wstring& name, Place& place) {
    if (name == L"hklm32") place = {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
    else if (name == L"hklm64") place = {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY};
    else if (name == L"hkcu") place = {HKEY_CURRENT_USER, 0};
    else return false;
    return true;
}

LSTATUS write_value(const Place& place, DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(place.root, key_path, 0, nullptr, 0, KEY_SET_VALUE | place.view, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExW(key, L"EBWebView", 0, type, static_cast<const BYTE*>(data), bytes);
    RegCloseKey(key);
    return status;
}

struct Completed final : ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
    ULONG references = 1;
    bool invoked = false;
    HRESULT error = S_OK;
    bool environment = false;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (same_guid(iid, orv_iid_iunknown) || same_guid(iid, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::iid)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }  // lives on the stack of main
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT code, ICoreWebView2Environment* result) override {
        invoked = true;
        error = code;
        environment = result != nullptr;
        return S_OK;
    }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && std::wstring(argv[1]) == L"reg") {
        const std::wstring what = argv[2];
        Place place;
        if (what == L"clear") {
            for (const wchar_t* name : {L"hklm32", L"hklm64", L"hkcu"}) {
                place_of(name, place);
                HKEY key = nullptr;
                if (RegOpenKeyExW(place.root, key_path, 0, KEY_SET_VALUE | place.view, &key) == ERROR_SUCCESS) {
                    RegDeleteValueW(key, L"EBWebView");
                    RegCloseKey(key);
                }
            }
            std::printf("{\"cleared\":true}\n");
            return 0;
        }
        if (argc < 4 || !place_of(argv[3], place)) return 2;
        LSTATUS status;
        if ((what == L"set" || what == L"set-doubled") && argc >= 5) {
            std::wstring folder = argv[4];
            if (what == L"set-doubled") folder.push_back(L'\0');
            status = write_value(place, REG_SZ, folder.c_str(), DWORD((folder.size() + 1) * sizeof(wchar_t)));
        } else if (what == L"set-dword") {
            const DWORD value = 120;
            status = write_value(place, REG_DWORD, &value, sizeof value);
        } else {
            return 2;
        }
        std::printf("{\"written\":%ld}\n", long(status));
        return status == ERROR_SUCCESS ? 0 : 1;
    }
    if (argc >= 2 && std::wstring(argv[1]) == L"create") {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        Completed completed;
        const HRESULT result = CreateCoreWebView2EnvironmentWithOptions(argc >= 3 ? argv[2] : nullptr,
                                                                        L"C:\\probe-user-data", nullptr, &completed);
        const DWORD until = GetTickCount() + 5000;
        MSG message;
        while (SUCCEEDED(result) && !completed.invoked && GetTickCount() < until) {
            if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&message);
            } else {
                Sleep(10);
            }
        }
        std::printf("{\"hr\":%lu,\"invoked\":%s,\"environment\":%s}\n", static_cast<unsigned long>(result),
                    completed.invoked ? "true" : "false", completed.environment ? "true" : "false");
        // The exit code tells the same: 0 an environment arrived, 1 success without a call of
        // the handler, 3 a call without an environment, else the failing result itself.
        if (FAILED(result)) return static_cast<int>(result);
        if (!completed.invoked) return 1;
        return completed.environment ? 0 : 3;
    }
    return 2;
}
