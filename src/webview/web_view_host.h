// The web view host layer over WebView2 (UI thread only).
#pragma once
#include <windows.h>

#include <string>

#include "webview/page_failure.h"
#include "webview/page_host.h"
#include "webview/page_setup.h"

struct ICoreWebView2Controller;
struct ICoreWebView2;
struct ICoreWebView2Environment;

struct Page {
    HWND window = nullptr;
    PageSetup setup;                       // what its web view is made with, also when made again
    ICoreWebView2Environment* environment = nullptr;  // held: the one its web view was made on
    ICoreWebView2Controller* controller = nullptr;
    ICoreWebView2* web_view = nullptr;
    UINT32 browser_id = 0;  // the browser process its web view reported (0: none, or no web view)

    PageFailureState failures;
    FirstFrameState first_frame;
    bool seen = true;          // whether the sight rule lets it be shown
    bool making = false;       // its web view is being made (the thread dispatches meanwhile)
    bool close_asked = false;  // closed while being made: closed once the making ends
    bool focus_owed = false;   // made hidden: the focus moves into it once it is shown
    unsigned check_round = 0;  // the web view or document an answer of the renderer belongs to
    bool checking = false;     // a question to the renderer is unanswered
    uint64_t checked_at = 0;   // when it was asked
};

// What a web view in `window` is made with now: its client area, and its monitor's gamma ramp as
// the driver holds it now (a page made again starts with the ramp delivered since).
PageSetup page_setup_now(HWND window, bool preview);

// Creates the web view in `window` with the page's bounds, settings and scripts and hands it the
// document; nullptr when any step fails (a half-made web view is closed again). Every page of the
// process is made on the process's one environment (made by the first page, in
// `user_data_folder`), and a new one only when its browser process has ended.
Page* create_page(HWND window, const std::wstring& user_data_folder, const PageSetup& setup);

// Makes the web view of `page` in its window from its environment, as create_page does, visible
// or hidden; false when any step fails (a half-made web view is closed again and the window stays
// black). A page made hidden owes its focus (`focus_owed`) where it moves the focus.
bool make_web_view(Page& page, bool shown);

// Closes and releases the page's web view, if any; the page itself stays.
void close_web_view(Page& page);

// A web view taken out of its page, to be closed once a new one has been made in its place.
struct SetAsideWebView {
    ICoreWebView2Controller* controller = nullptr;
    ICoreWebView2* web_view = nullptr;
};

// Takes the page's web view out of it (the page then has none); its events no longer count.
SetAsideWebView set_web_view_aside(Page& page);

// Closes and releases a web view set aside; nothing when there is none.
void close_set_aside(SetAsideWebView& set_aside);

// Whether a web view or an environment is being made: the thread dispatches messages meanwhile,
// and what would make another waits until it is done.
bool web_view_making();

// The run's environment for a page made again: the one the pages are made on, made again first
// when its browser has ended; nullptr when none can be made. Borrowed (the run holds it).
ICoreWebView2Environment* live_environment();

// The environment `dead` lost its browser: the run's next page gets a new one (without the line
// of a renewal found by chance, as the end was acted on).
void forget_environment(ICoreWebView2Environment* dead);

// Makes `page` hold `environment` (a reference of its own) in place of the one it held.
void use_environment(Page& page, ICoreWebView2Environment* environment);

// Tells the UI thread, through a posted message, that browser process `id` ended with `exit_code`
// (0 when not known); `reporter` the page whose web view told it, or nullptr. UI thread. Posted,
// so that a runtime event handler never makes web views inside itself.
void post_browser_end(DWORD id, DWORD exit_code, Page* reporter);

// Whether the ending has taken the list of browser processes (page_browser_processes): a browser
// that ends from then on is the ending's own doing, and a new one would not be on the list.
bool browsers_taken_for_ending();
