// Reading a monitor's gamma ramp. Any thread; no state is kept between calls.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

#include "webview/gamma_ramp.h"

// The GDI device name of the monitor nearest to `window`, NUL-terminated, or nothing.
std::optional<std::u16string> monitor_device_name(HWND window);

// The monitor's current ramp, or nothing when the driver gives none.
std::optional<GammaRamp> read_gamma_ramp(const std::u16string& device_name);
