// What the end of a browser process means for a full-screen run, and which environment the next
// page is made on. Portable: the Win32 host layer gives the process IDs and what it knows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A browser process that ends takes the web views it serves with it, so it ends the run while a
// listed page still uses it. The runtime also shuts a browser down on its own once its last web
// view is closed (the page of a monitor that went): with no listed page on it, nothing is lost.
// `listed_page_browsers` holds the browser process ID of every listed page (0 where unknown).
bool browser_end_ends_run(uint32_t ended_browser, const std::vector<uint32_t>& listed_page_browsers);

// "page: browser process ID ended, exit code CODE", and ", no page uses it" when the run goes on.
std::string browser_end_line(uint32_t ended_browser, uint32_t exit_code, bool ends_run);

// Every page of a process is made on one environment, so that all of them use the runtime version
// and the browser process that the first one got, also when the runtime was updated since.
// A new one is made only when there is none (none made yet, or its making failed), or when its
// browser process has ended: pages made on it would never show.
enum class EnvironmentUse { Make, Reuse, Renew };
EnvironmentUse environment_use(bool made, bool browser_ended);

// "page: browser process ID of the environment ended, making a new environment"
std::string environment_renewed_line(uint32_t ended_browser);
