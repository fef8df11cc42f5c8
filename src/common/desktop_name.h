// The name of a desktop ("Default", "Winlogon", "Screen-saver", ...), as UTF-8.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

// Empty when the desktop is null or does not answer.
std::optional<std::string> desktop_name(HDESK desktop);
