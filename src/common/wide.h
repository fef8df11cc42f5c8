// Windows text (wchar_t, UTF-16) to and from the host's UTF-8, and the same UTF-16 units seen as
// either character type.
#pragma once
#include <string>
#include <string_view>

#include "common/text.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

// Copies nothing: the view is good only as long as the characters behind text.
inline std::u16string_view as_utf16(std::wstring_view text) {
    return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

inline std::wstring_view as_wide(std::u16string_view text) {
    return {reinterpret_cast<const wchar_t*>(text.data()), text.size()};
}

// Owned copies, for calls that need a terminating NUL.
inline std::wstring wide_string(std::u16string_view text) { return std::wstring(as_wide(text)); }

inline std::u16string utf16_string(std::wstring_view text) { return std::u16string(as_utf16(text)); }

inline std::string narrow(std::wstring_view text) { return utf16_to_utf8(as_utf16(text)); }

inline std::wstring widen(std::string_view text) {
    const std::u16string wide = utf8_to_utf16(text);
    // Copies the units, so the result outlives the local string.
    return {reinterpret_cast<const wchar_t*>(wide.data()), wide.size()};
}
