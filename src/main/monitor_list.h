// The monitors as the system lists them. Any thread.
#pragma once
#include <cstdint>
#include <vector>

#include "main/screen_layout.h"

// Every monitor, in the system's order, with its rectangle and device name.
std::vector<MonitorArea> list_monitors();

// A cheap reading that differs after most changes of the layout (a monitor added or gone, the
// primary monitor changed, a new resolution), for the input watcher's polls.
uint64_t monitor_layout_signature();
