// A page's web view events: its processes' failures, its first frame, and whether it may be
// shown. UI thread only.
#pragma once
#include <windows.h>

#include <string_view>

struct Page;
struct ICoreWebView2;

// Registers the failure handler on the page's web view; false when the runtime refuses it.
bool watch_page_failures(Page& page);

// A message (UTF-8) that the web view `sender` of `page` posted.
void on_page_message_of(Page* page, ICoreWebView2* sender, std::string_view message);

// The page's web view was made (made again, when `remade`): the wait for its first frame starts.
void page_web_view_made(Page& page, bool remade);

// The page goes: its timers stop and its web view's events are no longer taken.
void page_events_ended(Page& page);

// Shows or hides the web view as sight and the page's failures allow; put_IsVisible's result.
HRESULT show_page_as_allowed(Page& page);
