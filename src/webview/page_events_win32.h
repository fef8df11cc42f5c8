// A page's web view events: its processes' failures, its first frame, the end of its browser, and
// whether it may be shown. UI thread only.
#pragma once
#include <windows.h>

#include <string_view>

struct Page;
struct ICoreWebView2;

// Registers the failure handler on the page's web view; false when the runtime refuses it.
bool watch_page_failures(Page& page);

// A message (UTF-8) that the web view `sender` of `page` posted.
void on_page_message_of(Page* page, ICoreWebView2* sender, std::string_view message);

// The page's web view was made (made again for a missing first frame, when `remade`): the wait
// for its first frame starts.
void page_web_view_made(Page& page, bool remade);

// The page goes: its timers stop and its web view's events are no longer taken.
void page_events_ended(Page& page);

// Shows or hides the web view as sight and the page's failures allow; put_IsVisible's result.
HRESULT show_page_as_allowed(Page& page);

// Browser process `id` ended with `exit_code`, told by the host's wait on it or by the runtime's
// event on the web view of `reporter` (nullptr for the wait): acted on once, outside the ending.
// The pages that used it are made again on a new environment, hidden until they answer, within
// the run's budget; past it their windows are left black and tried again once it has room.
void page_browser_ended(DWORD id, DWORD exit_code, Page* reporter);
