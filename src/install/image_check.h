// Whether a file holds the very program that was built: every build carries, in a read-only
// section ".orvdig", a slot that the post-link step fills with the SHA-256 and the length of the
// finished file. The digest leaves out what signing a file changes (the header checksum, the
// certificate table's directory entry and the table itself, which lies at the end), so a signed
// copy of a build still matches; the slot's own values are taken as zeros. Past the build's bytes
// only a certificate table as signing writes it is accepted: WIN_CERTIFICATE entries of PKCS#7
// signed data, each blob as long as its own DER length says.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "install/sha256.h"

inline constexpr std::string_view digest_section_name = ".orvdig";
// The slot: this mark, the digest (32 bytes) and the file's length (8 bytes, little-endian).
inline constexpr std::string_view digest_slot_mark = "OrvessaNightSum1";
inline constexpr std::size_t digest_slot_size = 56;
// The largest certificate table accepted: a few signatures with their chains take some KiB.
inline constexpr uint64_t certificate_table_limit = uint64_t(1) << 20;

struct ProgramDigest {
    Sha256Digest digest{};
    uint64_t length = 0;
};

enum class FileCheck {
    Matches,
    Differs,                    // not the bytes of the build (or no such file layout at all)
    TrailingBytes,              // the build's bytes, and more after them that no certificate table accounts for
    MalformedCertificateTable,  // the certificate entry names a table that is not signatures (or, with
                                // no bytes after the build, names anything at all)
    OversizedCertificateTable,  // a certificate table over certificate_table_limit
};

// The values a slot holds, or nothing when it is not a filled slot.
std::optional<ProgramDigest> read_digest_slot(std::string_view slot);
// The values in a program file's own slot: what its loaded image carries.
std::optional<ProgramDigest> file_digest_slot(std::string_view file);
// The digest over the first `length` bytes of a program file, or nothing when the file has no
// slot or its headers do not lie within those bytes.
std::optional<Sha256Digest> program_file_digest(std::string_view file, uint64_t length);
// Compares a candidate file with the values taken from the loaded program (never the file's own).
FileCheck check_program_file(std::string_view file, const ProgramDigest& expected);
// Whether `table` is a certificate table as signing writes it: one WIN_CERTIFICATE after another,
// each at least 8 bytes, revision 2.0, PKCS#7 signed data, a multiple of 8 bytes long, its blob
// one DER element followed by at most 7 zero bytes, the entries filling the table exactly.
bool is_certificate_table(std::string_view table);
// The post-link step: pads an unsigned program file with zeros to a multiple of 8 bytes and fills
// its slot. False (and the file unchanged) when it has none.
bool stamp_program_digest(std::string& file);
