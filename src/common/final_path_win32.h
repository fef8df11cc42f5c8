// The path the system gives an open file or folder now.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

// GetFinalPathNameByHandleW's normalized name (\\?\C:\..., \\?\UNC\...), however long; none
// when the system gives no name.
std::optional<std::wstring> final_path_of(HANDLE entry);
