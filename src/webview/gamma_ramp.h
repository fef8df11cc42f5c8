// A monitor's gamma ramp and its text form for the page.
#pragma once
#include <array>
#include <cstdint>
#include <string>

// 256 values each for red, green and blue, as the display driver gives them.
using GammaRamp = std::array<uint16_t, 768>;

// {"r":[...],"g":[...],"b":[...]}: plain decimal integers, no white space.
std::string gamma_ramp_json(const GammaRamp& ramp);
