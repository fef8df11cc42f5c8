// Text at the boundary with the system: UTF-16 from Windows, UTF-8 inside the host.
#pragma once
#include <string>
#include <string_view>

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
