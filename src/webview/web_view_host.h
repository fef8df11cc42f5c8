// The web view host layer over WebView2 (UI thread only).
#pragma once
#include <windows.h>

#include <string>

#include "webview/page_host.h"
#include "webview/page_setup.h"

struct ICoreWebView2Controller;
struct ICoreWebView2;

struct ICoreWebView2Environment;

struct Page {
    HWND window;
    ICoreWebView2Controller* controller;
    ICoreWebView2* web_view;
    UINT32 browser_id = 0;  // the browser process the web view reported (0: none)
    ICoreWebView2Environment* environment = nullptr;  // made on; held for the whole process
};

// Creates the web view in `window` with the page's bounds, settings and scripts and hands it the
// document; nullptr when any step fails (a half-made web view is closed again). Every page of the
// process is made on the process's one environment (made by the first page, in
// `user_data_folder`), and a new one only when its browser process has ended.
Page* create_page(HWND window, const std::wstring& user_data_folder, const PageSetup& setup);

// The same on a given environment: a page made again on the environment it had.
Page* create_page_on(ICoreWebView2Environment* environment, HWND window, const PageSetup& setup);
