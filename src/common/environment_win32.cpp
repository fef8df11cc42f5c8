#include <windows.h>

#include "common/environment.h"

bool environment_variable_exists(const wchar_t* name) {
    SetLastError(ERROR_SUCCESS);
    // With no buffer the call returns the size needed, 1 for an empty value, 0 only when absent.
    if (GetEnvironmentVariableW(name, nullptr, 0) != 0) return true;
    return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}
