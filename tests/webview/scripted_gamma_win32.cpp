// Test build only: monitors and gamma ramps from a script file instead of the display driver, so
// that ramp changes can be played under Wine (whose Xvfb display has no ramps, and whose second
// monitor may overlap the first). A window's monitor is named after the window's size, "WxH".
// The file named by ORVESSA_SCRIPTED_RAMPS holds lines "WxH VALUE": that monitor reads as a ramp
// whose every entry is VALUE; a monitor without a line has no ramp.
#include <windows.h>

#include <fstream>
#include <string>

#include "common/wide.h"
#include "webview/gamma_capture.h"

std::optional<std::u16string> monitor_device_name(HWND window) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return std::nullopt;
    const std::string name = std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top);
    return utf8_to_utf16(name) + u'\0';
}

std::optional<GammaRamp> read_gamma_ramp(const std::u16string& device_name) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ORVESSA_SCRIPTED_RAMPS", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    std::u16string device = device_name;
    if (!device.empty() && device.back() == u'\0') device.pop_back();
    const std::string wanted = utf16_to_utf8(device);
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const auto space = line.rfind(' ');
        if (space == std::string::npos || line.substr(0, space) != wanted) continue;
        GammaRamp ramp;
        ramp.fill(static_cast<uint16_t>(std::stoul(line.substr(space + 1))));
        return ramp;
    }
    return std::nullopt;
}
