// The argument list's log form, from arguments of any UTF-16 units. It must be valid UTF-8 on one
// line (no raw control character or line separator), and reading it back (a bracketed list of
// double-quoted strings, comma and blank between them, with the backslash escapes) must give each
// argument's scalar values, unpaired surrogates as U+FFFD; \u{hex} only for characters that have
// no short escape and are not printable.
// Input: a list of arguments (fuzz_input.h), program path first.
#include "fuzz_input.h"
#include "common/log_text.h"

namespace {

bool is_unprintable(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

bool has_short_escape(char32_t c) { return c == U'\t' || c == U'\r' || c == U'\n' || c == U'\0'; }

// The quoted strings of the list, or false when the text is not one.
bool read_list(const std::u32string& text, std::vector<std::u32string>& items) {
    std::size_t i = 0;
    auto next = [&](char32_t c) {
        if (i < text.size() && text[i] == c) return ++i, true;
        return false;
    };
    if (!next(U'[')) return false;
    if (next(U']')) return i == text.size();
    for (;;) {
        if (!next(U'"')) return false;
        std::u32string item;
        for (;;) {
            if (i >= text.size()) return false;
            const char32_t c = text[i++];
            if (c == U'"') break;
            if (c != U'\\') {
                if (is_unprintable(c)) return false;
                item += c;
                continue;
            }
            if (i >= text.size()) return false;
            const char32_t e = text[i++];
            switch (e) {
                case U'\\': item += U'\\'; continue;
                case U'"': item += U'"'; continue;
                case U't': item += U'\t'; continue;
                case U'r': item += U'\r'; continue;
                case U'n': item += U'\n'; continue;
                case U'0': item += U'\0'; continue;
                case U'u': break;
                default: return false;
            }
            if (!next(U'{')) return false;
            char32_t value = 0;
            std::size_t digits = 0;
            while (i < text.size() && text[i] != U'}') {
                const char32_t h = text[i++];
                const int v = h >= U'0' && h <= U'9' ? int(h - U'0') : h >= U'a' && h <= U'f' ? int(h - U'a' + 10) : -1;
                if (v < 0 || (digits == 0 && v == 0) || ++digits > 6) return false;
                value = value * 16 + v;
            }
            if (!next(U'}') || digits == 0) return false;
            if (!is_unprintable(value) || has_short_escape(value)) return false;
            item += value;
        }
        items.push_back(item);
        if (next(U']')) return i == text.size();
        if (!next(U',') || !next(U' ')) return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::vector<std::u16string> arguments = split_items(utf16_units(data, size));
    const std::string logged = format_argument_list(arguments);
    std::u32string text;
    FUZZ_CHECK(decode_well_formed_utf8(logged, &text));
    for (char32_t c : text) FUZZ_CHECK(!is_unprintable(c));
    std::vector<std::u32string> items;
    FUZZ_CHECK(read_list(text, items));
    FUZZ_CHECK(items.size() == arguments.size());
    for (std::size_t i = 0; i < items.size(); ++i) FUZZ_CHECK(items[i] == scalar_values(arguments[i]));
    return 0;
}
