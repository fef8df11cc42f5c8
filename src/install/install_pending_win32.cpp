// The installer is not written yet. Until it is, a full-screen run always runs and the elevated
// worker reports that it could not install.
#include "install/install.h"

InstallOffer offer_install() { return InstallOffer::Run; }

int install_system_worker() { return 1; }
