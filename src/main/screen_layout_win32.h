// Following the monitor layout during a full-screen run: a window and a page for each monitor.
#pragma once
#include <cstdint>
#include <string>

// The window procedure's part of WM_DISPLAYCHANGE (every top-level window gets one per change):
// the new layout is applied once the messages have settled. UI thread.
void on_display_change();

// From now on layout changes are applied, with pages in `user_data_folder`; a change seen before
// is applied now. Called once the first pages and the ramp watcher exist. UI thread.
void follow_display_changes(const std::wstring& user_data_folder);

// A value that differs once the layout has changed: the host's own count of changes and the
// system's reading. Any thread; the input watcher polls it.
uint64_t screen_layout_state();
