// The executable's entry point; everything else lives in run_host.
#include <windows.h>

#include "main/host.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // First of all, in every mode: DLLs loaded from here on come from the system folder only,
    // never from the folder the program was started from (a downloads folder, where a planted
    // DLL may wait). DLLs loaded by their full path are not affected.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    return run_host();
}
