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
    ICoreWebView2Environment* environment = nullptr;  // held: the run's environment; a web view made again comes from it
    ICoreWebView2Controller* controller = nullptr;
    ICoreWebView2* web_view = nullptr;
    UINT32 browser_id = 0;  // the browser process the web view reported (0: none)

    PageFailureState failures;
    FirstFrameState first_frame;
    bool seen = true;          // whether the sight rule lets it be shown
    bool making = false;       // its web view is being made (the thread dispatches meanwhile)
    bool close_asked = false;  // closed while being made: closed once the making ends
    unsigned reload_round = 0; // the reload a readiness check belongs to
    bool checking = false;     // a readiness check of a reloaded page is under way
    uint64_t checked_at = 0;   // when it was asked
    uint64_t reloaded_at = 0;
};

// Creates the web view in `window` with the page's bounds, settings and scripts and hands it the
// document; nullptr when any step fails (a half-made web view is closed again). Every page of the
// process is made on the process's one environment (made by the first page, in
// `user_data_folder`), and a new one only when its browser process has ended.
Page* create_page(HWND window, const std::wstring& user_data_folder, const PageSetup& setup);

// Makes the web view of `page` in its window from its environment, as create_page does; false
// when any step fails (a half-made web view is closed again and the window stays black).
bool make_web_view(Page& page);

// Closes and releases the page's web view, if any; the page itself stays.
void close_web_view(Page& page);
