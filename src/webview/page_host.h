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
// lowers its priority. A page hidden after a failure stays hidden until the page made to work
// again answers (and while its window is left black). The controller's result, S_OK when the
// page stays hidden for its failure or has no web view. UI thread.
HRESULT set_page_visible(Page* page, bool visible);

// A message the page posted (UTF-8): "exit" ends the message loop, "log:" text goes to the debug
// log, anything else is ignored ("first-frame" is timed per page, where its web view is known).
// UI thread.
void on_page_message(std::string_view message);

// A browser process that a web view reported, with a handle opened when it was reported and held
// for the rest of the run, so that its process ID cannot name another process at the end.
struct BrowserProcess {
    DWORD id;
    HANDLE handle;  // PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION
};

// The browser processes of every page created so far, those of pages made again on a new
// environment included. For the ending: once it has taken them, a browser that ends is no longer
// replaced (a new one would not be on the list). Safe from any thread.
std::vector<BrowserProcess> page_browser_processes();
