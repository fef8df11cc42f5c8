// Debug log lines handed to a writer thread of their own, for a thread that must never wait on
// the log file (a slow or hung volume).
#pragma once
#include <string>

// Queues the line and returns at once; the writer thread writes the lines in order. A line is
// dropped when the queue is full or no writer thread can be started, and, with `unless_leaving`,
// when the leave sequence has begun by the time it would be written. Any thread.
void queue_debug_line(std::string text, bool unless_leaving = false);

// Lines not yet begun are dropped from now on: the ending's own lines follow. Any thread.
void close_debug_queue();
