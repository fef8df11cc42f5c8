#include "webview/preview_folders.h"

#include <limits>

namespace {

std::u16string decimal(uint64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

// Plain decimal without a leading zero (one zero alone is zero), up to `max`.
std::optional<uint64_t> parse_decimal(std::u16string_view text, uint64_t max) {
    if (text.empty() || (text.size() > 1 && text.front() == u'0')) return std::nullopt;
    uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        const uint64_t digit = c - u'0';
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::u16string preview_folder_name(PreviewOwner owner) {
    return decimal(owner.process_id) + u"-" + decimal(owner.creation_time);
}

std::optional<PreviewOwner> parse_preview_folder_name(std::u16string_view name) {
    const auto dash = name.find(u'-');
    if (dash == std::u16string_view::npos) return std::nullopt;
    const auto id = parse_decimal(name.substr(0, dash), std::numeric_limits<uint32_t>::max());
    const auto created = parse_decimal(name.substr(dash + 1), std::numeric_limits<uint64_t>::max());
    if (!id || !created) return std::nullopt;
    return PreviewOwner{static_cast<uint32_t>(*id), *created};
}

std::vector<std::u16string> stale_preview_folders(const std::vector<std::u16string>& names, PreviewOwner self,
                                                  const LookUpProcess& look_up) {
    std::vector<std::u16string> stale;
    for (const std::u16string& name : names) {
        const auto owner = parse_preview_folder_name(name);
        if (!owner || *owner == self) continue;
        const ProcessLook look = look_up(owner->process_id);
        const bool gone = look.kind == ProcessLook::Gone ||
                          (look.kind == ProcessLook::Running && look.creation_time != owner->creation_time);
        if (gone) stale.push_back(name);
    }
    return stale;
}
