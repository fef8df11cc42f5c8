#include "common/final_path_win32.h"

std::optional<std::wstring> final_path_of(HANDLE entry) {
    std::wstring buffer(MAX_PATH, L'\0');
    // A name that grows between the two calls (a rename meanwhile) gets one more try.
    for (int tries = 0; tries < 3; ++tries) {
        const DWORD length = GetFinalPathNameByHandleW(entry, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.assign(length + 1, L'\0');
    }
    return std::nullopt;
}
