// The installer over the real file system, registry, shell and message boxes.
#include <windows.h>
#include <objbase.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <vector>

#include "common/ask.h"
#include "common/debug_log.h"
#include "common/final_path_win32.h"
#include "common/path.h"
#include "common/text.h"
#include "common/wide.h"
#include "install/image_check.h"
#include "install/install.h"
#include "install/installer.h"

#ifndef ORVESSA_FILE_VERSION
#error "ORVESSA_FILE_VERSION must be defined by the build"
#endif

// The slot that the post-link step fills with the digest and length of the finished file.
extern const char orvessa_digest_slot[digest_slot_size];
// The mark fills the first 16 bytes and the other 40 start as zeros, which read_digest_slot
// reports as no digest. The extern declaration gives this const array external linkage, and the
// used attribute keeps it even where the optimiser sees no reader.
__attribute__((section(".orvdig"), used)) const char orvessa_digest_slot[digest_slot_size] = "OrvessaNightSum1";

namespace {

// FOLDERID_LocalAppData.
constexpr GUID local_app_data_folder = {0xf1b32785, 0x6fba, 0x4fcf, {0x9d, 0x55, 0x7b, 0x8e, 0x7f, 0x15, 0x70, 0x91}};

// The entry itself, not a link: opening follows links to what they name; folders open too.
HANDLE open_entry(std::u16string_view path, DWORD access) {
    return CreateFileW(wide_string(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The module's file as the memory manager names it now (it follows renames), as a path that
// CreateFileW opens: \Device\... (Windows' form) through the GLOBALROOT link, \??\C:\... (Wine's)
// as \\?\C:\....
std::optional<std::wstring> mapped_image_path() {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetMappedFileNameW(GetCurrentProcess(), reinterpret_cast<void*>(GetModuleHandleW(nullptr)),
                                            buffer.data(), DWORD(buffer.size()));
    // A full buffer may hold a cut name, so it counts as failure.
    if (length == 0 || length >= buffer.size()) return std::nullopt;
    const std::wstring name(buffer.data(), length);
    // Only Wine answers so; its name is the one the file was started by and follows no rename.
    if (name.rfind(L"\\??\\", 0) == 0) return L"\\\\?\\" + name.substr(4);
    if (name.rfind(L"\\Device\\", 0) == 0) return L"\\\\?\\GLOBALROOT" + name;
    return std::nullopt;
}

// FileIdInfo where the file system answers it (NTFS and ReFS on Windows 8 and later; Wine answers
// it too), the older serial number and index elsewhere.
std::optional<FileIdentity> identity_of(HANDLE file) {
    FILE_ID_INFO id;
    if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
        FileIdAnswer answer{id.VolumeSerialNumber, {}};
        static_assert(sizeof id.FileId.Identifier == sizeof answer.file_id);
        for (std::size_t i = 0; i < answer.file_id.size(); i++) answer.file_id[i] = id.FileId.Identifier[i];
        return file_identity_from(answer, std::nullopt);
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) return std::nullopt;
    return file_identity_from(std::nullopt, FileIndexAnswer{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                                                            information.nFileIndexLow});
}

// The open file's own final path, in the form a shell start takes: \\?\C:\... as C:\...,
// \\?\UNC\host\... as \\host\....
std::optional<std::u16string> handle_path(HANDLE file) {
    std::optional<std::wstring> final_path = final_path_of(file);
    if (!final_path) return std::nullopt;
    std::wstring& path = *final_path;
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        path = L"\\\\" + path.substr(8);
    } else if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() >= 7 && path[5] == L':' && path[6] == L'\\') {
        path = path.substr(4);
    }
    return utf16_string(path);
}

std::optional<std::string> read_whole(HANDLE file) {
    LARGE_INTEGER size;
    // Below 2 GiB the size fits the DWORD that ReadFile takes. Larger files are refused before any
    // memory is set aside for them.
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart >= (LONGLONG(1) << 31)) return std::nullopt;
    std::string bytes(std::size_t(size.QuadPart), '\0');
    std::size_t done = 0;
    // Starts at 1 so that the loop is entered. A read of 0 bytes means the file ended early, and
    // the size test below then rejects the partial content.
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
        const std::wstring variable = wide_string(name);
        std::vector<wchar_t> buffer(256);
        for (;;) {
            SetLastError(ERROR_SUCCESS);
            const DWORD length = GetEnvironmentVariableW(variable.c_str(), buffer.data(), DWORD(buffer.size()));
            if (length == 0) {
                if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
                return std::u16string();
            }
            if (length < buffer.size()) return utf16_string({buffer.data(), length});
            buffer.resize(length);  // the size needed, NUL included
        }
    }

    std::optional<std::u16string> running_file() override {
        std::vector<wchar_t> buffer(MAX_PATH);
        for (;;) {
            const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
            if (length == 0) return std::nullopt;
            if (length < buffer.size()) return utf16_string({buffer.data(), length});
            if (buffer.size() >= 32768) return std::nullopt;  // longer than any path
            buffer.resize(buffer.size() * 2);
        }
    }

    std::optional<std::u16string> mapped_image_name() override {
        const auto path = mapped_image_path();
        if (!path) return std::nullopt;
        return utf16_string(*path);
    }

    std::optional<FileIdentity> file_identity(std::u16string_view path) override {
        const HANDLE entry = open_entry(path, FILE_READ_ATTRIBUTES);
        if (entry == INVALID_HANDLE_VALUE) return std::nullopt;
        const auto identity = identity_of(entry);
        CloseHandle(entry);
        return identity;
    }

    // Opened without write or delete sharing; a file that is kept stays open until the process
    // ends, so that it can be neither changed nor renamed from then on.
    std::optional<HeldFile> hold_file(std::u16string_view path) override {
        const HANDLE file =
            CreateFileW(wide_string(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return std::nullopt;
        const auto identity = identity_of(file);
        const auto name = handle_path(file);
        auto bytes = read_whole(file);
        if (!identity || !name || !bytes) {
            CloseHandle(file);
            return std::nullopt;
        }
        const int token = ++last_token_;
        held_[token] = file;
        return HeldFile{token, *identity, *name, std::move(*bytes)};
    }

    void let_go(const HeldFile& file) override {
        const auto found = held_.find(file.handle);
        // Letting go a second time, or of a token that was not given out, does nothing.
        if (found == held_.end()) return;
        CloseHandle(found->second);
        held_.erase(found);
    }

    std::optional<ProgramDigest> loaded_digest() override {
        // Through a pointer the compiler cannot see through: the values are the file's, filled
        // after the link, not the zeros the slot was compiled with.
        const char* slot = orvessa_digest_slot;
        asm("" : "+r"(slot));
        return read_digest_slot(std::string_view(slot, digest_slot_size));
    }

    uint64_t program_version() override { return ORVESSA_FILE_VERSION; }

    std::optional<std::u16string> local_app_data() override {
        PWSTR path = nullptr;
        std::optional<std::u16string> folder;
        if (SUCCEEDED(SHGetKnownFolderPath(local_app_data_folder, 0, nullptr, &path)) && path) folder = utf16_string(path);
        CoTaskMemFree(path);
        return folder;
    }

    std::optional<std::u16string> system_folder() override {
        wchar_t buffer[MAX_PATH + 1];
        const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
        if (length == 0 || length > MAX_PATH) return std::nullopt;
        return utf16_string({buffer, length});
    }

    uint32_t process_id() override { return GetCurrentProcessId(); }

    std::optional<std::u16string> final_path(std::u16string_view path) override {
        const HANDLE entry = open_entry(path, 0);
        if (entry == INVALID_HANDLE_VALUE) return std::nullopt;
        const std::optional<std::wstring> named = final_path_of(entry);
        CloseHandle(entry);
        if (!named) return std::nullopt;
        return utf16_string(*named);
    }

    // The attributes are those of the entry the path leads to, so a link to a file counts as a
    // file and a link to a folder does not.
    bool is_regular_file(std::u16string_view path) override {
        const HANDLE entry = open_entry(path, 0);
        if (entry == INVALID_HANDLE_VALUE) return false;
        BY_HANDLE_FILE_INFORMATION information;
        const bool file = GetFileInformationByHandle(entry, &information) &&
                          (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        CloseHandle(entry);
        return file;
    }

    // Shares everything and keeps nothing open, unlike hold_file: the file may change as soon as
    // this returns.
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
        const HANDLE search = FindFirstFileW(wide_string(join_path(folder, prefix) + u"*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            // The pattern also matches short names; only the long name counts.
            const std::u16string name = utf16_string(found.cFileName);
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
        const std::wstring folder = wide_string(path);
        for (std::size_t at = folder.find(L'\\'); at != std::wstring::npos; at = folder.find(L'\\', at + 1)) {
            if (at > 0 && folder[at - 1] != L':' && folder[at - 1] != L'\\') {
                CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
            }
        }
        CreateDirectoryW(folder.c_str(), nullptr);
    }

    bool write_file(std::u16string_view path, std::string_view bytes) override {
        const HANDLE file =
            CreateFileW(wide_string(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
        return MoveFileExW(wide_string(from).c_str(), wide_string(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }

    bool delete_file(std::u16string_view path) override { return DeleteFileW(wide_string(path).c_str()) != 0; }

    void remove_folder(std::u16string_view path) override { RemoveDirectoryW(wide_string(path).c_str()); }

    bool delete_at_restart(std::u16string_view path) override {
        return MoveFileExW(wide_string(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
    }

    std::optional<std::u16string> read_desktop_value(std::u16string_view name, std::size_t buffer_units) override {
        std::u16string buffer(buffer_units, u'\0');
        DWORD bytes = DWORD(buffer_units * sizeof(char16_t));
        if (RegGetValueW(HKEY_CURRENT_USER, desktop_key, wide_string(name).c_str(), RRF_RT_REG_SZ, nullptr, buffer.data(),
                         &bytes) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        buffer.resize(std::min<std::size_t>(bytes / sizeof(char16_t), buffer_units));
        return buffer;
    }

    bool desktop_value_exists(std::u16string_view name) override {
        DWORD bytes = 0;
        const LSTATUS status =
            RegGetValueW(HKEY_CURRENT_USER, desktop_key, wide_string(name).c_str(), RRF_RT_ANY | RRF_NOEXPAND, nullptr, nullptr, &bytes);
        return status == ERROR_SUCCESS || status == ERROR_MORE_DATA;
    }

    void flush_desktop_values() override {
        HKEY key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, desktop_key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
        // The registry writes changes to disk lazily; this forces them out now.
        RegFlushKey(key);
        RegCloseKey(key);
    }

    bool take_install_lock(bool machine_wide) override {
        // Two names: where the system keeps one namespace for both, the worker must not meet the
        // lock of the process that started it.
        const HANDLE lock = CreateMutexW(nullptr, FALSE, machine_wide ? L"Global\\OrvessaNightInstallSystem"
                                                                      : L"Local\\OrvessaNightInstall");
        if (!lock) return false;
        // A timeout of 0 only tries the lock: a second installer gets false at once and does not
        // queue up.
        const DWORD waited = WaitForSingleObject(lock, 0);
        // WAIT_ABANDONED means the last owner ended without releasing the mutex; ownership passes
        // to this thread all the same. The handle is left open on purpose.
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;  // held until the process ends
        CloseHandle(lock);
        return false;
    }

    bool write_desktop_value(std::u16string_view name, std::u16string_view data) override {
        return RegSetKeyValueW(HKEY_CURRENT_USER, desktop_key, wide_string(name).c_str(), REG_SZ, data.data(),
                               DWORD(data.size() * sizeof(char16_t))) == ERROR_SUCCESS;
    }

    void set_screen_saver_active() override {
        // The flags store the setting in the user's profile and announce the change to running
        // windows.
        SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
    }

    ElevatedRun run_elevated(std::u16string_view file, std::u16string_view parameters) override {
        const std::wstring path = wide_string(file);
        const std::wstring arguments = wide_string(parameters);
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
            ShellExecuteW(nullptr, L"open", wide_string(file).c_str(), wide_string(parameters).c_str(), nullptr, SW_SHOWNORMAL);
        return reinterpret_cast<INT_PTR>(result) > 32;
    }

    int ask(std::u16string_view text, uint32_t style) override { return ::ask(wide_string(text), style); }

    // The elevated worker writes no log: its TEMP comes from the user's environment, which the
    // user's programs can point anywhere, also at the system folder.
    void log(std::string_view text) override {
        if (!worker_) write_debug_line(text);
    }

    explicit WindowsInstallPlatform(bool worker) : worker_(worker) {}

private:
    static constexpr const wchar_t* desktop_key = L"Control Panel\\Desktop";
    bool worker_;
    // Open files by token. No destructor closes them, so a file not let go stays locked when the
    // platform object ends, up to the end of the process.
    std::map<int, HANDLE> held_;
    int last_token_ = 0;
};

}  // namespace

InstallOffer offer_install() {
    WindowsInstallPlatform platform(false);
    // The argument selects the overload that works on an InstallPlatform, so this is no recursion.
    return offer_install(platform);
}

int install_system_worker() {
    // True marks the elevated worker, which keeps log from writing anything.
    WindowsInstallPlatform platform(true);
    return int(install_system_worker(platform));
}
