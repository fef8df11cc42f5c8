/*
 * Turns a window's measurements and mode into the full recipe for its web view, and sorts the
 * messages the page posts back. Nothing here calls the system, so the results depend on the
 * arguments alone.
 */
#include "webview/page_setup.h"

#include <algorithm>

std::string ramp_script(const GammaRamp& ramp) { return "window.orvessaRamp = " + gamma_ramp_json(ramp) + ";"; }

PageSetup compose_page_setup(int32_t width, int32_t height, uint32_t dpi, bool preview, bool debug_report,
                             const std::optional<GammaRamp>& ramp) {
    PageSetup setup;
    setup.log_line = "window " + std::to_string(width) + "x" + std::to_string(height) + " dpi " + std::to_string(dpi) +
                     " preview " + (preview ? "true" : "false");
    // The log line above keeps the raw size: a client width of 0 is logged as 0 but gives bounds 1
    // wide.
    setup.width = std::max<int32_t>(width, 1);
    setup.height = std::max<int32_t>(height, 1);
    setup.move_focus = !preview;
    setup.preview = preview;
    // The bridge goes first, because it defines the window.ipc that the debug report posts
    // through.
    setup.startup_scripts.emplace_back(bridge_script);
    if (debug_report) setup.startup_scripts.emplace_back(debug_report_script);
    if (preview) setup.startup_scripts.emplace_back(preview_script);
    if (ramp) setup.startup_scripts.push_back(ramp_script(*ramp));
    return setup;
}

PageMessageAction classify_page_message(std::string_view message) {
    if (message == "exit") return {PageMessageAction::Exit, {}};
    if (message == "first-frame") return {PageMessageAction::FirstFrame, {}};
    constexpr std::string_view log_prefix = "log:";
    // substr stops at the end of a short message, so "lo" simply fails to match; "log:" alone is a
    // Log with empty text.
    if (message.substr(0, log_prefix.size()) == log_prefix) {
        return {PageMessageAction::Log, std::string(message.substr(log_prefix.size()))};
    }
    return {PageMessageAction::Ignore, {}};
}
