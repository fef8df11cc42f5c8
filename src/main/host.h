// The screen saver's process entry, behind wWinMain.
#pragma once

// Reads the command line and runs the chosen mode; returns the exit code when the mode returns.
int run_host();
