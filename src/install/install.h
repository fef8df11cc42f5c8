// Installing the screen saver: the offer before a full-screen run and the elevated worker.
#pragma once

enum class InstallOffer {
    Run,   // go on and run the screen saver
    Done,  // installed, updated or failed: return without running
};

// Before a full-screen run, on the UI thread before any window exists: when the running file is
// not the installed screen saver, offers to install or update it.
InstallOffer offer_install();

// The "/install-system" worker's exit code: 0 when the system copy is in place, otherwise the
// reason it is not, 1 to 8 (WorkerResult in installer.h), which the first process logs in words.
int install_system_worker();
