#include "main/mode.h"

#include <limits>

namespace {

bool is_white_space(char16_t c) {
    // The Unicode White_Space property; every such character lies in the BMP.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::u16string ascii_lower(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return out;
}

}  // namespace

std::u16string_view trim_white_space(std::u16string_view text) {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    return text;
}

bool parse_int64(std::u16string_view text, int64_t& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    // Accumulate as a negative number so that the minimum value fits.
    int64_t acc = 0;
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        const int digit = c - u'0';
        if (acc < (min + digit) / 10) return false;
        acc = acc * 10 - digit;
    }
    if (!negative) {
        if (acc == min) return false;
        acc = -acc;
    }
    value = acc;
    return true;
}

bool looks_like_switch(std::u16string_view argument) {
    const std::u16string_view key = argument.substr(0, argument.find(u':'));
    const auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (key.size() == 1) return letter(key[0]);
    // A piece of a path split at its blanks ("Night\OrvessaNight.scr") holds a backslash.
    return key.size() >= 2 && (key[0] == u'/' || key[0] == u'-') && letter(key[1]) &&
           key.find(u'\\') == std::u16string_view::npos;
}

Mode parse_mode(const std::vector<std::u16string>& arguments) {
    // Windows may start the program by a path it did not quote; the pieces of that path come
    // first, so the mode is the first argument that looks like a switch.
    std::size_t at = 0;
    while (at < arguments.size() && !looks_like_switch(arguments[at])) at++;
    const std::u16string first = at < arguments.size() ? ascii_lower(arguments[at]) : std::u16string();
    const auto colon = first.find(u':');
    const std::u16string_view key = std::u16string_view(first).substr(0, colon);

    if (key == u"/s" || key == u"-s" || key == u"s") return {ModeKind::Run, 0};
    if (key == u"/install-system") return {ModeKind::InstallSystem, 0};
    if (key == u"/p" || key == u"-p" || key == u"p") {
        // With a colon the handle is what follows it (the original text: lowering only touched
        // ASCII letters, which a number never holds); without one it is the next argument.
        std::u16string_view handle_text;
        if (colon != std::u16string::npos) {
            handle_text = std::u16string_view(first).substr(colon + 1);
        } else if (at + 1 < arguments.size()) {
            handle_text = arguments[at + 1];
        }
        int64_t handle = 0;
        if (parse_int64(trim_white_space(handle_text), handle) && handle != 0) {
            return {ModeKind::Preview, handle};
        }
    }
    return {ModeKind::Settings, 0};
}
