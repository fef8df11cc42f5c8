// Pausing the pages while nobody can see them: the displays are off, or the session is
// disconnected or locked. Full-screen runs only; the input watcher goes on regardless.
#pragma once
#include <windows.h>

// Asks the system to tell `window` of display power and session changes. UI thread, once the
// pages exist (the display's current state arrives at once).
void watch_sight(HWND window);

// The window procedure's part: true when `message` was a sight notification, handled.
bool on_sight_message(UINT message, WPARAM wparam, LPARAM lparam);
