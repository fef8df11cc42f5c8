#include "common/log_text.h"

#include <cstdio>

#include "common/text.h"

namespace {

bool is_control(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

void append_escaped(std::string& out, const std::u16string& argument) {
    // Work on code points; a lone surrogate is one U+FFFD, as everywhere else in the host.
    const std::u16string units = utf8_to_utf16(utf16_to_utf8(argument));
    out += '"';
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size()) {
            // After the round trip a high surrogate is followed by its low half: D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            ++i;
        }
        switch (cp) {
            // Here continue moves the for loop on, so a character escaped in the switch skips the
            // output code below.
            case U'\\': out += "\\\\"; continue;
            case U'"': out += "\\\""; continue;
            case U'\t': out += "\\t"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\0': out += "\\0"; continue;
            default: break;
        }
        if (is_control(cp)) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
            out += buffer;
        } else if (cp >= 0x10000) {
            // i already stands on the low half, so the pair begins at i - 1.
            out += utf16_to_utf8(units.substr(i - 1, 2));
        } else {
            out += utf16_to_utf8(std::u16string(1, static_cast<char16_t>(cp)));
        }
    }
    out += '"';
}

}  // namespace

std::string format_debug_line(uint32_t tick, std::string_view text) {
    std::string line = std::to_string(tick);
    line += ' ';
    line += text;
    line += '\n';
    return line;
}

std::string format_argument_list(const std::vector<std::u16string>& arguments) {
    std::string out = "[";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) out += ", ";
        append_escaped(out, arguments[i]);
    }
    out += ']';
    return out;
}

std::string format_id_list(const std::vector<uint32_t>& ids) {
    std::string out = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(ids[i]);
    }
    out += ']';
    return out;
}

std::string hresult_text(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}
