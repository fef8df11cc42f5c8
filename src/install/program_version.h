// The version a program file carries in its version block: the fixed part's file version, the
// build number from the commit in its last 16 bits, as one number that orders builds.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// The file version (major, minor, patch and build, 16 bits each, in that order from the top),
// or nothing when the file holds no version block.
std::optional<uint64_t> program_file_version(std::string_view file);
