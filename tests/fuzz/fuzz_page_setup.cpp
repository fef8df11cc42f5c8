// A page's set-up from any client size, DPI, preview and debug switches and ramp. The log line
// reads back as the raw numbers, the bounds are at least 1 by 1 and otherwise the client size, the
// start-up scripts come in their fixed order, and the ramp script carries the ramp.
// Input: width and height (little-endian signed 32 bits), DPI (unsigned 32 bits), a flags byte
// (1 preview, 2 debug report, 4 a ramp), then the ramp's bytes (ramp_from_bytes).
#include <cinttypes>
#include <cstring>

#include "fuzz_input.h"
#include "ramp_json_check.h"
#include "webview/page_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 13) return 0;
    int32_t width, height;
    uint32_t dpi;
    std::memcpy(&width, data, 4);
    std::memcpy(&height, data + 4, 4);
    std::memcpy(&dpi, data + 8, 4);
    const bool preview = data[12] & 1, debug = data[12] & 2, with_ramp = data[12] & 4;
    const GammaRamp ramp = ramp_from_bytes(data + 13, size - 13);
    const PageSetup setup =
        compose_page_setup(width, height, dpi, preview, debug, with_ramp ? std::optional(ramp) : std::nullopt);

    int64_t w = 0, h = 0;
    uint64_t d = 0;
    char mode[8] = {};
    int used = 0;
    FUZZ_CHECK(std::sscanf(setup.log_line.c_str(), "window %" SCNd64 "x%" SCNd64 " dpi %" SCNu64 " preview %5s%n", &w,
                           &h, &d, mode, &used) == 4);
    FUZZ_CHECK(static_cast<std::size_t>(used) == setup.log_line.size());
    FUZZ_CHECK(w == width && h == height && d == dpi);
    FUZZ_CHECK(std::string_view(mode) == (preview ? "true" : "false"));
    FUZZ_CHECK(setup.log_line == "window " + std::to_string(w) + "x" + std::to_string(h) + " dpi " + std::to_string(d) +
                                     " preview " + mode);

    FUZZ_CHECK(setup.width == (width < 1 ? 1 : width) && setup.height == (height < 1 ? 1 : height));
    FUZZ_CHECK(setup.move_focus == !preview);
    FUZZ_CHECK(setup.preview == preview);

    std::vector<std::string> expected{std::string(bridge_script)};
    if (debug) expected.emplace_back(debug_report_script);
    if (preview) expected.emplace_back(preview_script);
    FUZZ_CHECK(setup.startup_scripts.size() == expected.size() + (with_ramp ? 1 : 0));
    for (std::size_t k = 0; k < expected.size(); ++k) FUZZ_CHECK(setup.startup_scripts[k] == expected[k]);
    if (with_ramp) {
        const std::string_view last = setup.startup_scripts.back();
        constexpr std::string_view head = "window.orvessaRamp = ";
        FUZZ_CHECK(last.substr(0, head.size()) == head && last.back() == ';');
        const auto read = read_ramp_json(last.substr(head.size(), last.size() - head.size() - 1));
        FUZZ_CHECK(read && *read == ramp);
    }
    return 0;
}
