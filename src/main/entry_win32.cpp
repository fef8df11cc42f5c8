// The executable's entry point; everything else lives in run_host.
#include <windows.h>

#include "main/host.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return run_host(); }
