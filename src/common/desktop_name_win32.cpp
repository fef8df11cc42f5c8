#include "common/desktop_name.h"

#include "common/text.h"

std::optional<std::string> desktop_name(HDESK desktop) {
    wchar_t name[256] = {};
    DWORD needed = 0;
    // One character short of the buffer, so the name always ends in a NUL.
    if (!desktop || !GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof name - sizeof name[0], &needed)) {
        return std::nullopt;
    }
    return utf16_to_utf8(reinterpret_cast<const char16_t*>(name));
}
