#include "main/input_rule.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

int64_t cursor_distance(int32_t x0, int32_t y0, int32_t x, int32_t y) {
    const int64_t dx = int64_t(x) - x0;
    const int64_t dy = int64_t(y) - y0;
    return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

bool input_should_stop(int64_t distance, bool tick_changed, bool expired) {
    return distance > input_jitter_limit || expired || (tick_changed && distance == 0);
}

namespace {

// [+-] digits [. digits] [(e|E) [+-] digits], with digits on at least one side of the point.
bool is_decimal_number(std::string_view s) {
    size_t i = 0;
    auto digits = [&] {
        const size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - start;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == s.size();
}

}  // namespace

std::optional<int64_t> quit_deadline(std::u16string_view text, int64_t now_ns) {
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F) return std::nullopt;
        ascii += static_cast<char>(c);
    }
    if (!is_decimal_number(ascii)) return std::nullopt;
    std::string_view number = ascii;
    if (number.front() == '+') number.remove_prefix(1);
    double seconds = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), seconds);
    // An out-of-range exponent is too large (or rounds to zero, which is fine to reject too).
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    if (!std::isfinite(seconds) || (std::signbit(seconds) && seconds != 0)) return std::nullopt;
    const double nanoseconds = std::round(seconds * 1e9);
    if (!(nanoseconds < 9223372036854775808.0)) return std::nullopt;
    const auto offset = static_cast<int64_t>(nanoseconds);
    if (now_ns > 0 && offset > std::numeric_limits<int64_t>::max() - now_ns) return std::nullopt;
    return now_ns + offset;
}
