// The two run sequences: full screen on every monitor, and the preview inside a given window.
#pragma once
#include <windows.h>

// Never returns: ends through leave.
[[noreturn]] void run_full_screen();

// Returns only when the child window cannot be created; otherwise ends the process itself.
void run_preview(HWND parent);
