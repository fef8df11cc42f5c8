// The screen windows: one topmost popup per monitor, or the preview's child window.
#pragma once
#include <windows.h>

#include <optional>
#include <vector>

// Set once by the preview before any window exists; read by the window procedure. UI thread.
void set_preview_flag();

void register_screen_class();

// One window per monitor, in the system's order; also appended to screen_window_list.
std::vector<HWND> create_screen_windows();

// The first window of screen_window_list, if any. Any thread (takes the list's lock).
std::optional<HWND> first_screen_window();

// A child window filling the parent's client area, or nothing.
std::optional<HWND> create_preview_window(HWND parent);

// Dispatches the UI thread's messages until WM_QUIT (or a GetMessageW error).
void run_message_loop();
