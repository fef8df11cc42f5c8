// A small 64-bit PE program file for the installer's tests: headers, a code section, a writable
// data section, a version block and the digest slot, stamped as the post-link step stamps a build.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "install/image_check.h"

namespace test_program {

inline constexpr uint32_t opt = 0x58, sections_at = opt + 240;
inline constexpr uint32_t text_at = 0x400, data_at = 0x600, version_at = 0x800, slot_at = 0xa00, size = 0xc00;

inline void put(std::string& b, uint64_t at, unsigned bytes, uint64_t value) {
    for (unsigned i = 0; i < bytes; i++) b[at + i] = char(uint8_t(value >> (8 * i)));
}

inline void section(std::string& file, int index, std::string_view name, uint32_t va, uint32_t raw, uint32_t flags) {
    const uint32_t at = sections_at + 40 * index;
    file.replace(at, name.size(), name);
    put(file, at + 8, 4, 0x200);
    put(file, at + 12, 4, va);
    put(file, at + 16, 4, 0x200);
    put(file, at + 20, 4, raw);
    put(file, at + 36, 4, flags);
}

// The unstamped file of a build: `label` in its code, `version` in its version block.
inline std::string unstamped(std::string_view label, uint64_t version = 0x0001000000000000) {
    std::string f(size, '\0');
    f[0] = 'M', f[1] = 'Z';
    put(f, 0x3c, 4, 0x40);
    f.replace(0x40, 4, std::string("PE\0\0", 4));
    put(f, 0x44, 2, 0x8664);
    put(f, 0x46, 2, 4);           // sections
    put(f, 0x44 + 16, 2, 240);    // optional header size
    put(f, opt, 2, 0x20b);
    put(f, opt + 24, 8, 0x140000000);
    put(f, opt + 56, 4, 0x5000);
    put(f, opt + 60, 4, 0x400);
    put(f, opt + 108, 4, 16);
    section(f, 0, ".text", 0x1000, text_at, 0x60000020);
    section(f, 1, ".data", 0x2000, data_at, 0xc0000040);
    section(f, 2, ".rsrc", 0x3000, version_at, 0x40000040);
    section(f, 3, ".orvdig", 0x4000, slot_at, 0x40000040);
    for (uint32_t i = 0; i < 0x200; i++) f[text_at + i] = char(i * 7 + 1);
    f.replace(text_at, label.size(), label);
    for (uint32_t i = 0; i < 0x100; i++) f[data_at + i] = char(i);
    // VS_VERSIONINFO: sizes and type, the key with its NUL, padding, then VS_FIXEDFILEINFO.
    const std::u16string key = u"VS_VERSION_INFO";
    f.replace(version_at + 6, 2 * key.size(), std::string(reinterpret_cast<const char*>(key.data()), 2 * key.size()));
    put(f, version_at + 40, 4, 0xfeef04bd);
    put(f, version_at + 44, 4, 0x00010000);
    put(f, version_at + 48, 4, version >> 32);
    put(f, version_at + 52, 4, version & 0xffffffff);
    f.replace(slot_at, digest_slot_mark.size(), digest_slot_mark);
    return f;
}

// A build as the post-link step leaves it.
inline std::string build(std::string_view label, uint64_t version = 0x0001000000000000) {
    std::string f = unstamped(label, version);
    if (!stamp_program_digest(f)) return "(no stamp)";
    return f;
}

// The values a build's loaded image carries in its slot.
inline ProgramDigest digest_of(const std::string& build) {
    return read_digest_slot(std::string_view(build).substr(slot_at, digest_slot_size)).value_or(ProgramDigest{});
}

// The shape of a PKCS#7 blob: a DER SEQUENCE of `contents` bytes (its length in the shortest form).
inline std::string der_sequence(std::size_t contents, char filler = '\x5c') {
    std::string der = "\x30";
    if (contents < 0x80) {
        der += char(contents);
    } else {
        std::string length;
        for (std::size_t rest = contents; rest > 0; rest >>= 8) length.insert(length.begin(), char(uint8_t(rest)));
        der += char(0x80 | length.size());
        der += length;
    }
    return der + std::string(contents, filler);
}

// A WIN_CERTIFICATE of revision 2.0 and PKCS#7 signed data around `blob`, padded with zeros to a
// multiple of 8 bytes, as signing writes it.
inline std::string win_certificate(std::string_view blob, uint32_t revision = 0x0200, uint32_t type = 0x0002) {
    std::string entry(8, '\0');
    entry += blob;
    entry.resize((entry.size() + 7) / 8 * 8, '\0');
    put(entry, 0, 4, entry.size());
    put(entry, 4, 2, revision);
    put(entry, 6, 2, type);
    return entry;
}

// The file as signing leaves it: checksum set, zeros to the next multiple of 8, the certificate
// table appended and named in its directory entry.
inline std::string signed_copy(std::string file, std::string_view table = win_certificate(der_sequence(0x513))) {
    put(file, opt + 64, 4, 0x0001f00d);
    const std::size_t at = (file.size() + 7) / 8 * 8;
    file.resize(at, '\0');
    file += table;
    put(file, opt + 112 + 8 * 4, 4, at);
    put(file, opt + 116 + 8 * 4, 4, table.size());
    return file;
}

}  // namespace test_program
