// Test build of the host whose choice of the screen saver fails: with ORVESSA_TEST_CHOICE_FAILS=1
// every RegSetKeyValueW of "SCRNSAVE.EXE" by the host's code fails with ERROR_ACCESS_DENIED. The
// host calls it through its import pointer, so this build links with --wrap=__imp_RegSetKeyValueW
// and puts its own pointer there; the system's own registry writes (SystemParametersInfoW's among
// them) are not touched. Otherwise it is the unchanged host with the product's entry.
#include <windows.h>

#include "main/host.h"

using RegSetKeyValueWFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPCVOID, DWORD);

extern "C" RegSetKeyValueWFn __real___imp_RegSetKeyValueW;

namespace {

LSTATUS WINAPI failing_set_value(HKEY key, LPCWSTR subkey, LPCWSTR name, DWORD type, LPCVOID data, DWORD size) {
    wchar_t value[4] = {};
    if (GetEnvironmentVariableW(L"ORVESSA_TEST_CHOICE_FAILS", value, 4) == 1 && value[0] == L'1' && name &&
        lstrcmpiW(name, L"SCRNSAVE.EXE") == 0) {
        return ERROR_ACCESS_DENIED;
    }
    return __real___imp_RegSetKeyValueW(key, subkey, name, type, data, size);
}

}  // namespace

extern "C" RegSetKeyValueWFn __wrap___imp_RegSetKeyValueW = failing_set_value;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    return run_host();
}
