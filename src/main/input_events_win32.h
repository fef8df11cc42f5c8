// The input events the input watcher is told of on its own thread: raw input to a message-only
// window of its own and, where the program could not take the foreground, low-level hooks that
// take every key and mouse event for the watcher. Watcher thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// Makes the window and registers keyboard and mouse raw input to it, even while the program is
// not in front. Queues a log line when raw input cannot be had.
void open_input_events();

// Holds the low-level hooks from now on; a second call does nothing. Queues a log line.
void hold_input_events();

// Lets go of the hooks; whether any was held. Every input of the system waits on this thread
// while they are held, so they go before the thread does anything that may keep it from handling
// messages.
bool release_input_events();

// Events are judged from now on, from this start point (physical pixels); it may be taken again.
void arm_input_events(int32_t x, int32_t y);

// Waits up to `ms` while handling the thread's messages (raw input, the hooks' calls); with
// `until_stop`, returns early once an event has stopped the run.
void pump_input_events(DWORD ms, bool until_stop = true);

// How many events came since the last call.
uint32_t take_input_event_count();

// What stopped the run, when an event did.
struct InputEventStop {
    bool stopped;
    std::string cause;  // "key by raw input", "motion by hook" ...
    int64_t distance;   // of the motion that stopped (0 for keys and buttons)
};
InputEventStop input_event_stop();
