// Ending a run: the process tree, then the host itself. Nothing is closed on the way.
#pragma once
#include <windows.h>

// "leave: ending children", the tree, "leave: ended N web view processes", then end_self.
[[noreturn]] void leave();

// Terminates every descendant process and every page's browser process; returns how many.
int end_process_tree();

// Terminates this process with exit code 0.
[[noreturn]] void end_self();

// Starts the thread that ends a preview once its parent window has gone.
void start_preview_parent_watcher(HWND parent);
