// The debug log on Windows: switch, temp folder and append-only file, all failures silent.
#include <windows.h>

#include <iterator>
#include <string>
#include <string_view>

#include "common/debug_log.h"
#include "common/environment.h"
#include "common/final_path_win32.h"
#include "common/log_text.h"

namespace {

using GetTempPath2WFn = DWORD(WINAPI*)(DWORD, LPWSTR);

bool enabled_in(const std::wstring& folder) {
    if (environment_variable_exists(L"ORVESSA_NIGHT_DEBUG")) return true;
    if (folder.empty()) return false;
    return GetFileAttributesW((folder + L"orvessa-night-debug").c_str()) != INVALID_FILE_ATTRIBUTES;
}

char16_t lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? char16_t(c - L'A' + L'a') : char16_t(c); }

bool same_ignoring_case(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The log is written only where it is a plain file of its own: not a link of any kind (a program
// of the user's could point one anywhere, and an elevated copy would write there), not a second
// name of another file, and at the place its path names, inside a folder that is no link either.
bool is_own_log_file(HANDLE file, const std::wstring& folder) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        information.nNumberOfLinks != 1) {
        return false;
    }
    const HANDLE folder_entry =
        CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder_entry == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION folder_information;
    const bool plain_folder = GetFileInformationByHandle(folder_entry, &folder_information) &&
                              (folder_information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    std::wstring expected = final_path_of(folder_entry).value_or(std::wstring());
    CloseHandle(folder_entry);
    if (!plain_folder || expected.empty()) return false;
    if (expected.back() != L'\\') expected += L'\\';
    expected += L"orvessa-night.log";
    // Where a link was followed after all, the file's own path tells.
    const auto own = final_path_of(file);
    return own && same_ignoring_case(*own, expected);
}

SRWLOCK write_lock = SRWLOCK_INIT;

}  // namespace

// GetTempPath2W where the system has it (it gives SYSTEM processes their own folder), else the
// older call.
std::wstring temporary_folder() {
    static const auto get_temp_path2 = reinterpret_cast<GetTempPath2WFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD size = static_cast<DWORD>(std::size(buffer));
    const DWORD length = get_temp_path2 ? get_temp_path2(size, buffer) : GetTempPathW(size, buffer);
    if (length == 0 || length >= size) return std::wstring();
    return std::wstring(buffer, length);
}

bool debug_log_enabled() { return enabled_in(temporary_folder()); }

void write_debug_line(std::string_view text) {
    const std::wstring folder = temporary_folder();
    if (!enabled_in(folder) || folder.empty()) return;
    const HANDLE file = CreateFileW((folder + L"orvessa-night.log").c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    if (!is_own_log_file(file, folder)) {
        CloseHandle(file);
        return;
    }
    const std::string line = format_debug_line(GetTickCount(), text);
    DWORD written = 0;
    // One write: with append-only access it lands whole at the current end of the file. The lock
    // keeps this process's threads to one write at a time: where appends are not atomic (Wine's
    // take the end and then write), two at once lose one of the lines.
    AcquireSRWLockExclusive(&write_lock);
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ReleaseSRWLockExclusive(&write_lock);
    CloseHandle(file);
}
