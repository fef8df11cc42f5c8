// Debug log lines handed to a writer thread of their own, for a thread that must never wait on
// the log file (a slow or hung volume).
#pragma once
#include <string>
#include <vector>

// Queues the line and returns at once; the writer thread writes the lines in order. A line is
// dropped when the queue is full or no writer thread can be started, and, with `unless_leaving`,
// when the leave sequence has begun by the time it would be written. Any thread.
void queue_debug_line(std::string text, bool unless_leaving = false);

// Takes back the lines not yet begun (those that would not be written now left out) and queues
// nothing more: the caller writes them before the ending's own lines. Any thread.
std::vector<std::string> close_debug_queue();
