#include "main/input_rule.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

int64_t cursor_distance(int32_t x0, int32_t y0, int32_t x, int32_t y) {
    const int64_t dx = int64_t(x) - x0;
    const int64_t dy = int64_t(y) - y0;
    return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

namespace {

void rearm(InputWatch& watch, const InputReading& reading) {
    watch.start = watch.previous = reading;
    watch.key_suspected = false;
    watch.move_owes_time = false;
}

int64_t saturating_add(int64_t a, int64_t b) {
    constexpr int64_t latest = std::numeric_limits<int64_t>::max();
    constexpr int64_t earliest = std::numeric_limits<int64_t>::min();
    if (b > 0 && a > latest - b) return latest;
    if (b < 0 && a < earliest - b) return earliest;
    return a + b;
}

// A new layout at `now`: the settling it may still take, within the bound over the last window.
void grant_settling(InputWatch& watch, int64_t now) {
    const int64_t window_start = saturating_add(now, -settle_window_ns);
    int64_t absorbed = 0;
    std::vector<SettleSpan> kept;
    for (SettleSpan span : watch.settled) {
        span.until_ns = std::min(span.until_ns, now);  // a new change ends the settling before it
        const int64_t from = std::max(span.from_ns, window_start);
        if (span.until_ns <= from) continue;
        absorbed += span.until_ns - from;
        kept.push_back({from, span.until_ns});
    }
    const int64_t grant = std::max<int64_t>(0, layout_settle_ns - absorbed);
    watch.settle_until_ns = saturating_add(now, grant);
    if (watch.settle_until_ns > now) kept.push_back({now, watch.settle_until_ns});
    watch.settled = std::move(kept);
}

}  // namespace

InputPoll input_poll(InputWatch& watch, const InputReading& reading, bool expired, int64_t now_ns) {
    const bool failure_began = !reading.read && !watch.failing;
    watch.failing = !reading.read;
    const InputReading& start = watch.start;
    if (!reading.read) {
        const int64_t distance =
            watch.armed ? cursor_distance(start.x, start.y, watch.previous.x, watch.previous.y) : 0;
        return {expired ? InputPoll::Stop : InputPoll::Skipped, distance, failure_began, false};
    }
    if (!watch.armed) {
        watch.armed = true;
        rearm(watch, reading);
        return {InputPoll::Armed, 0, failure_began, false};
    }
    if (reading.raw_events > 0) watch.raw_seen = true;
    if (!expired && reading.layout != start.layout) {
        rearm(watch, reading);
        grant_settling(watch, now_ns);
        return {InputPoll::Rearmed, 0, failure_began, true};
    }
    if (!expired && now_ns < watch.settle_until_ns) {
        if (reading.x == start.x && reading.y == start.y && reading.tick == start.tick) {
            return {InputPoll::Watching, 0, failure_began, false};
        }
        rearm(watch, reading);
        return {InputPoll::Rearmed, 0, failure_began, false};
    }
    const bool moved = reading.x != watch.previous.x || reading.y != watch.previous.y;
    const bool new_time = reading.tick != watch.previous.tick;
    const bool told = reading.raw_events > 0;  // the new time is that of events the watcher saw
    bool key = false;
    if (moved) {
        watch.key_suspected = false;
        watch.move_owes_time = !new_time;
    } else {
        if (told) {
            watch.key_suspected = false;
        } else if (watch.key_suspected) {
            // Still for a second poll; where events come, also none for their usual lag.
            key = !watch.raw_seen || now_ns - watch.suspected_ns >= raw_input_lag_ns;
        } else if (new_time && !watch.move_owes_time) {
            watch.key_suspected = true;
            watch.suspected_ns = now_ns;
        }
        watch.move_owes_time = false;
    }
    watch.previous = reading;
    const int64_t distance = cursor_distance(start.x, start.y, reading.x, reading.y);
    const bool stop = distance > input_jitter_limit || key || expired;
    return {stop ? InputPoll::Stop : InputPoll::Watching, distance, failure_began, false};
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

// For a number that is out of the double's range: whether it lies below 1 (and so rounds to zero)
// rather than above the largest double. `s` is a valid decimal number without its sign; its value
// is 0.d... x 10^(order + exponent) with d the first nonzero digit.
bool is_below_one(std::string_view s) {
    int64_t order = 0;
    bool nonzero_seen = false;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        nonzero_seen = nonzero_seen || s[i] != '0';
        if (nonzero_seen) ++order;  // an integer digit from the first nonzero one on
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            nonzero_seen = nonzero_seen || s[i] != '0';
            if (!nonzero_seen) --order;  // a zero between the point and the first nonzero digit
        }
    }
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        const bool negative = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        // Saturates far beyond any double's exponent, and beyond any digit count a text can hold.
        for (; i < s.size(); ++i) exponent = std::min<int64_t>(exponent * 10 + (s[i] - '0'), int64_t(1) << 50);
        if (negative) exponent = -exponent;
    }
    return order + exponent <= 0;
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
    if (error == std::errc::result_out_of_range) {
        // Too large is no deadline; too small to tell from zero is zero seconds, unless negative.
        if (number.front() == '-' || !is_below_one(number)) return std::nullopt;
        seconds = 0;
    } else if (error != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    if (!std::isfinite(seconds) || (std::signbit(seconds) && seconds != 0)) return std::nullopt;
    const double nanoseconds = std::round(seconds * 1e9);
    if (!(nanoseconds < 9223372036854775808.0)) return std::nullopt;
    const auto offset = static_cast<int64_t>(nanoseconds);
    if (now_ns > 0 && offset > std::numeric_limits<int64_t>::max() - now_ns) return std::nullopt;
    return now_ns + offset;
}
