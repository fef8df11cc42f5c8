// The process's environment.
#pragma once

// Whether the variable is set at all, an empty value included.
bool environment_variable_exists(const wchar_t* name);
