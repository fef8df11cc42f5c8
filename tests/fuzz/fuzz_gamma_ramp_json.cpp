// gamma_ramp_json over any ramp: the text always reads back (strict JSON, see ramp_json_check.h)
// as the same ramp, between 1,555 and 4,627 ASCII characters; the start-up and update scripts wrap
// exactly that text.
// Input: the ramp's 768 values as little-endian 16-bit pairs (ramp_from_bytes).
#include "fuzz_input.h"
#include "ramp_json_check.h"
#include "webview/page_setup.h"
#include "webview/pending_ramps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const GammaRamp ramp = ramp_from_bytes(data, size);
    const std::string json = gamma_ramp_json(ramp);
    FUZZ_CHECK(json.size() >= 1555 && json.size() <= 4627);
    const auto read = read_ramp_json(json);
    FUZZ_CHECK(read && *read == ramp);
    FUZZ_CHECK(ramp_script(ramp) == "window.orvessaRamp = " + json + ";");
    FUZZ_CHECK(ramp_update_script(ramp) == "window.OrvessaNight && OrvessaNight.setRamp(" + json + ");");
    return 0;
}
