/*
 * Names preview folders after the process that owns them, finds those whose owner has ended, and
 * decides how each entry met while cleaning is treated. The owner is written into the folder name
 * and parsed back from it, so no other record is needed. Looking up processes is left to the
 * caller's function, and the cleaning step and path comparison work only on what they are given.
 */
#include "webview/preview_folders.h"

#include <limits>

namespace {

std::u16string decimal(uint64_t value) {
    std::u16string digits;
    // Runs at least once, so that zero gives "0" and not an empty string.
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
        // Tests for overflow before multiplying. With a `max` of 4294967295 and 429496729 read so
        // far, a next digit of 5 passes and 6 is refused.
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
    // Another dash in the rest is not a digit, so "12-34-5" is refused. With leading zeros refused
    // as well, an accepted name is exactly the one preview_folder_name writes for that owner.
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
        // Windows reuses process IDs, so a running process with another creation time is not the
        // owner. Any other result of the look-up keeps the folder, since its owner may still be
        // running.
        const bool gone = look.kind == ProcessLook::Gone ||
                          (look.kind == ProcessLook::Running && look.creation_time != owner->creation_time);
        if (gone) stale.push_back(name);
    }
    return stale;
}

CleaningStep cleaning_step(const EntryLook& look) {
    if (!look.opened || !look.at_its_path) return CleaningStep::Leave;
    // Tested before `directory`, because a link can also be a directory, and going into it would
    // reach files outside the folder being cleaned.
    if (look.link) return CleaningStep::RemoveLink;
    return look.directory ? CleaningStep::GoIn : CleaningStep::DeleteFile;
}

namespace {

// The path without its long-path prefix ("\\?\C:\x" is "C:\x", "\\?\UNC\s\x" is "\\s\x") and
// without a trailing backslash.
std::u16string plain_path(std::u16string_view path) {
    std::u16string plain;
    // The longer prefix is tested first, since it also begins with the shorter one.
    if (path.substr(0, 8) == u"\\\\?\\UNC\\") {
        plain = u"\\\\" + std::u16string(path.substr(8));
    } else if (path.substr(0, 4) == u"\\\\?\\") {
        plain = std::u16string(path.substr(4));
    } else {
        plain = std::u16string(path);
    }
    if (plain.size() > 1 && plain.back() == u'\\') plain.pop_back();
    return plain;
}

// Folds ASCII letters only; paths that differ in the case of other letters count as different.
char16_t folded(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

}  // namespace

bool is_same_path(std::u16string_view final_path, std::u16string_view path) {
    const std::u16string a = plain_path(final_path);
    const std::u16string b = plain_path(path);
    // Two empty paths are not the same path, so a path that could not be obtained matches nothing.
    if (a.empty() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (folded(a[i]) != folded(b[i])) return false;
    }
    return true;
}
