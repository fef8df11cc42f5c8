// Each preview's user data folder, and the removal of the folders of previews that have ended.
#include "webview/preview_folders_win32.h"

#include "common/debug_log.h"
#include "common/final_path_win32.h"
#include "common/wide.h"
#include "webview/preview_folders.h"

namespace {

uint64_t file_time_value(const FILETIME& time) {
    return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

ProcessLook look_up_process(uint32_t id) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) {
        // The system's answer for an ID that names no process; anything else may be a live one.
        return {GetLastError() == ERROR_INVALID_PARAMETER ? ProcessLook::Gone : ProcessLook::Unknown};
    }
    FILETIME created, exited, kernel, user;
    DWORD code = 0;
    ProcessLook look{ProcessLook::Unknown};
    if (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE) {
        look = {ProcessLook::Gone};  // ended, still held open by someone
    } else if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        look = {ProcessLook::Running, file_time_value(created)};
    }
    CloseHandle(process);
    return look;
}

PreviewOwner this_process() {
    FILETIME created{}, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return {GetCurrentProcessId(), file_time_value(created)};
}

// Long paths: a browser's profile nests deeper than MAX_PATH.
std::wstring extended(const std::wstring& path) {
    if (path.size() > 2 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
    return path;
}

struct Listed {
    std::wstring name;
    DWORD attributes;
};

// The entries of the folder behind the handle (opened with FILE_LIST_DIRECTORY), with the
// attributes that the listing gives (a link's own, not its target's), less "." and "..". Through
// the handle: the folder is held without delete sharing, which a listing by path would not share.
std::vector<Listed> entries_of(HANDLE folder) {
    std::vector<Listed> entries;
    alignas(8) unsigned char buffer[16384];
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
         GetFileInformationByHandleEx(folder, kind, buffer, sizeof(buffer)); kind = FileIdBothDirectoryInfo) {
        for (std::size_t offset = 0;;) {
            const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
            const std::wstring name(found->FileName, found->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") entries.push_back({name, found->FileAttributes});
            if (found->NextEntryOffset == 0) break;
            offset += found->NextEntryOffset;
        }
    }
    return entries;
}

bool same_path(const std::wstring& final, const std::wstring& path) {
    return is_same_path(as_utf16(final), as_utf16(path));
}

// An entry opened without following a link, held while it is judged and acted on. Without
// FILE_SHARE_DELETE nobody else can rename, delete or replace it meanwhile.
struct OpenEntry {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    DWORD attributes = 0;
    EntryLook look;
    OpenEntry(const std::wstring& path, DWORD listed_attributes, DWORD access) {
        handle = CreateFileW(extended(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return;
        }
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetFileInformationByHandle(handle, &information)) {
            error = GetLastError();
            return;
        }
        attributes = information.dwFileAttributes;
        look.opened = true;
        look.directory = attributes & FILE_ATTRIBUTE_DIRECTORY;
        look.link = (attributes | listed_attributes) & FILE_ATTRIBUTE_REPARSE_POINT;
        look.at_its_path = same_path(final_path_of(handle).value_or(std::wstring()), path);
    }
    ~OpenEntry() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    OpenEntry(const OpenEntry&) = delete;
    OpenEntry& operator=(const OpenEntry&) = delete;
};

// ERROR_REPARSE_POINT_ENCOUNTERED: an entry left because its open led through a link.
constexpr DWORD led_elsewhere = 4395;

constexpr DWORD entry_access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
constexpr DWORD folder_access = entry_access | FILE_LIST_DIRECTORY;

// Marks the entry behind the handle for deletion; it goes when the handle closes. What is deleted
// is what was judged: the handle's own file, a link itself where the handle is a link's.
DWORD delete_through(const OpenEntry& entry) {
    if (entry.attributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(entry.handle, FileBasicInfo, &basic, sizeof(basic));
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (!SetFileInformationByHandle(entry.handle, FileDispositionInfo, &disposition, sizeof(disposition))) {
        return GetLastError();
    }
    return 0;
}

enum class Cleaned { Removed, LinkRemoved, NotRemoved };

// Deletes the entry and, for a plain folder, everything below it; a link is removed, never
// followed, and an entry whose open led elsewhere is left. The first error of the way, or 0.
DWORD clean_entry(const std::wstring& path, DWORD listed_attributes, Cleaned* how = nullptr) {
    const bool listed_folder = listed_attributes & FILE_ATTRIBUTE_DIRECTORY;
    const OpenEntry entry(path, listed_attributes, listed_folder ? folder_access : entry_access);
    if (!entry.look.opened) return entry.error;
    const CleaningStep step = cleaning_step(entry.look);
    if (step == CleaningStep::Leave) return led_elsewhere;
    DWORD first_error = 0;
    if (step == CleaningStep::GoIn) {
        // The folder is held without delete sharing, so the path still leads to it.
        for (const Listed& inner : entries_of(entry.handle)) {
            const DWORD error = clean_entry(path + L"\\" + inner.name, inner.attributes);
            if (error && !first_error) first_error = error;
        }
    }
    const DWORD error = delete_through(entry);
    if (!first_error) first_error = error;
    if (how) *how = step == CleaningStep::RemoveLink ? Cleaned::LinkRemoved : Cleaned::Removed;
    return first_error;
}

// The full path by its long names, as a handle's final path gives it.
std::wstring full_long_path(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.assign(length + 1, L'\0');
        length = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size()) return path;
    full.resize(length);
    std::wstring long_form(full.size() + MAX_PATH, L'\0');
    const DWORD long_length = GetLongPathNameW(full.c_str(), long_form.data(), DWORD(long_form.size()));
    if (long_length == 0 || long_length >= long_form.size()) return full;
    long_form.resize(long_length);
    return long_form;
}

struct Cleanup {
    std::wstring parent;
    PreviewOwner self;
};

DWORD WINAPI clean_preview_folders(void* parameter) {
    const Cleanup* cleanup = static_cast<Cleanup*>(parameter);
    const std::wstring parent = full_long_path(cleanup->parent);
    // The previews' folder, checked and held: it must be a plain folder at the place its path
    // names (no link, neither it nor any folder above it), and stays so while it is cleaned.
    const OpenEntry folder(parent, FILE_ATTRIBUTE_DIRECTORY, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY);
    if (!folder.look.opened || cleaning_step(folder.look) != CleaningStep::GoIn) {
        const DWORD error = folder.look.opened ? led_elsewhere : folder.error;
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            write_debug_line("preview folders not cleaned " + std::to_string(error));
        }
        delete cleanup;
        return 0;
    }
    std::vector<std::u16string> names;
    std::vector<Listed> listed;
    for (const Listed& entry : entries_of(folder.handle)) {
        if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        names.emplace_back(as_utf16(entry.name));
        listed.push_back(entry);
    }
    for (const std::u16string& name : stale_preview_folders(names, cleanup->self, look_up_process)) {
        const std::wstring wide = wide_string(name);
        DWORD attributes = 0;
        for (const Listed& entry : listed) {
            if (entry.name == wide) attributes = entry.attributes;
        }
        Cleaned how = Cleaned::NotRemoved;
        const DWORD error = clean_entry(parent + L"\\" + wide, attributes, &how);
        if (error) {
            write_debug_line("preview folder not removed " + utf16_to_utf8(name) + " " + std::to_string(error));
        } else if (how == Cleaned::LinkRemoved) {
            write_debug_line("preview folder link removed " + utf16_to_utf8(name));
        } else {
            write_debug_line("preview folder removed " + utf16_to_utf8(name));
        }
    }
    delete cleanup;
    return 0;
}

}  // namespace

std::u16string own_preview_folder_name() { return preview_folder_name(this_process()); }

void start_preview_folder_cleanup(const std::wstring& own_folder) {
    const auto slash = own_folder.find_last_of(L'\\');
    if (slash == std::wstring::npos) return;
    auto* cleanup = new Cleanup{own_folder.substr(0, slash), this_process()};
    // Best effort: without the thread the folders wait for a later preview.
    const HANDLE thread = CreateThread(nullptr, 0, clean_preview_folders, cleanup, 0, nullptr);
    if (!thread) {
        delete cleanup;
        return;
    }
    CloseHandle(thread);
}
