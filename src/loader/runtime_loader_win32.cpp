// The loader's entry point over the real registry, environment, file system and DLL loading.
#include <windows.h>

#include "common/wide.h"
#include "loader/runtime_search.h"
#include "loader/webview2.h"

namespace {

// Holds no state, so an instance can be made for a single call.
class WindowsRuntimePlatform final : public RuntimePlatform {
public:
    std::optional<std::u16string> read_registry_string(RegistryHive hive, RegistryView view, std::u16string_view key,
                                                       std::u16string_view value_name,
                                                       std::size_t buffer_units) override {
        std::u16string buffer(buffer_units, u'\0');
        // The registry call counts in bytes, both going in and coming out: 1024 units are 2048
        // bytes.
        DWORD bytes = static_cast<DWORD>(buffer_units * sizeof(char16_t));
        DWORD flags = RRF_RT_REG_SZ;
        // Default adds neither flag and leaves the process's own registry view in force.
        if (view == RegistryView::Wow32) flags |= RRF_SUBKEY_WOW6432KEY;
        if (view == RegistryView::Wow64) flags |= RRF_SUBKEY_WOW6464KEY;
        const HKEY root = hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const LSTATUS status = RegGetValueW(root, wide_string(key).c_str(), wide_string(value_name).c_str(), flags,
                                            nullptr, buffer.data(), &bytes);
        // A missing value, another type and a text too long for the buffer all end here as
        // nothing.
        if (status != ERROR_SUCCESS) return std::nullopt;
        // The call has replaced bytes with the size written, NUL included: a four-character text
        // gives 10 bytes, so 5 units stay.
        buffer.resize(std::min<std::size_t>(bytes / sizeof(char16_t), buffer_units));
        return buffer;
    }

    std::optional<std::u16string> environment_variable(std::u16string_view name) override {
        const std::wstring wide_name = wide_string(name);
        // A return of 0 is explained only by the last error, so an older not-found code must be
        // cleared first.
        SetLastError(ERROR_SUCCESS);
        const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
        if (size == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::u16string();
        }
        // This size counts the NUL, while the second call's length leaves it out: abc gives 4,
        // then 3.
        std::u16string value(size, u'\0');
        const DWORD length =
            GetEnvironmentVariableW(wide_name.c_str(), reinterpret_cast<wchar_t*>(value.data()), size);
        if (length >= size) return std::nullopt;  // changed in between; treat as unreadable
        value.resize(length);
        return value;
    }

    // The names include files and the entries . and .., so the caller has to filter them.
    std::optional<std::vector<std::u16string>> list_folder(std::u16string_view path) override {
        WIN32_FIND_DATAW entry;
        const HANDLE find = FindFirstFileW((wide_string(path) + L"\\*").c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE) return std::nullopt;
        std::vector<std::u16string> names;
        // FindFirstFileW has already filled in the first entry, so it is stored before the next is
        // asked for.
        do {
            names.emplace_back(reinterpret_cast<const char16_t*>(entry.cFileName));
        } while (FindNextFileW(find, &entry));
        FindClose(find);
        return names;
    }

    // Access 0 is enough to query attributes. The backup flag lets a directory open as well, so
    // the attribute test below is what rejects it.
    bool is_regular_file(std::u16string_view path) override {
        // Opening the path (not the link itself) follows links to what they name.
        const HANDLE file = CreateFileW(wide_string(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        BY_HANDLE_FILE_INFORMATION information;
        const bool ok = GetFileInformationByHandle(file, &information) &&
                        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        CloseHandle(file);
        return ok;
    }

    // The load flags need a fully qualified path.
    void* load_export(std::u16string_view dll_path, const char* export_name) override {
        // The process searches only the system folder for DLLs; the runtime's own DLLs beside it
        // are found in its folder.
        const HMODULE module =
            LoadLibraryExW(wide_string(dll_path).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) return nullptr;
        // Never freed: the runtime lives as long as the process.
        return reinterpret_cast<void*>(GetProcAddress(module, export_name));
    }
};

}  // namespace

// The casts only bridge the two 16-bit character types. The HRESULT covers starting the request;
// the environment itself arrives through the handler.
HRESULT CreateCoreWebView2EnvironmentWithOptions(LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder,
                                                 ICoreWebView2EnvironmentOptions* environmentOptions,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    WindowsRuntimePlatform platform;
    return create_environment_with_options(platform, reinterpret_cast<const char16_t*>(browserExecutableFolder),
                                           reinterpret_cast<const char16_t*>(userDataFolder), environmentOptions,
                                           handler);
}
