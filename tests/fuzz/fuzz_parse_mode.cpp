// The command line into a mode: any arguments of any UTF-16 units. The mode must agree with a
// reading of the rules written apart from the parser: the first argument that looks like a switch
// ("/x" or "-x" with an ASCII letter and no backslash before a colon, or a single ASCII letter)
// decides, its key compared without ASCII case, the handle text (after a colon, or the next
// argument) trimmed of Unicode white space and read as a 64-bit decimal.
// Input: a list of arguments (fuzz_input.h), those after the program path.
#include <cstdint>
#include <optional>

#include "fuzz_input.h"
#include "main/mode.h"

namespace {

bool equals_ignoring_ascii_case(std::u16string_view text, std::u16string_view lower_key) {
    if (text.size() != lower_key.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t k = lower_key[i];
        const bool letter = k >= u'a' && k <= u'z';
        if (text[i] != k && !(letter && text[i] == k - (u'a' - u'A'))) return false;
    }
    return true;
}

bool equals_any(std::u16string_view key, std::initializer_list<std::u16string_view> keys) {
    for (auto k : keys)
        if (equals_ignoring_ascii_case(key, k)) return true;
    return false;
}

// Every code point with the Unicode White_Space property.
constexpr char16_t white_space[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
                                    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_listed_white_space(char16_t unit) {
    for (char16_t w : white_space)
        if (unit == w) return true;
    return false;
}

// Sign, digits, nothing else; the value checked against the 64-bit range in 128 bits.
std::optional<int64_t> read_handle(std::u16string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_listed_white_space(text[begin])) ++begin;
    while (end > begin && is_listed_white_space(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
    bool negative = false;
    if (!text.empty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    __int128 value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > (__int128(1) << 63)) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT64_MAX || value < INT64_MIN) return std::nullopt;
    return static_cast<int64_t>(value);
}

bool ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool switch_like(const std::u16string& argument) {
    const std::u16string key = argument.substr(0, argument.find(u':'));
    if (key.size() == 1) return ascii_letter(key[0]);
    if (key.size() < 2 || (key[0] != u'/' && key[0] != u'-') || !ascii_letter(key[1])) return false;
    for (char16_t c : key)
        if (c == u'\\') return false;
    return true;
}

Mode expected_mode(std::vector<std::u16string> arguments) {
    while (!arguments.empty() && !switch_like(arguments[0])) arguments.erase(arguments.begin());
    const std::u16string first = arguments.empty() ? std::u16string() : arguments[0];
    const std::size_t colon = first.find(u':');
    const std::u16string_view key = std::u16string_view(first).substr(0, colon);
    if (equals_any(key, {u"/s", u"-s", u"s"})) return {ModeKind::Run, 0};
    if (equals_any(key, {u"/install-system"})) return {ModeKind::InstallSystem, 0};
    if (equals_any(key, {u"/p", u"-p", u"p"})) {
        const std::u16string handle_text = colon != std::u16string::npos ? first.substr(colon + 1)
                                           : arguments.size() > 1        ? arguments[1]
                                                                         : std::u16string();
        const auto handle = read_handle(handle_text);
        if (handle && *handle != 0) return {ModeKind::Preview, *handle};
    }
    return {ModeKind::Settings, 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::vector<std::u16string> arguments = split_items(utf16_units(data, size));
    const Mode mode = parse_mode(arguments);
    const Mode expected = expected_mode(arguments);
    FUZZ_CHECK(mode.kind == expected.kind);
    FUZZ_CHECK(mode.preview_parent == expected.preview_parent);
    FUZZ_CHECK((mode.kind == ModeKind::Preview) == (mode.preview_parent != 0));
    // Only the first switch and the argument after it can matter.
    std::size_t at = 0;
    while (at < arguments.size() && !looks_like_switch(arguments[at])) at++;
    if (at + 2 < arguments.size()) {
        const Mode two = parse_mode({arguments[at], arguments[at + 1]});
        FUZZ_CHECK(two.kind == mode.kind && two.preview_parent == mode.preview_parent);
    }
    return 0;
}
