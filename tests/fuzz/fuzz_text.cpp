// The conversions between UTF-16 and UTF-8, both ways over the same bytes.
// UTF-16 -> UTF-8 always gives well-formed UTF-8 whose scalar values are the text's, each unpaired
// surrogate as U+FFFD, so that well-formed text comes back unchanged. UTF-8 -> UTF-16 gives
// well-formed UTF-16 holding what a decoder by the standard's table of well-formed sequences reads,
// each byte that starts no such sequence as one U+FFFD; well-formed UTF-8 comes back unchanged.
// Input: any bytes, read once as UTF-16LE units and once as UTF-8.
#include "fuzz_input.h"
#include "common/text.h"

namespace {

bool is_well_formed_utf16(std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (is_high_surrogate(units[i])) {
            if (i + 1 >= units.size() || !is_low_surrogate(units[i + 1])) return false;
            ++i;
        } else if (is_low_surrogate(units[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::u16string units = utf16_units(data, size);
    const std::string utf8 = utf16_to_utf8(units);
    std::u32string decoded;
    FUZZ_CHECK(decode_well_formed_utf8(utf8, &decoded));
    FUZZ_CHECK(decoded == scalar_values(units));
    const std::u16string back = utf8_to_utf16(utf8);
    FUZZ_CHECK(is_well_formed_utf16(back));
    if (is_well_formed_utf16(units)) FUZZ_CHECK(back == units);
    FUZZ_CHECK(scalar_values(back) == decoded);

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = utf8_to_utf16(bytes);
    FUZZ_CHECK(is_well_formed_utf16(wide));
    FUZZ_CHECK(scalar_values(wide) == decode_replacing_each_bad_byte(bytes));
    const bool well_formed = decode_well_formed_utf8(bytes);
    FUZZ_CHECK((utf16_to_utf8(wide) == bytes) == well_formed);
    return 0;
}
