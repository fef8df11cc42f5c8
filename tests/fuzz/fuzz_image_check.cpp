// The check of a program file over any file: it never reads outside the file (ASan), and its
// answer agrees with a reading of the rules of its own.
// Input: a PE file, signed or not. Its bytes up to where its certificate entry names the table
// (all of them where the entry is empty) are taken as the build; what follows as the signature.
// - The build with its entry emptied matches the digest taken over itself; any changed byte
//   outside what signing changes (the header checksum, the certificate entry) and the slot's
//   values, or a byte appended, turns the answer; the input's own nonzero entry at the build's
//   length is refused.
// - The whole input against the build's values: matches, bytes after the program, a table that
//   is no signature or one over 1 MiB, as an independent walk of the table says; the same for a
//   build that ends before the table by the zeros signing puts there.
#include <string>

#include "fuzz_input.h"
#include "install/image_check.h"

namespace {

uint64_t le(std::string_view b, std::size_t at, unsigned size) {
    uint64_t value = 0;
    for (unsigned i = 0; i < size && at + i < b.size(); i++) value |= uint64_t(uint8_t(b[at + i])) << (8 * i);
    return value;
}

// The rules of a signature table, read again: entries of dwLength (a multiple of 8, at least 8),
// revision 0x0200, type 2, a DER SEQUENCE (definite length in its shortest form, at most four
// length bytes) followed by at most 7 zeros, filling the table.
bool walk(std::string_view table) {
    std::size_t at = 0;
    while (at < table.size()) {
        if (table.size() - at < 8) return false;
        const uint64_t length = le(table, at, 4);
        if (length < 8 || length % 8 || length > table.size() - at) return false;
        if (le(table, at + 4, 2) != 0x200 || le(table, at + 6, 2) != 2) return false;
        const std::string_view blob = table.substr(at + 8, length - 8);
        if (blob.size() < 2 || uint8_t(blob[0]) != 0x30) return false;
        uint64_t header = 2, contents = uint8_t(blob[1]);
        if (contents & 0x80) {
            const unsigned bytes = contents & 0x7f;
            if (bytes < 1 || bytes > 4 || blob.size() < 2 + bytes) return false;
            contents = 0;
            for (unsigned i = 0; i < bytes; i++) contents = contents * 256 + uint8_t(blob[2 + i]);
            // The shortest form: no leading zero byte, no long form for what fits in seven bits.
            if (uint8_t(blob[2]) == 0 || contents < 128) return false;
            header += bytes;
        }
        if (header + contents > blob.size()) return false;
        const std::string_view padding = blob.substr(header + contents);
        if (padding.size() > 7 || padding.find_first_not_of('\0') != std::string_view::npos) return false;
        at += length;
    }
    return at > 0;
}

// The answer for `file` against a build of `length` bytes, by the rules read again.
FileCheck expected_answer(std::string_view file, std::size_t length, std::size_t entry) {
    const uint64_t table = le(file, entry, 4), size = le(file, entry + 4, 4);
    if (file.size() == length) return table == 0 && size == 0 ? FileCheck::Matches : FileCheck::MalformedCertificateTable;
    const std::size_t aligned = (length + 7) / 8 * 8;
    if (table != aligned || size == 0 || file.size() != aligned + size) return FileCheck::TrailingBytes;
    if (file.substr(length, aligned - length).find_first_not_of('\0') != std::string_view::npos) {
        return FileCheck::TrailingBytes;
    }
    if (size > certificate_table_limit) return FileCheck::OversizedCertificateTable;
    return walk(file.substr(aligned)) ? FileCheck::Matches : FileCheck::MalformedCertificateTable;
}

void put(std::string& b, std::size_t at, unsigned size, uint64_t value) {
    for (unsigned i = 0; i < size && at + i < b.size(); i++) b[at + i] = char(uint8_t(value >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Any file against any values: an answer, nothing more.
    if (input.size() >= digest_slot_size) {
        if (const auto values = read_digest_slot(std::string_view(input).substr(0, digest_slot_size))) {
            (void)check_program_file(input, *values);
        }
    }
    const std::size_t opt = le(input, 0x3c, 4) + 24;
    const std::size_t entry = opt + 112 + 8 * 4;
    const uint64_t named = le(input, entry, 4);
    const std::size_t length = named > 0 && named <= input.size() ? std::size_t(named) : input.size();

    // The build: the bytes before the table, its certificate entry empty.
    std::string built = input.substr(0, length);
    put(built, entry, 8, 0);
    const auto digest = program_file_digest(built, built.size());
    if (!digest) {
        FUZZ_CHECK(!program_file_digest(input, length));
        FUZZ_CHECK(!stamp_program_digest(built));
        return 0;
    }
    const ProgramDigest self{*digest, built.size()};
    FUZZ_CHECK(check_program_file(built, self) == FileCheck::Matches);
    const std::string input_build = input.substr(0, length);
    FUZZ_CHECK(check_program_file(input_build, self) == expected_answer(input_build, length, entry));

    std::size_t slot = 0;
    const std::size_t sections = opt + le(input, opt - 4, 2);
    for (std::size_t i = 0; i < le(input, opt - 18, 2); i++) {
        if (built.compare(sections + 40 * i, 8, std::string(".orvdig\0", 8)) == 0) slot = le(built, sections + 40 * i + 20, 4);
    }
    FUZZ_CHECK(slot > 0);
    for (std::size_t at : {std::size_t(0), built.size() / 3, built.size() / 2, built.size() - 1}) {
        const bool excluded = (at >= opt + 64 && at < opt + 68) || (at >= entry && at < entry + 8) ||
                              (at >= slot + 16 && at < slot + digest_slot_size);
        if (excluded) continue;
        std::string changed = built;
        changed[at] ^= 1;
        FUZZ_CHECK(check_program_file(changed, self) == FileCheck::Differs);
    }
    FUZZ_CHECK(check_program_file(built + '\x01', self) == FileCheck::TrailingBytes);

    // The whole input as a signed copy of that build; and of a build that ends up to 7 zeros
    // earlier, which signing pads to the table's start.
    FUZZ_CHECK(check_program_file(input, self) == expected_answer(input, length, entry));
    for (std::size_t shorter = 1; shorter <= 7 && shorter < length && input[length - shorter] == '\0'; shorter++) {
        const auto earlier = program_file_digest(input, length - shorter);
        if (!earlier) continue;
        const ProgramDigest values{*earlier, length - shorter};
        FUZZ_CHECK(check_program_file(input, values) == expected_answer(input, length - shorter, entry));
    }

    std::string stamped = built;
    FUZZ_CHECK(stamp_program_digest(stamped));
    const auto values = read_digest_slot(std::string_view(stamped).substr(slot, digest_slot_size));
    FUZZ_CHECK(values && check_program_file(stamped, *values) == FileCheck::Matches);
    return 0;
}
