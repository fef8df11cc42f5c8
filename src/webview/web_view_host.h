// The web view host layer over WebView2 (UI thread only).
#pragma once
#include <windows.h>

#include <string>

#include "webview/page_host.h"
#include "webview/page_setup.h"

struct ICoreWebView2Controller;
struct ICoreWebView2;

struct Page {
    HWND window;
    ICoreWebView2Controller* controller;
    ICoreWebView2* web_view;
};

// Creates the web view in `window` with the page's bounds, settings and scripts and hands it the
// document; nullptr when any step fails (a half-made web view is closed again).
Page* create_page(HWND window, const std::wstring& user_data_folder, const PageSetup& setup);
