#include "install/image_check.h"

#include <array>

namespace {

constexpr uint64_t certificate_directory = 4;

std::optional<uint64_t> read_le(std::string_view bytes, uint64_t at, unsigned size) {
    // The subtraction comes after the range test, so a huge offset cannot wrap round and pass.
    if (at > bytes.size() || bytes.size() - at < size) return std::nullopt;
    uint64_t value = 0;
    for (unsigned i = 0; i < size; i++) value |= uint64_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// Where the parts that the digest leaves out lie in a 64-bit PE file.
struct Layout {
    uint64_t checksum = 0;           // the header checksum, 4 bytes
    uint64_t certificate_entry = 0;  // the certificate table's directory entry, 8 bytes
    uint64_t slot = 0;               // the digest slot, digest_slot_size bytes
};

std::optional<Layout> layout(std::string_view file) {
    const auto pe_offset = read_le(file, 0x3c, 4);
    // The offset is tested before the substr that uses it, because substr throws when it starts
    // past the end.
    if (file.substr(0, 2) != "MZ" || !pe_offset || *pe_offset > file.size() ||
        file.substr(*pe_offset, 4) != std::string_view("PE\0\0", 4)) {
        return std::nullopt;
    }
    // The 4-byte signature is followed by the 20-byte COFF header and then the optional header, at
    // opt.
    const uint64_t coff = *pe_offset + 4;
    const auto section_count = read_le(file, coff + 2, 2);
    const auto optional_size = read_le(file, coff + 16, 2);
    const uint64_t opt = coff + 20;
    const auto magic = read_le(file, opt, 2);
    const auto directory_count = read_le(file, opt + 108, 4);
    // 0x20b marks the 64-bit optional header. Its fixed part is 112 bytes and the directory
    // entries are 8 each, so reaching entry 4 takes at least 112 + 40 = 152 bytes.
    if (!section_count || !optional_size || magic != 0x20b || !directory_count ||
        *directory_count <= certificate_directory || *optional_size < 112 + 8 * (certificate_directory + 1)) {
        return std::nullopt;
    }
    Layout found;
    found.checksum = opt + 64;
    found.certificate_entry = opt + 112 + 8 * certificate_directory;
    std::optional<uint64_t> slot;
    for (uint64_t i = 0; i < *section_count; i++) {
        // The section headers follow the optional header, 40 bytes each.
        const uint64_t at = opt + *optional_size + 40 * i;
        const auto raw_size = read_le(file, at + 16, 4), raw_pointer = read_le(file, at + 20, 4);
        if (!raw_size || !raw_pointer) return std::nullopt;
        // The reads above reached at + 24, so this substr starts inside the file. Names shorter
        // than eight characters are padded with NULs, which are cut off before the comparison.
        std::string_view name = file.substr(at, 8);
        name = name.substr(0, name.find('\0'));
        if (name != digest_section_name) continue;
        if (slot || *raw_size < digest_slot_size) return std::nullopt;  // one slot, whole
        slot = *raw_pointer;
    }
    // The slot lies after the headers' excluded fields, inside the file, and starts with its mark.
    if (!slot || *slot < found.certificate_entry + 8 || *slot > file.size() ||
        file.substr(*slot, digest_slot_mark.size()) != digest_slot_mark) {
        return std::nullopt;
    }
    // Only the mark is known to lie inside the file here; code that uses the rest of the slot must
    // test its end first.
    found.slot = *slot;
    return found;
}

void add_range(Sha256& hash, std::string_view file, uint64_t from, uint64_t to) {
    if (to > from) sha256_add(hash, file.substr(from, to - from));
}

}  // namespace

std::optional<ProgramDigest> read_digest_slot(std::string_view slot) {
    if (slot.size() < digest_slot_size || slot.substr(0, digest_slot_mark.size()) != digest_slot_mark) {
        return std::nullopt;
    }
    ProgramDigest values;
    for (std::size_t i = 0; i < values.digest.size(); i++) values.digest[i] = uint8_t(slot[digest_slot_mark.size() + i]);
    // Cannot be empty: 16 + 32 + 8 is exactly the 56 bytes tested above.
    values.length = *read_le(slot, digest_slot_mark.size() + 32, 8);
    // An empty slot (a build that was never stamped) names no file.
    if (values.length == 0) return std::nullopt;
    return values;
}

std::optional<ProgramDigest> file_digest_slot(std::string_view file) {
    const auto parts = layout(file);
    if (!parts || parts->slot + digest_slot_size > file.size()) return std::nullopt;
    return read_digest_slot(file.substr(parts->slot, digest_slot_size));
}

std::optional<Sha256Digest> program_file_digest(std::string_view file, uint64_t length) {
    if (length > file.size()) return std::nullopt;
    // Cutting first keeps an appended signature out of both the layout search and the hash.
    file = file.substr(0, length);
    const auto parts = layout(file);
    if (!parts || parts->slot + digest_slot_size > file.size()) return std::nullopt;
    Sha256 hash;
    add_range(hash, file, 0, parts->checksum);
    add_range(hash, file, parts->checksum + 4, parts->certificate_entry);
    add_range(hash, file, parts->certificate_entry + 8, parts->slot + digest_slot_mark.size());
    // Forty zeros stand for the digest and length, so a file hashes the same before and after
    // stamping.
    sha256_add(hash, std::string(digest_slot_size - digest_slot_mark.size(), '\0'));
    add_range(hash, file, parts->slot + digest_slot_size, file.size());
    return sha256_finish(hash);
}

namespace {

constexpr uint64_t certificate_revision_2 = 0x0200;
constexpr uint64_t certificate_pkcs_signed_data = 0x0002;
constexpr uint64_t certificate_header_size = 8;

// The whole length (tag, length and contents) of the DER SEQUENCE that a PKCS#7 ContentInfo is,
// read from its first bytes; nothing for any other tag or a length that DER does not write so.
std::optional<uint64_t> der_sequence_length(std::string_view blob) {
    if (blob.size() < 2 || uint8_t(blob[0]) != 0x30) return std::nullopt;
    const uint8_t first = uint8_t(blob[1]);
    if (first < 0x80) return 2 + uint64_t(first);
    const unsigned count = first & 0x7f;
    // No indefinite length, no more than four length bytes, and the shortest form.
    if (count == 0 || count > 4 || blob.size() < 2 + count || uint8_t(blob[2]) == 0) return std::nullopt;
    uint64_t length = 0;
    for (unsigned i = 0; i < count; i++) length = length << 8 | uint8_t(blob[2 + i]);
    if (length < 0x80) return std::nullopt;
    return 2 + count + length;
}

}  // namespace

bool is_certificate_table(std::string_view table) {
    if (table.empty()) return false;
    for (uint64_t at = 0; at < table.size();) {
        const auto length = read_le(table, at, 4);
        const auto revision = read_le(table, at + 4, 2);
        const auto type = read_le(table, at + 6, 2);
        if (!length || !revision || !type || *length < certificate_header_size || *length % 8 != 0 ||
            *length > table.size() - at || *revision != certificate_revision_2 ||
            *type != certificate_pkcs_signed_data) {
            return false;
        }
        // The blob is one signature; what signing adds after it is at most the zeros to the next 8.
        const std::string_view blob = table.substr(at + certificate_header_size, *length - certificate_header_size);
        const auto signature = der_sequence_length(blob);
        if (!signature || *signature > blob.size() || blob.size() - *signature > 7) return false;
        for (uint64_t i = *signature; i < blob.size(); i++) {
            if (blob[i] != '\0') return false;
        }
        at += *length;
    }
    return true;
}

FileCheck check_program_file(std::string_view file, const ProgramDigest& expected) {
    const auto digest = program_file_digest(file, expected.length);
    if (!digest || *digest != expected.digest) return FileCheck::Differs;
    // The headers lie within the build's bytes (the digest was taken over them).
    const auto parts = layout(file.substr(0, expected.length));
    const auto table = parts ? read_le(file, parts->certificate_entry, 4) : std::nullopt;
    const auto table_size = parts ? read_le(file, parts->certificate_entry + 4, 4) : std::nullopt;
    if (!table || !table_size) return FileCheck::Differs;
    // Unsigned: the entry is empty, as the build left it.
    if (file.size() == expected.length) {
        return *table == 0 && *table_size == 0 ? FileCheck::Matches : FileCheck::MalformedCertificateTable;
    }
    // Signed: zeros to the next multiple of 8, then the table that the entry names, up to the end.
    const uint64_t aligned = (expected.length + 7) / 8 * 8;
    if (*table != aligned || *table_size == 0 || file.size() < aligned || file.size() - aligned != *table_size) {
        return FileCheck::TrailingBytes;
    }
    for (uint64_t at = expected.length; at < aligned; at++) {
        if (file[at] != '\0') return FileCheck::TrailingBytes;
    }
    if (*table_size > certificate_table_limit) return FileCheck::OversizedCertificateTable;
    return is_certificate_table(file.substr(aligned)) ? FileCheck::Matches : FileCheck::MalformedCertificateTable;
}

bool stamp_program_digest(std::string& file) {
    const auto parts = layout(file);
    if (!parts || parts->slot + digest_slot_size > file.size()) return false;
    // An unsigned file: its certificate entry is empty.
    if (read_le(file, parts->certificate_entry, 8) != 0u) return false;
    // A multiple of 8 bytes long, so that signing adds no zeros before its table and removing a
    // signature gives back the very file that was built.
    file.resize((file.size() + 7) / 8 * 8, '\0');
    const auto digest = program_file_digest(file, file.size());
    if (!digest) return false;
    const uint64_t at = parts->slot + digest_slot_mark.size();
    for (std::size_t i = 0; i < digest->size(); i++) file[at + i] = char((*digest)[i]);
    for (unsigned i = 0; i < 8; i++) file[at + 32 + i] = char(uint8_t(uint64_t(file.size()) >> (8 * i)));
    return true;
}
