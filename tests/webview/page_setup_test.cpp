/*
 * Checks what a page is given before it starts and how the messages it sends back are read.
 * `compose_page_setup` is compared by its exact startup scripts, log line, bounds and focus flag,
 * and the fixed settings are pinned one by one. The scripts and `classify_page_message` belong
 * together: the report script posts text with the `log:` prefix, which the classifier must
 * recognise.
 */
#include <gtest/gtest.h>

#include "webview/page_setup.h"

namespace {

// Must come first among the scripts, because the report posts through `window.ipc`.
// `defineProperty` makes the property read-only by default and `freeze` does the same for its
// content, so later page code cannot replace the function.
const std::string bridge =
    "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s => "
    "window.chrome.webview.postMessage(s) }) });";
// Waits 1.5 s after the load event before measuring. `g20` is null when no ramp was injected, so
// the script also works without one.
const std::string report =
    "addEventListener('load', function () { setTimeout(function () { window.ipc.postMessage('log:' + "
    "JSON.stringify({ w: innerWidth, h: innerHeight, dpr: devicePixelRatio, sw: screen.width, sh: screen.height, "
    "ramp: !!window.orvessaRamp, g20: window.orvessaRamp ? window.orvessaRamp.g.slice(18, 24) : null })); }, 1500); "
    "});";
const std::string preview = "window.orvessaPreview = true;";

// Three runs of 256 entries, each rising from 0 to 257 * 255 = 65535, the largest 16-bit value;
// index 256 starts again at 0.
GammaRamp identity() {
    GammaRamp ramp{};
    for (int i = 0; i < 768; ++i) ramp[i] = static_cast<uint16_t>(257 * (i % 256));
    return ramp;
}

// The order is bridge, report, preview, ramp, with the unwanted ones left out. Focus is moved only
// when the page is not a preview.
TEST(PageSetup, ScriptsInOrderForEveryCombination) {
    const std::string ramp = "window.orvessaRamp = " + gamma_ramp_json(identity()) + ";";
    struct Case {
        bool debug;
        bool preview;
        bool with_ramp;
        std::vector<std::string> scripts;
    };
    const Case cases[] = {
        {false, false, false, {bridge}},
        {true, false, false, {bridge, report}},
        {false, true, false, {bridge, preview}},
        {false, false, true, {bridge, ramp}},
        {true, true, true, {bridge, report, preview, ramp}},
        {false, true, true, {bridge, preview, ramp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "debug " << c.debug << " preview " << c.preview << " ramp " << c.with_ramp);
        const PageSetup setup = compose_page_setup(
            800, 600, 96, c.preview, c.debug, c.with_ramp ? std::optional<GammaRamp>(identity()) : std::nullopt);
        EXPECT_EQ(setup.startup_scripts, c.scripts);
        EXPECT_EQ(setup.move_focus, !c.preview);
        EXPECT_EQ(setup.preview, c.preview);
    }
}

// The script text around the JSON is counted separately, so 4492 is the length of the JSON alone.
// It holds for this ramp only, and a change of spacing or number format would move it.
TEST(PageSetup, RampScriptLength) {
    EXPECT_EQ(ramp_script(identity()).size(), std::string("window.orvessaRamp = ;").size() + 4492);
}

// Width and height are raised to 1 independently, while the log keeps what was passed in: -5x7 is
// logged as such but gives bounds of 1x7. A DPI of 0 is logged unchanged.
TEST(PageSetup, LogLineShowsRawSizeAndBoundsAreAtLeastOnePixel) {
    struct Case {
        int32_t width, height;
        uint32_t dpi;
        bool preview;
        const char* line;
        int32_t bounds_width, bounds_height;
    };
    const Case cases[] = {
        {2560, 1440, 144, false, "window 2560x1440 dpi 144 preview false", 2560, 1440},
        {1280, 1024, 96, false, "window 1280x1024 dpi 96 preview false", 1280, 1024},
        {0, 0, 96, true, "window 0x0 dpi 96 preview true", 1, 1},
        {-5, 7, 0, false, "window -5x7 dpi 0 preview false", 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const PageSetup setup = compose_page_setup(c.width, c.height, c.dpi, c.preview, false, std::nullopt);
        EXPECT_EQ(setup.log_line, c.line);
        EXPECT_EQ(setup.width, c.bounds_width);
        EXPECT_EQ(setup.height, c.bounds_height);
    }
}

TEST(PageSetup, SettingsOfEveryPage) {
    EXPECT_TRUE(page_settings.script_enabled);
    EXPECT_FALSE(page_settings.dev_tools_enabled);
    EXPECT_FALSE(page_settings.zoom_control_enabled);
    EXPECT_FALSE(page_settings.pinch_zoom_enabled);
    EXPECT_FALSE(page_settings.status_bar_enabled);
    EXPECT_FALSE(page_settings.swipe_navigation_enabled);
    EXPECT_TRUE(page_settings.general_autofill_enabled);
    // Together with the sum of 0 in the next check this means opaque black.
    EXPECT_EQ(page_settings.background_alpha, 255);
    EXPECT_EQ(page_settings.background_red + page_settings.background_green + page_settings.background_blue, 0);
    EXPECT_EQ(page_browser_arguments,
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required");
}

// Commands match only as a whole and in lower case. After `log:` the rest is passed on untouched,
// spaces included, and is not read as a command: `log:exit` is logged and does not exit.
TEST(PageMessages, ExitFirstFrameLogAndEverythingElse) {
    struct Case {
        std::string message;
        PageMessageAction::Kind kind;
        std::string text;
    };
    // The entries with an embedded NUL give their length explicitly, as a plain literal would end
    // at the NUL and equal the valid command. They show that the full length is compared.
    const Case cases[] = {
        {"exit", PageMessageAction::Exit, ""},
        {"EXIT", PageMessageAction::Ignore, ""},
        {"Exit", PageMessageAction::Ignore, ""},
        {"exit ", PageMessageAction::Ignore, ""},
        {" exit", PageMessageAction::Ignore, ""},
        {"exi", PageMessageAction::Ignore, ""},
        {"", PageMessageAction::Ignore, ""},
        {"log:", PageMessageAction::Log, ""},
        {"log:hello", PageMessageAction::Log, "hello"},
        {"log: spaced  ", PageMessageAction::Log, " spaced  "},
        {"log:{\"w\":1280}", PageMessageAction::Log, "{\"w\":1280}"},
        {"log:exit", PageMessageAction::Log, "exit"},
        {"Log:x", PageMessageAction::Ignore, ""},
        {"log", PageMessageAction::Ignore, ""},
        {std::string("exit\0", 5), PageMessageAction::Ignore, ""},
        {"quit", PageMessageAction::Ignore, ""},
        {"first-frame", PageMessageAction::FirstFrame, ""},
        {"first-frame ", PageMessageAction::Ignore, ""},
        {"First-frame", PageMessageAction::Ignore, ""},
        {"first frame", PageMessageAction::Ignore, ""},
        {"first-fram", PageMessageAction::Ignore, ""},
        {std::string("first-frame\0", 12), PageMessageAction::Ignore, ""},
        {"log:first-frame", PageMessageAction::Log, "first-frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const PageMessageAction action = classify_page_message(c.message);
        EXPECT_EQ(action.kind, c.kind);
        // Empty for every kind but `Log`, so a rejected message leaves no text behind.
        EXPECT_EQ(action.log_text, c.text);
    }
}

}  // namespace
