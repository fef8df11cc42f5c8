// Placeholder until the web view layer exists: no window gets a page.
#include "webview/page_host.h"

std::wstring user_data_folder() { return std::wstring(); }

Page* attach_page(HWND, const std::wstring&, bool) { return nullptr; }

void run_page_script(Page*, const std::wstring&) {}

std::vector<BrowserProcess> page_browser_processes() { return {}; }
