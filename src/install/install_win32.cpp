// The installer over the real file system, registry, shell and message boxes.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "common/ask.h"
#include "common/debug_log.h"
#include "install/install.h"
#include "install/installer.h"

namespace {

std::wstring wide(std::u16string_view text) { return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size()); }

std::u16string utf16(std::wstring_view text) { return std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size()); }

// The entry itself, not a link: opening follows links to what they name; folders open too.
HANDLE open_entry(std::u16string_view path, DWORD access) {
    return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

class WindowsInstallPlatform final : public InstallPlatform {
public:
    std::optional<std::u16string> environment_variable(std::u16string_view name) override {
        const std::wstring variable = wide(name);
        std::vector<wchar_t> buffer(256);
        for (;;) {
            SetLastError(ERROR_SUCCESS);
            const DWORD length = GetEnvironmentVariableW(variable.c_str(), buffer.data(), DWORD(buffer.size()));
            if (length == 0) {
                if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
                return std::u16string();
            }
            if (length < buffer.size()) return utf16({buffer.data(), length});
            buffer.resize(length);  // the size needed, NUL included
        }
    }

    std::u16string temporary_folder() override { return utf16(::temporary_folder()); }

    std::optional<std::u16string> running_file() override {
        std::vector<wchar_t> buffer(MAX_PATH);
        for (;;) {
            const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
            if (length == 0) return std::nullopt;
            if (length < buffer.size()) return utf16({buffer.data(), length});
            if (buffer.size() >= 32768) return std::nullopt;  // longer than any path
            buffer.resize(buffer.size() * 2);
        }
    }

    uint32_t process_id() override { return GetCurrentProcessId(); }

    std::optional<std::u16string> final_path(std::u16string_view path) override {
        const HANDLE entry = open_entry(path, 0);
        if (entry == INVALID_HANDLE_VALUE) return std::nullopt;
        std::vector<wchar_t> buffer(MAX_PATH);
        DWORD length = GetFinalPathNameByHandleW(entry, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED);
        if (length >= buffer.size()) {
            buffer.resize(length + 1);
            length = GetFinalPathNameByHandleW(entry, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED);
        }
        CloseHandle(entry);
        if (length == 0 || length >= buffer.size()) return std::nullopt;
        return utf16({buffer.data(), length});
    }

    bool is_regular_file(std::u16string_view path) override {
        const HANDLE entry = open_entry(path, 0);
        if (entry == INVALID_HANDLE_VALUE) return false;
        BY_HANDLE_FILE_INFORMATION information;
        const bool file = GetFileInformationByHandle(entry, &information) &&
                          (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        CloseHandle(entry);
        return file;
    }

    std::optional<std::string> read_file(std::u16string_view path) override {
        const HANDLE file = open_entry(path, GENERIC_READ);
        if (file == INVALID_HANDLE_VALUE) return std::nullopt;
        std::optional<std::string> content;
        LARGE_INTEGER size;
        if (GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart < (LONGLONG(1) << 31)) {
            std::string bytes(std::size_t(size.QuadPart), '\0');
            std::size_t done = 0;
            DWORD read = 1;
            while (done < bytes.size() && read > 0 &&
                   ReadFile(file, bytes.data() + done, DWORD(bytes.size() - done), &read, nullptr)) {
                done += read;
            }
            if (done == bytes.size()) content = std::move(bytes);
        }
        CloseHandle(file);
        return content;
    }

    void create_folders(std::u16string_view path) override {
        // Every prefix that ends before a backslash, then the whole path; existing ones stay.
        const std::wstring folder = wide(path);
        for (std::size_t at = folder.find(L'\\'); at != std::wstring::npos; at = folder.find(L'\\', at + 1)) {
            if (at > 0 && folder[at - 1] != L':' && folder[at - 1] != L'\\') {
                CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
            }
        }
        CreateDirectoryW(folder.c_str(), nullptr);
    }

    bool copy_file(std::u16string_view from, std::u16string_view to) override {
        return CopyFileExW(wide(from).c_str(), wide(to).c_str(), nullptr, nullptr, nullptr, 0) != 0;
    }

    bool move_file(std::u16string_view from, std::u16string_view to) override {
        return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }

    bool delete_file(std::u16string_view path) override { return DeleteFileW(wide(path).c_str()) != 0; }

    void delete_at_restart(std::u16string_view path) override {
        MoveFileExW(wide(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }

    std::optional<std::u16string> read_desktop_value(std::u16string_view name, std::size_t buffer_units) override {
        std::u16string buffer(buffer_units, u'\0');
        DWORD bytes = DWORD(buffer_units * sizeof(char16_t));
        if (RegGetValueW(HKEY_CURRENT_USER, desktop_key, wide(name).c_str(), RRF_RT_REG_SZ, nullptr, buffer.data(),
                         &bytes) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        buffer.resize(std::min<std::size_t>(bytes / sizeof(char16_t), buffer_units));
        return buffer;
    }

    bool write_desktop_value(std::u16string_view name, std::u16string_view data) override {
        return RegSetKeyValueW(HKEY_CURRENT_USER, desktop_key, wide(name).c_str(), REG_SZ, data.data(),
                               DWORD(data.size() * sizeof(char16_t))) == ERROR_SUCCESS;
    }

    void set_screen_saver_active() override {
        SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
    }

    ElevatedRun run_elevated(std::u16string_view file, std::u16string_view parameters) override {
        const std::wstring path = wide(file);
        const std::wstring arguments = wide(parameters);
        SHELLEXECUTEINFOW info{};
        static_assert(sizeof info == 112, "the 64-bit layout");
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_CLASSNAME;
        info.lpVerb = L"runas";
        info.lpFile = path.c_str();
        info.lpParameters = arguments.c_str();
        info.nShow = SW_SHOWNORMAL;
        info.lpClass = L"exefile";
        ElevatedRun run;
        // Declined elevation and every other failure end here, as does a start without a handle.
        if (!ShellExecuteExW(&info) || !info.hProcess) return run;
        run.started = true;
        WaitForSingleObject(info.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(info.hProcess, &code)) run.exit_code = code;
        CloseHandle(info.hProcess);
        return run;
    }

    void shell_open(std::u16string_view file, std::u16string_view parameters) override {
        ShellExecuteW(nullptr, L"open", wide(file).c_str(), wide(parameters).c_str(), nullptr, SW_SHOWNORMAL);
    }

    int ask(std::u16string_view text, uint32_t style) override { return ::ask(wide(text), style); }

private:
    static constexpr const wchar_t* desktop_key = L"Control Panel\\Desktop";
};

}  // namespace

InstallOffer offer_install() {
    WindowsInstallPlatform platform;
    return offer_install(platform);
}

int install_system_worker() {
    WindowsInstallPlatform platform;
    return install_system_worker(platform);
}
