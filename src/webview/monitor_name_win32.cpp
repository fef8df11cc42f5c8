/*
 * Finds the monitor nearest to a window and copies its device name out of the system's structure.
 */
#include "webview/gamma_capture.h"

#include <cstring>

std::optional<std::u16string> monitor_device_name(HWND window) {
    const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (!monitor) return std::nullopt;
    MONITORINFOEXW info;
    std::memset(&info, 0, sizeof info);
    // The size tells GetMonitorInfoW that this is the extended structure, with room for szDevice.
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
    const auto* name = reinterpret_cast<const char16_t*>(info.szDevice);
    std::size_t length = 0;
    while (length < std::size(info.szDevice) && name[length] != u'\0') ++length;
    std::u16string device(name, length);
    // Counted in the string's size: a 12-character name gives size 13.
    device += u'\0';
    return device;
}
