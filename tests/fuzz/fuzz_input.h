// What every fuzz target shares: turning the fuzzer's bytes into UTF-16 texts and lists, and a
// check that stops the run with the failed property (libFuzzer keeps the input as a crash file).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                                                          \
    do {                                                                                               \
        if (!(condition)) {                                                                            \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);    \
            std::abort();                                                                              \
        }                                                                                              \
    } while (0)

// The bytes as little-endian UTF-16 units, any unit at all (lone surrogates included); an odd last
// byte is dropped.
inline std::u16string utf16_units(const uint8_t* data, std::size_t size) {
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    return units;
}

// A list of texts: the first unit is the terminator of every item, so that any unit can also
// occur inside an item. A last item without its terminator still counts when it is not empty.
// "" is the empty list; ";" (terminator ';' and nothing more) too; ";;" is one empty item.
inline std::vector<std::u16string> split_items(std::u16string_view units) {
    std::vector<std::u16string> items;
    if (units.empty()) return items;
    const char16_t terminator = units.front();
    units.remove_prefix(1);
    std::u16string item;
    for (char16_t unit : units) {
        if (unit == terminator) {
            items.push_back(item);
            item.clear();
        } else {
            item += unit;
        }
    }
    if (!item.empty()) items.push_back(item);
    return items;
}

inline bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Scalar values of a UTF-16 text, each unpaired surrogate read as U+FFFD.
inline std::u32string scalar_values(std::u16string_view units) {
    std::u32string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
            out += static_cast<char32_t>(0x10000 + ((unit & 0x3FF) << 10) + (units[i + 1] & 0x3FF));
            ++i;
        } else {
            out += is_high_surrogate(unit) || is_low_surrogate(unit) ? U'\uFFFD' : static_cast<char32_t>(unit);
        }
    }
    return out;
}

// The length of the well-formed UTF-8 sequence that starts at `i`, by the table of well-formed
// byte sequences in the Unicode standard (chapter 3), or 0 when the bytes there are ill-formed.
inline std::size_t well_formed_length(std::string_view bytes, std::size_t i) {
    auto at = [&](std::size_t k) { return i + k < bytes.size() ? static_cast<uint8_t>(bytes[i + k]) : 0; };
    auto in = [](uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; };
    const uint8_t b0 = at(0);
    auto tail = [&](std::size_t from, std::size_t length) {
        for (std::size_t k = from; k < length; ++k)
            if (i + k >= bytes.size() || !in(at(k), 0x80, 0xBF)) return std::size_t{0};
        return length;
    };
    if (b0 <= 0x7F) return 1;
    if (in(b0, 0xC2, 0xDF)) return tail(1, 2);
    if (b0 == 0xE0) return in(at(1), 0xA0, 0xBF) ? tail(2, 3) : 0;
    if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) return tail(1, 3);
    if (b0 == 0xED) return in(at(1), 0x80, 0x9F) ? tail(2, 3) : 0;
    if (b0 == 0xF0) return in(at(1), 0x90, 0xBF) ? tail(2, 4) : 0;
    if (in(b0, 0xF1, 0xF3)) return tail(1, 4);
    if (b0 == 0xF4) return in(at(1), 0x80, 0x8F) ? tail(2, 4) : 0;
    return 0;
}

inline char32_t scalar_at(std::string_view bytes, std::size_t i, std::size_t length) {
    static constexpr uint8_t lead_mask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = static_cast<uint8_t>(bytes[i]) & lead_mask[length];
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
    return value;
}

// The scalar values of UTF-8 text, or false at the first ill-formed byte.
inline bool decode_well_formed_utf8(std::string_view bytes, std::u32string* out = nullptr) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = well_formed_length(bytes, i);
        if (length == 0) return false;
        if (out) *out += scalar_at(bytes, i, length);
        i += length;
    }
    return true;
}

// The scalar values of any bytes: each byte that does not start a well-formed sequence is one
// U+FFFD, and reading goes on with the next byte.
inline std::u32string decode_replacing_each_bad_byte(std::string_view bytes) {
    std::u32string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = well_formed_length(bytes, i);
        out += length ? scalar_at(bytes, i, length) : U'\uFFFD';
        i += length ? length : 1;
    }
    return out;
}
