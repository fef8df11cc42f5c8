// The thread that ends a full-screen run on input anywhere, or at the quit deadline.
#pragma once

// Starts watch_input on its own thread; a thread that cannot start ends the process.
void start_input_watcher();
