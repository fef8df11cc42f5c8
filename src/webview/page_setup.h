// What every web view is created with: its bounds, settings and start-up scripts, and what the
// host does with the page's messages. Composed here, applied by the Win32 host layer.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webview/gamma_ramp.h"

// WebView2 settings of every page; anything not named keeps the runtime's default.
struct PageSettings {
    bool script_enabled = true;
    bool dev_tools_enabled = false;
    bool zoom_control_enabled = false;
    bool pinch_zoom_enabled = false;
    bool status_bar_enabled = false;
    bool swipe_navigation_enabled = false;
    bool general_autofill_enabled = true;
    // Opaque black until the page paints: alpha, red, green, blue.
    uint8_t background_alpha = 255, background_red = 0, background_green = 0, background_blue = 0;
};
inline constexpr PageSettings page_settings{};

inline constexpr std::string_view page_browser_arguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

inline constexpr std::string_view bridge_script =
    "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s => "
    "window.chrome.webview.postMessage(s) }) });";
inline constexpr std::string_view debug_report_script =
    "addEventListener('load', function () { setTimeout(function () { window.ipc.postMessage('log:' + "
    "JSON.stringify({ w: innerWidth, h: innerHeight, dpr: devicePixelRatio, sw: screen.width, sh: screen.height, "
    "ramp: !!window.orvessaRamp, g20: window.orvessaRamp ? window.orvessaRamp.g.slice(18, 24) : null })); }, 1500); "
    "});";
inline constexpr std::string_view preview_script = "window.orvessaPreview = true;";

// "window.orvessaRamp = <json>;"
std::string ramp_script(const GammaRamp& ramp);

struct PageSetup {
    std::string log_line;  // "window WxH dpi D preview false"
    int32_t width;         // bounds at (0, 0), at least 1 by 1
    int32_t height;
    bool move_focus;
    bool preview;
    std::vector<std::string> startup_scripts;  // in registration order
};

// `width` and `height` are the client rectangle's (raw, possibly 0 or negative); `debug_report`
// is whether ORVESSA_NIGHT_DEBUG exists; `ramp` the monitor's ramp when it could be read.
PageSetup compose_page_setup(int32_t width, int32_t height, uint32_t dpi, bool preview, bool debug_report,
                             const std::optional<GammaRamp>& ramp);

struct PageMessageAction {
    enum Kind { Exit, Log, FirstFrame, Ignore } kind;
    std::string log_text;  // for Log: the text after "log:"
};

// "exit" or "first-frame" exactly, or "log:" and any text; everything else is ignored.
// Case-sensitive.
PageMessageAction classify_page_message(std::string_view message);
