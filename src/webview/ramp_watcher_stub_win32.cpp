// Placeholder until the ramp watcher exists.
#include "webview/ramp_watcher.h"

void start_ramp_watcher(const std::vector<HWND>&) {}

void deliver_pending_ramp(HWND) {}
