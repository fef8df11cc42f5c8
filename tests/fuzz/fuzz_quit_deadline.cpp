// ORVESSA_NIGHT_QUIT_AFTER, any UTF-16 text, at any reading of the monotonic clock. A deadline is
// never before the clock's reading; it exists exactly when the text is a plain decimal number
// (checked here by a state table of the grammar) whose value is not negative and whose nanoseconds
// fit after the reading, and it lies that many nanoseconds on (worked out in long double).
// Input: 8 bytes of the clock reading (little-endian nanoseconds), then the text as UTF-16LE.
#include <clocale>
#include <cmath>
#include <cstring>
#include <optional>

#include "fuzz_input.h"
#include "main/input_rule.h"

namespace {

// [+-] digits [. digits] [(e|E) [+-] digits], digits on at least one side of the point.
bool matches_number_grammar(std::string_view text) {
    enum { start, sign, integer, point_after_digits, bare_point, fraction, e, exponent_sign, exponent, dead };
    constexpr bool accepting[] = {false, false, true, true, false, true, false, false, true, false};
    int state = start;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool plus_minus = c == '+' || c == '-';
        const bool point = c == '.';
        const bool exp = c == 'e' || c == 'E';
        switch (state) {
            case start: state = plus_minus ? sign : digit ? integer : point ? bare_point : dead; break;
            case sign: state = digit ? integer : point ? bare_point : dead; break;
            case integer: state = digit ? integer : point ? point_after_digits : exp ? e : dead; break;
            case point_after_digits: state = digit ? fraction : exp ? e : dead; break;
            case bare_point: state = digit ? fraction : dead; break;
            case fraction: state = digit ? fraction : exp ? e : dead; break;
            case e: state = plus_minus ? exponent_sign : digit ? exponent : dead; break;
            case exponent_sign: state = digit ? exponent : dead; break;
            case exponent: state = digit ? exponent : dead; break;
            default: return false;
        }
    }
    return accepting[state];
}

bool mantissa_is_zero(std::string_view text) {
    for (char c : text) {
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    int64_t now = 0;
    std::memcpy(&now, data, 8);
    const std::u16string text = utf16_units(data + 8, size - 8);
    const std::optional<int64_t> deadline = quit_deadline(text, now);
    if (deadline) FUZZ_CHECK(*deadline >= now);

    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F) {
            FUZZ_CHECK(!deadline);
            return 0;
        }
        ascii += static_cast<char>(c);
    }
    if (!matches_number_grammar(ascii)) {
        FUZZ_CHECK(!deadline);
        return 0;
    }
    const bool zero = mantissa_is_zero(ascii);
    if (ascii[0] == '-' && !zero) {
        FUZZ_CHECK(!deadline);
        return 0;
    }
    // The fuzzer's process runs in the "C" locale, so strtold reads the point as the decimal point.
    const long double seconds = zero ? 0.0L : std::fabs(std::strtold(ascii.c_str(), nullptr));
    const long double nanoseconds = seconds * 1e9L;
    const long double room = now > 0 ? static_cast<long double>(INT64_MAX - now) : 9223372036854775807.0L;
    // Too close to the limit to judge from here: the parser's double arithmetic decides.
    const long double margin = 1 + room * 1e-14L;
    if (std::isfinite(nanoseconds) && std::fabs(nanoseconds - room) <= margin) return 0;
    if (!std::isfinite(nanoseconds) || nanoseconds > room) {
        FUZZ_CHECK(!deadline);
        return 0;
    }
    FUZZ_CHECK(deadline);
    const long double offset = static_cast<long double>(*deadline - now);
    FUZZ_CHECK(std::fabs(offset - nanoseconds) <= 1 + nanoseconds * 1e-15L);
    return 0;
}
