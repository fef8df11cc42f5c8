// Pausing the pages while nobody can see them: the displays are off, the session is
// disconnected or locked, or another desktop takes the input; the session's unlock ends the run.
// Full-screen runs only; the input watcher goes on regardless.
#pragma once
#include <windows.h>

struct Page;

// Asks the system to tell `window` of display power and session changes, and looks at the input
// desktop now and every half second. UI thread, once the pages exist (the display's current state
// arrives at once).
void watch_sight(HWND window);

// A page made after watch_sight (for a monitor that came): hidden at once if nobody can see.
void sight_page_added(Page* page);

// `window` goes away: when it is the one told of the changes, they are released from it and
// `replacement` is told from now on. Before the window is destroyed.
void sight_window_retired(HWND window, HWND replacement);

// The window procedure's part: true when `message` was a sight notification, handled.
bool on_sight_message(UINT message, WPARAM wparam, LPARAM lparam);
