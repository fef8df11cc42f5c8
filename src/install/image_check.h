// Whether a file holds the very program that is loaded in memory: a 64-bit PE file compared with
// its mapped image, section by section, where the loader leaves the bytes as the file has them.
#pragma once
#include <cstdint>
#include <string_view>

// `file` is the whole file, `loaded` the image as mapped at `loaded_base` (SizeOfImage bytes).
// The headers must match except ImageBase; every section that is not writable must match, its
// base relocations moved by the load address and its import address table left out. Writable
// sections are changed by the running program and not compared; at least one executable section
// must be.
bool image_matches(std::string_view file, std::string_view loaded, uint64_t loaded_base);
