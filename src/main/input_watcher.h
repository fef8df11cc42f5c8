// The thread that ends a full-screen run on input anywhere, or at the quit deadline.
#pragma once

// Starts watch_input on its own thread; a thread that cannot start ends the process.
void start_input_watcher();

// The program could not take the foreground, so a key would reach the program in front: from now
// on the watcher holds low-level hooks that take every key and mouse event for itself. Any
// thread, also before the watcher starts.
void hold_input();
