/*
 * Decides from process IDs and flags whether an ended browser ends the run and which environment
 * to use, and words the log lines; it keeps no state.
 */
#include "webview/browser_end.h"

#include <algorithm>

bool browser_end_ends_run(uint32_t ended_browser, const std::vector<uint32_t>& listed_page_browsers) {
    // Unknown IDs are 0 in the list as well, so without this an unknown browser would match an
    // unknown page and end the run.
    if (ended_browser == 0) return false;
    return std::find(listed_page_browsers.begin(), listed_page_browsers.end(), ended_browser) !=
           listed_page_browsers.end();
}

std::string browser_end_line(uint32_t ended_browser, uint32_t exit_code, bool ends_run) {
    return "page: browser process " + std::to_string(ended_browser) + " ended, exit code " +
           std::to_string(exit_code) + (ends_run ? "" : ", no page uses it");
}

EnvironmentUse environment_use(bool made, bool browser_ended) {
    // Checked first: with no environment made, browser_ended does not matter.
    if (!made) return EnvironmentUse::Make;
    return browser_ended ? EnvironmentUse::Renew : EnvironmentUse::Reuse;
}

std::string environment_renewed_line(uint32_t ended_browser) {
    return "page: browser process " + std::to_string(ended_browser) +
           " of the environment ended, making a new environment";
}
