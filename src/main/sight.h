// Pausing the pages while nobody can see them: the displays are off, or the session is
// disconnected or locked. Full-screen runs only; the input watcher goes on regardless.
#pragma once
#include <windows.h>

struct Page;

// Asks the system to tell `window` of display power and session changes. UI thread, once the
// pages exist (the display's current state arrives at once).
void watch_sight(HWND window);

// A page made after watch_sight (for a monitor that came): hidden at once if nobody can see.
void sight_page_added(Page* page);

// `window` goes away: when it is the one told of the changes, `replacement` is told from now on.
void sight_window_retired(HWND window, HWND replacement);

// The window procedure's part: true when `message` was a sight notification, handled.
bool on_sight_message(UINT message, WPARAM wparam, LPARAM lparam);
