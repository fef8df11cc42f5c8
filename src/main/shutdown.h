// Ending a run: the process tree, then the host itself. Nothing is closed on the way.
#pragma once
#include <windows.h>

#include <string_view>

// Puts this process into a job object of its own that ends every process in it when its last
// handle closes, so that what the host started ends with it even when the host itself is ended
// from outside or crashes; the ending then tells its processes by the job. Call it first thing in
// a run or a preview, before any process is started, on the UI thread before any other thread
// exists; later calls do nothing. Where the job cannot be made, one log line says why and the
// ending walks the process tree instead.
void join_own_job();

// "leave: ending children", the tree, "leave: ended N web view processes", then end_self.
[[noreturn]] void leave();

// Terminates every descendant process and every page's browser process; returns how many.
int end_process_tree();

// Terminates this process with exit code 0.
[[noreturn]] void end_self();

// Whether the leave sequence has begun on some thread. Any thread.
bool leave_started();

// A debug log line of the ending, which must not wait long on the log file: see the .cpp.
void write_ending_line(std::string_view text);

// Starts the thread that ends a preview once its parent window has gone.
void start_preview_parent_watcher(HWND parent);
