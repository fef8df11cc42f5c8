#include "common/path.h"

std::u16string join_path(std::u16string_view base, std::u16string_view part) {
    std::u16string joined(base);
    if (joined.empty() || joined.back() != u'\\') joined += u'\\';
    joined += part;
    return joined;
}
