// Windows paths as text.
#pragma once
#include <string>
#include <string_view>

// `base` and `part` with one backslash between them; `base` may end in one already.
std::u16string join_path(std::u16string_view base, std::u16string_view part);
