// Texts of the debug log that do not need the system: the line itself and the lists in it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// "<tick> <text>\n": the text goes out unchanged, also when it holds line breaks.
std::string format_debug_line(uint32_t tick, std::string_view text);

// ["a", "b"]: each argument double-quoted, with backslash escapes for \ " tab CR LF NUL and
// \u{hex} for other control characters. Unpaired surrogates become U+FFFD.
std::string format_argument_list(const std::vector<std::u16string>& arguments);

// 0x8007000E: an HRESULT (or another 32-bit code) as the log writes it, eight upper-case digits.
std::string hresult_text(uint32_t code);

// [1, 2, 3], or [] when empty.
std::string format_id_list(const std::vector<uint32_t>& ids);
