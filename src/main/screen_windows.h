// The screen windows: one topmost popup per monitor, or the preview's child window.
#pragma once
#include <windows.h>

#include <optional>
#include <vector>

#include "main/screen_layout.h"

// Set once by the preview before any window exists; read by the window procedure. UI thread.
void set_preview_flag();

void register_screen_class();

// One window per monitor, in the system's order; they become screen_window_list.
std::vector<HWND> create_screen_windows();

// A full-screen window covering the monitor, or nullptr.
HWND create_screen_window(const MonitorArea& monitor);

// The full-screen windows with their monitors, in order. UI thread only.
const std::vector<ScreenSlot>& current_screen_slots();

// Makes these the full-screen windows (screen_window_list follows, under its lock). UI thread.
void set_screen_slots(const std::vector<ScreenSlot>& slots);

// Destroys a window whose monitor went, without ending the run. UI thread.
void retire_screen_window(HWND window);

// The first window of screen_window_list, if any. Any thread (takes the list's lock).
std::optional<HWND> first_screen_window();

// A child window filling the parent's client area, or nothing.
std::optional<HWND> create_preview_window(HWND parent);

// Dispatches the UI thread's messages until WM_QUIT (or a GetMessageW error).
void run_message_loop();
