/*
 * Writes the ramp as compact JSON, one channel after another.
 */
#include "webview/gamma_ramp.h"

#include <charconv>

std::string gamma_ramp_json(const GammaRamp& ramp) {
    std::string text;
    // The longest possible text: 768 values of 5 digits (3840), 3 × 255 commas (765) and 22
    // characters of keys and brackets.
    text.reserve(4627);
    constexpr const char* keys[] = {"{\"r\":[", "],\"g\":[", "],\"b\":["};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        text += keys[channel];
        for (std::size_t i = 0; i < 256; ++i) {
            if (i > 0) text += ',';
            char digits[8];
            const auto end = std::to_chars(digits, digits + sizeof digits, ramp[channel * 256 + i]).ptr;
            text.append(digits, end);
        }
    }
    text += "]}";
    return text;
}
