/*
 * Checks the JSON text that gamma_ramp_json builds from a ramp of 768 values, laid out as 256 for
 * r, then 256 for g, then 256 for b. Fixed ramps pin the exact length, the ends of the text and
 * the lack of white space. A ramp with marked entries then shows that each channel is cut at the
 * right place and keeps its order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "webview/gamma_ramp.h"

namespace {

// The factor 257 spreads 0..255 over the whole 16-bit range: 257 * 255 = 65535, so the cast loses
// nothing.
GammaRamp identity() {
    GammaRamp ramp{};
    for (int c = 0; c < 3; ++c)
        for (int m = 0; m < 256; ++m) ramp[c * 256 + m] = static_cast<uint16_t>(257 * m);
    return ramp;
}

TEST(GammaRampJson, LengthsOfTheFixedRamps) {
    GammaRamp zeros{};
    GammaRamp full;
    full.fill(65535);
    // Each channel has 1 + 3 * 3 + 35 * 4 + 217 * 5 = 1235 digits and 255 commas; three of them
    // plus 22 characters of keys and brackets make 4492.
    EXPECT_EQ(gamma_ramp_json(identity()).size(), 4492u);
    EXPECT_EQ(gamma_ramp_json(zeros).size(), 1555u);
    EXPECT_EQ(gamma_ramp_json(full).size(), 4627u);
}

TEST(GammaRampJson, IdentityChannelsBeginAndEndWithTheirValues) {
    const std::string text = gamma_ramp_json(identity());
    const std::string channel = "0,257,514,771,1028,";
    for (const char* key : {"{\"r\":[", ",\"g\":[", ",\"b\":["}) {
        SCOPED_TRACE(key);
        const auto at = text.find(std::string(key) + channel);
        ASSERT_NE(at, std::string::npos);
    }
    EXPECT_EQ(text.substr(text.size() - 20), ",65021,65278,65535]}");
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 3 * 255 + 2);
}

TEST(GammaRampJson, ZerosAreSingleDigitsAndTheTextHasNoWhiteSpace) {
    const std::string text = gamma_ramp_json(GammaRamp{});
    std::string expected_channel = "0";
    for (int i = 1; i < 256; ++i) expected_channel += ",0";
    EXPECT_EQ(text, "{\"r\":[" + expected_channel + "],\"g\":[" + expected_channel + "],\"b\":[" + expected_channel +
                        "]}");
}

TEST(GammaRampJson, ValuesKeepTableOrderPerChannel) {
    GammaRamp ramp{};
    // The marks sit on the first and last index of each channel and all differ, so a shift by one
    // or a swapped channel shows up.
    ramp[0] = 1;
    ramp[255] = 10;
    ramp[256] = 100;
    ramp[511] = 1000;
    ramp[512] = 10000;
    ramp[767] = 65535;
    const std::string text = gamma_ramp_json(ramp);
    // Groups 1, 3 and 5 hold whole channels; the even groups keep just the last repeated ",value",
    // so they are not used below.
    const std::regex shape(R"(^\{"r":\[(\d+(,\d+){255})\],"g":\[(\d+(,\d+){255})\],"b":\[(\d+(,\d+){255})\]\}$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, shape));
    EXPECT_EQ(match[1].str().substr(0, 2), "1,");
    EXPECT_EQ(match[1].str().substr(match[1].length() - 3), ",10");
    EXPECT_EQ(match[3].str().substr(0, 4), "100,");
    EXPECT_EQ(match[3].str().substr(match[3].length() - 5), ",1000");
    EXPECT_EQ(match[5].str().substr(0, 6), "10000,");
    EXPECT_EQ(match[5].str().substr(match[5].length() - 6), ",65535");
}

}  // namespace
