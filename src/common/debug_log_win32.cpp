// The debug log on Windows: switch, temp folder and append-only file, all failures silent.
#include <windows.h>

#include <string>

#include "common/debug_log.h"
#include "common/log_text.h"

namespace {

using GetTempPath2WFn = DWORD(WINAPI*)(DWORD, LPWSTR);

bool debug_variable_present() {
    SetLastError(ERROR_SUCCESS);
    // With no buffer the call returns the size needed, 1 for an empty value, 0 only when absent.
    return GetEnvironmentVariableW(L"ORVESSA_NIGHT_DEBUG", nullptr, 0) != 0 ||
           GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

bool enabled_in(const std::wstring& folder) {
    if (debug_variable_present()) return true;
    if (folder.empty()) return false;
    return GetFileAttributesW((folder + L"orvessa-night-debug").c_str()) != INVALID_FILE_ATTRIBUTES;
}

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
    const HANDLE file = CreateFileW((folder + L"orvessa-night.log").c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string line = format_debug_line(GetTickCount(), text);
    DWORD written = 0;
    // One write: with append-only access it lands whole at the current end of the file.
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}
