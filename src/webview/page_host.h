// Putting the night page into a screen window (the seam between the host and its web views).
#pragma once
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

// A window's page: the web view showing the night page. Owned by the UI thread; never released.
struct Page;

// The WebView2 user data folder shared by every web view of this process: <local app data or
// temporary folder>\Orvessa\Night, and for a preview Preview\<process ID>-<creation time> below
// it. The runtime gives every process that uses one folder the same browser process, and each run
// ends its browser process: a preview shares one neither with a full-screen run nor with another
// preview.
std::wstring user_data_folder(bool preview);

// Creates the web view in `window`; nullptr when it cannot (the window then stays black).
Page* attach_page(HWND window, const std::wstring& user_data_folder, bool preview);

// Closes the web view of a window whose monitor went, before the window is destroyed; the
// page is gone after it. Nothing for nullptr. UI thread.
void close_page(Page* page);

// Tells the web view that its window moved (with its monitor), so that it places what it shows
// on the screen, and reports screen positions, from the new place. Nothing for nullptr.
void notify_page_moved(Page* page);

// Runs `script` in the page; neither waits for nor uses the result.
void run_page_script(Page* page, const std::wstring& script);

// Shows or hides the page as sight asks: hidden, the browser stops its animation frames and
// lowers its priority. A page hidden after a failure of its render process stays hidden until
// its reload is ready (and for good once its reloads are spent). The controller's result, S_OK
// when the page stays hidden for its failure. UI thread.
HRESULT set_page_visible(Page* page, bool visible);

// A message the page posted (UTF-8): "exit" ends the message loop, "log:" text goes to the debug
// log, anything else is ignored ("first-frame" is timed per page, where its web view is known).
// UI thread.
void on_page_message(std::string_view message);

// A full-screen page's browser process ended while the run went on: while a listed page uses it,
// it took that page with it, and the line "page: browser process ID ended, exit code CODE" and the
// quit request follow; otherwise (its last web view was closed with its monitor) the run goes on,
// and the line says ", no page uses it". UI thread.
void on_browser_process_failed(DWORD id, DWORD exit_code);

// A browser process that a web view reported, with a handle opened when it was reported and held
// for the rest of the run, so that its process ID cannot name another process at the end.
struct BrowserProcess {
    DWORD id;
    HANDLE handle;  // PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION
};

// The browser processes of every page created so far. Safe from any thread.
std::vector<BrowserProcess> page_browser_processes();
