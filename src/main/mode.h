// Reading the command line: which of the four modes this process runs in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class ModeKind { Run, Preview, InstallSystem, Settings };

struct Mode {
    ModeKind kind = ModeKind::Settings;
    int64_t preview_parent = 0;  // the parent window's handle bits; nonzero only for Preview
};

// Whether an argument reads as a switch: "/x" or "-x" (a letter after the mark, no backslash
// before a colon), or a single letter, each with or without ":value".
bool looks_like_switch(std::u16string_view argument);

// Chooses the mode from the arguments that follow the program path: the first that looks like a
// switch decides, the one after it may be a preview handle. No side effects.
Mode parse_mode(const std::vector<std::u16string>& arguments);

// A signed 64-bit decimal ("+"/"-" then ASCII digits, nothing else); nothing on overflow.
bool parse_int64(std::u16string_view text, int64_t& value);

// `text` without leading and trailing Unicode white space.
std::u16string_view trim_white_space(std::u16string_view text);
