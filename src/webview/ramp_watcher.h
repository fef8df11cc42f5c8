// Watching the monitors' gamma ramps during a full-screen run and handing changes to the pages.
#pragma once
#include <windows.h>

#include <vector>

// Builds one record per window (baseline ramp) and starts the watcher thread; false (and a log
// line) when the thread could not start.
bool start_ramp_watcher(const std::vector<HWND>& windows);

// UI thread, on WM_APP_RAMP_CHANGED: runs the ramp update script in the window's page.
void deliver_pending_ramp(HWND window);
