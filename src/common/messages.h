// The host's private window messages.
#pragma once
#include <windows.h>

constexpr UINT WM_APP_RAMP_CHANGED = WM_APP + 1;  // a ramp is waiting for this window
constexpr UINT WM_APP_LEAVE = WM_APP + 2;         // run the leave sequence
