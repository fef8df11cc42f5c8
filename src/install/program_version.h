// The version a program file carries in its version block: the fixed part's file version, as one
// number that orders builds. Builds put the commit's time into its lower 32 bits (1.0.<high>.<low>);
// earlier builds put the commit count into its lowest 16 (1.0.0.<count>), which is always lower.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// The file version (major, minor, patch and build, 16 bits each, in that order from the top),
// or nothing when the file holds no version block.
std::optional<uint64_t> program_file_version(std::string_view file);
