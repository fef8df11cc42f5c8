/*
 * Reads the ramp through a device context opened for the named monitor and closed again before the
 * result is checked, so a failed read leaks nothing.
 */
#include "webview/gamma_capture.h"

std::optional<GammaRamp> read_gamma_ramp(const std::u16string& device_name) {
    const HDC dc = CreateDCW(nullptr, reinterpret_cast<const wchar_t*>(device_name.c_str()), nullptr, nullptr);
    if (!dc) return std::nullopt;
    GammaRamp ramp{};
    const BOOL read = GetDeviceGammaRamp(dc, ramp.data());
    DeleteDC(dc);
    if (!read) return std::nullopt;
    return ramp;
}
