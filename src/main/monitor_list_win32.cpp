/*
 * Reads the monitor layout two ways: an enumeration that builds one entry per monitor, and a cheap
 * hash over system metrics.
 */
#include "main/monitor_list.h"

#include <windows.h>

#include <cstring>

namespace {

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT rect, LPARAM data) {
    MonitorArea area{rect->left, rect->top, rect->right, rect->bottom, {}};
    MONITORINFOEXW info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    // If this fails, the monitor is still listed, with an empty device name.
    if (GetMonitorInfoW(monitor, &info)) {
        const auto* name = reinterpret_cast<const char16_t*>(info.szDevice);
        std::size_t length = 0;
        while (length < std::size(info.szDevice) && name[length] != u'\0') ++length;
        area.device.assign(name, length);
    }
    reinterpret_cast<std::vector<MonitorArea>*>(data)->push_back(std::move(area));
    return TRUE;
}

}  // namespace

std::vector<MonitorArea> list_monitors() {
    std::vector<MonitorArea> monitors;
    // The callback runs before this call returns, so the pointer to the local vector stays valid.
    EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

uint64_t monitor_layout_signature() {
    uint64_t hash = 1469598103934665603ull;
    for (const int metric : {SM_XVIRTUALSCREEN, SM_YVIRTUALSCREEN, SM_CXVIRTUALSCREEN, SM_CYVIRTUALSCREEN, SM_CMONITORS}) {
        // The cast keeps a negative origin to 32 bits: -1920 enters the hash as 4294965376.
        hash = (hash ^ static_cast<uint32_t>(GetSystemMetrics(metric))) * 1099511628211ull;
    }
    return hash;
}
