#include "install/program_version.h"

namespace {

uint32_t le32(std::string_view bytes, std::size_t at) {
    uint32_t value = 0;
    for (unsigned i = 0; i < 4; i++) value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

}  // namespace

std::optional<uint64_t> program_file_version(std::string_view file) {
    // The block's key in UTF-16 with its NUL, padded to 4 bytes, then VS_FIXEDFILEINFO, which
    // opens with its signature; FileVersionMS and FileVersionLS follow its structure version.
    static constexpr char16_t key[] = u"VS_VERSION_INFO";
    const std::string_view key_bytes(reinterpret_cast<const char*>(key), sizeof key);
    for (std::size_t at = file.find(key_bytes); at != std::string_view::npos; at = file.find(key_bytes, at + 1)) {
        std::size_t fixed = at + key_bytes.size();
        fixed = (fixed + 3) / 4 * 4;
        if (fixed + 16 > file.size() || le32(file, fixed) != 0xfeef04bd) continue;
        return uint64_t(le32(file, fixed + 8)) << 32 | le32(file, fixed + 12);
    }
    return std::nullopt;
}
