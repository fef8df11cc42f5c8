// Test build of the host whose own threads cannot start: with ORVESSA_TEST_THREADS_FAIL=1 every
// CreateThread of the host's code fails with ERROR_NOT_ENOUGH_MEMORY. The host calls it through
// its import pointer, so this build links with --wrap=__imp_CreateThread and puts its own pointer
// there; the runtime's and the system's threads are not touched. Otherwise it is the unchanged host.
#include <windows.h>

#include "main/host.h"

using CreateThreadFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD);

extern "C" CreateThreadFn __real___imp_CreateThread;

namespace {

HANDLE WINAPI failing_create_thread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                    LPVOID parameter, DWORD flags, LPDWORD id) {
    wchar_t value[4] = {};
    if (GetEnvironmentVariableW(L"ORVESSA_TEST_THREADS_FAIL", value, 4) == 1 && value[0] == L'1') {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return __real___imp_CreateThread(security, stack, start, parameter, flags, id);
}

}  // namespace

extern "C" CreateThreadFn __wrap___imp_CreateThread = failing_create_thread;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return run_host(); }
