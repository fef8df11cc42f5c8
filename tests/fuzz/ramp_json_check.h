// A strict reader of the gamma ramp JSON for the fuzz targets: JSON without any white space, one
// object with exactly the members "r", "g" and "b" in that order, each an array of 256 integers
// from 0 to 65535 written plainly (no sign, fraction, exponent or leading zero).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_input.h"
#include "webview/gamma_ramp.h"

inline std::optional<GammaRamp> read_ramp_json(std::string_view text) {
    GammaRamp ramp{};
    std::size_t i = 0;
    auto take = [&](std::string_view token) {
        if (text.substr(i, token.size()) != token) return false;
        i += token.size();
        return true;
    };
    if (!take("{")) return std::nullopt;
    constexpr std::string_view keys[] = {"\"r\"", "\"g\"", "\"b\""};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        if (channel > 0 && !take(",")) return std::nullopt;
        if (!take(keys[channel]) || !take(":") || !take("[")) return std::nullopt;
        for (std::size_t m = 0; m < 256; ++m) {
            if (m > 0 && !take(",")) return std::nullopt;
            const std::size_t start = i;
            uint32_t value = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                value = value * 10 + (text[i] - '0');
                if (value > 65535) return std::nullopt;
                ++i;
            }
            const std::size_t digits = i - start;
            if (digits == 0 || (digits > 1 && text[start] == '0')) return std::nullopt;
            ramp[channel * 256 + m] = static_cast<uint16_t>(value);
        }
        if (!take("]")) return std::nullopt;
    }
    if (!take("}") || i != text.size()) return std::nullopt;
    return ramp;
}

// The ramp from the fuzzer's bytes: 768 little-endian 16-bit values, the bytes repeated when
// there are fewer than 1536 and zeros when there are none.
inline GammaRamp ramp_from_bytes(const uint8_t* data, std::size_t size) {
    GammaRamp ramp{};
    if (size == 0) return ramp;
    for (std::size_t k = 0; k < ramp.size(); ++k) {
        ramp[k] = static_cast<uint16_t>(data[(2 * k) % size] | (data[(2 * k + 1) % size] << 8));
    }
    return ramp;
}
