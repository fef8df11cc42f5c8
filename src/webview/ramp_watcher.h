// Watching the monitors' gamma ramps during a full-screen run and handing changes to the pages.
#pragma once
#include <windows.h>

#include <vector>

// Builds one record per window (baseline ramp) and starts the watcher thread; false (and a log
// line) when the thread could not start.
bool start_ramp_watcher(const std::vector<HWND>& windows);

// UI thread, after a change of the monitor layout: the records follow the windows (a window that
// keeps its monitor keeps its last ramp; a new one is read now) and ramps waiting for windows
// that went are dropped.
void renew_ramp_watcher(const std::vector<HWND>& windows);

// UI thread, on WM_APP_RAMP_CHANGED: runs the ramp update script in the window's page.
void deliver_pending_ramp(HWND window);
