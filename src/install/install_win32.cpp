// The installer over the real file system, registry, shell and message boxes.
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "common/ask.h"
#include "common/debug_log.h"
#include "common/text.h"
#include "install/image_check.h"
#include "install/install.h"
#include "install/installer.h"

namespace {

std::wstring wide(std::u16string_view text) { return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size()); }

std::u16string utf16(std::wstring_view text) { return std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size()); }

std::u16string join(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    return path + std::u16string(name);
}

// The entry itself, not a link: opening follows links to what they name; folders open too.
HANDLE open_entry(std::u16string_view path, DWORD access) {
    return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The module's file as the memory manager names it now (it follows renames), as a path that
// CreateFileW opens: \Device\... through the GLOBALROOT link, \??\C:\... as \\?\C:\....
std::optional<std::wstring> mapped_image_path() {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetMappedFileNameW(GetCurrentProcess(), reinterpret_cast<void*>(GetModuleHandleW(nullptr)),
                                            buffer.data(), DWORD(buffer.size()));
    if (length == 0 || length >= buffer.size()) return std::nullopt;
    const std::wstring name(buffer.data(), length);
    if (name.rfind(L"\\??\\", 0) == 0) return L"\\\\?\\" + name.substr(4);
    if (name.rfind(L"\\Device\\", 0) == 0) return L"\\\\?\\GLOBALROOT" + name;
    return std::nullopt;
}

std::optional<std::string> read_whole(HANDLE file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart >= (LONGLONG(1) << 31)) return std::nullopt;
    std::string bytes(std::size_t(size.QuadPart), '\0');
    std::size_t done = 0;
    DWORD read = 1;
    while (done < bytes.size() && read > 0 &&
           ReadFile(file, bytes.data() + done, DWORD(bytes.size() - done), &read, nullptr)) {
        done += read;
    }
    if (done != bytes.size()) return std::nullopt;
    return bytes;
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

    // Opened without write or delete sharing and kept open until the process ends, so the file
    // can be neither changed nor renamed from then on; accepted only when it holds the image that
    // is loaded. The path it was started from comes first, then the name the file has now.
    std::optional<std::string> running_image() override {
        static std::optional<std::string> image;
        if (image) return image;
        const auto* base = reinterpret_cast<const char*>(GetModuleHandleW(nullptr));
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
            base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const std::string_view loaded(base, nt->OptionalHeader.SizeOfImage);
        std::vector<std::wstring> candidates;
        if (const auto path = running_file()) candidates.push_back(wide(*path));
        if (const auto path = mapped_image_path()) candidates.push_back(*path);
        for (const std::wstring& path : candidates) {
            const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) continue;
            auto bytes = read_whole(file);
            if (bytes && image_matches(*bytes, loaded, reinterpret_cast<uintptr_t>(base))) {
                image = std::move(bytes);  // the handle stays open on purpose
                return image;
            }
            CloseHandle(file);
        }
        return std::nullopt;
    }

    std::optional<std::u16string> system_folder() override {
        wchar_t buffer[MAX_PATH + 1];
        const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
        if (length == 0 || length > MAX_PATH) return std::nullopt;
        return utf16({buffer, length});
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
        auto content = read_whole(file);
        CloseHandle(file);
        return content;
    }

    std::vector<std::u16string> files_starting_with(std::u16string_view folder, std::u16string_view prefix) override {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW(wide(join(folder, prefix) + u"*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            // The pattern also matches short names; only the long name counts.
            const std::u16string name = utf16(found.cFileName);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && name.size() > prefix.size() &&
                name.compare(0, prefix.size(), prefix) == 0) {
                names.push_back(name);
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return names;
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

    bool write_file(std::u16string_view path, std::string_view bytes) override {
        const HANDLE file =
            CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        std::size_t done = 0;
        DWORD wrote = 1;
        while (done < bytes.size() && wrote > 0 &&
               WriteFile(file, bytes.data() + done, DWORD(std::min<std::size_t>(bytes.size() - done, 1 << 20)), &wrote,
                         nullptr)) {
            done += wrote;
        }
        const bool flushed = done == bytes.size() && FlushFileBuffers(file);
        return CloseHandle(file) && flushed;
    }

    bool move_file(std::u16string_view from, std::u16string_view to) override {
        return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }

    bool delete_file(std::u16string_view path) override { return DeleteFileW(wide(path).c_str()) != 0; }

    bool delete_at_restart(std::u16string_view path) override {
        return MoveFileExW(wide(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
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
        // The downloaded file still carries its download mark: no second security warning for it.
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_CLASSNAME | SEE_MASK_NOZONECHECKS;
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

    bool shell_open(std::u16string_view file, std::u16string_view parameters) override {
        const HINSTANCE result =
            ShellExecuteW(nullptr, L"open", wide(file).c_str(), wide(parameters).c_str(), nullptr, SW_SHOWNORMAL);
        return reinterpret_cast<INT_PTR>(result) > 32;
    }

    int ask(std::u16string_view text, uint32_t style) override { return ::ask(wide(text), style); }

    void log(std::string_view text) override { write_debug_line(text); }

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
