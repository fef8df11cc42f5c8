// Each preview's user data folder, and the removal of the folders of previews that have ended.
#include "webview/preview_folders_win32.h"

#include "common/debug_log.h"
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

std::vector<std::wstring> folder_names(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(extended(folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Deletes the folder and everything below it; a link is removed, not followed. The first error
// of the way, or 0.
DWORD remove_tree(const std::wstring& folder) {
    DWORD first_error = 0;
    const auto failed = [&] {
        if (!first_error) first_error = GetLastError();
    };
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(extended(folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            const bool directory = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            const bool link = found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
            if (directory && !link) {
                if (const DWORD error = remove_tree(path); error && !first_error) first_error = error;
            } else if (directory) {
                if (!RemoveDirectoryW(extended(path).c_str())) failed();
            } else {
                if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
                    SetFileAttributesW(extended(path).c_str(), FILE_ATTRIBUTE_NORMAL);
                }
                if (!DeleteFileW(extended(path).c_str())) failed();
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    if (!RemoveDirectoryW(extended(folder).c_str())) failed();
    return first_error;
}

struct Cleanup {
    std::wstring parent;
    PreviewOwner self;
};

DWORD WINAPI clean_preview_folders(void* parameter) {
    const Cleanup* cleanup = static_cast<Cleanup*>(parameter);
    std::vector<std::u16string> names;
    for (const std::wstring& name : folder_names(cleanup->parent)) names.emplace_back(as_utf16(name));
    for (const std::u16string& name : stale_preview_folders(names, cleanup->self, look_up_process)) {
        const std::wstring wide(reinterpret_cast<const wchar_t*>(name.data()), name.size());
        const DWORD error = remove_tree(cleanup->parent + L"\\" + wide);
        if (error) {
            write_debug_line("preview folder not removed " + utf16_to_utf8(name) + " " + std::to_string(error));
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
