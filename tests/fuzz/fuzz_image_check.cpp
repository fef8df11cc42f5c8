// The check of a program file over any file: it never reads outside the file (ASan), a file
// always matches the digest taken over itself, and then any changed byte outside the parts that
// signing changes (the header checksum, the certificate entry) and the slot's values, or a byte
// appended, turns the answer.
// Input: a PE file.
#include <string>

#include "fuzz_input.h"
#include "install/image_check.h"

namespace {

uint64_t le(const std::string& b, std::size_t at, unsigned size) {
    uint64_t value = 0;
    for (unsigned i = 0; i < size && at + i < b.size(); i++) value |= uint64_t(uint8_t(b[at + i])) << (8 * i);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string file(reinterpret_cast<const char*>(data), size);
    // Any file against any values: an answer, nothing more.
    if (file.size() >= digest_slot_size) {
        if (const auto values = read_digest_slot(std::string_view(file).substr(0, digest_slot_size))) {
            (void)check_program_file(file, *values);
        }
    }
    const auto digest = program_file_digest(file, file.size());
    if (!digest) {
        FUZZ_CHECK(!stamp_program_digest(file));
        return 0;
    }
    const ProgramDigest self{*digest, file.size()};
    FUZZ_CHECK(check_program_file(file, self) == FileCheck::Matches);

    const std::size_t opt = le(file, 0x3c, 4) + 24;
    std::size_t slot = 0;
    const std::size_t sections = opt + le(file, opt - 4, 2);
    for (std::size_t i = 0; i < le(file, opt - 18, 2); i++) {
        if (file.compare(sections + 40 * i, 8, std::string(".orvdig\0", 8)) == 0) slot = le(file, sections + 40 * i + 20, 4);
    }
    FUZZ_CHECK(slot > 0);
    for (std::size_t at : {std::size_t(0), file.size() / 3, file.size() / 2, file.size() - 1}) {
        const bool excluded = (at >= opt + 64 && at < opt + 68) || (at >= opt + 144 && at < opt + 152) ||
                              (at >= slot + 16 && at < slot + digest_slot_size);
        if (excluded) continue;
        std::string changed = file;
        changed[at] ^= 1;
        FUZZ_CHECK(check_program_file(changed, self) == FileCheck::Differs);
    }
    FUZZ_CHECK(check_program_file(file + '\x01', self) == FileCheck::TrailingBytes);
    if (le(file, opt + 144, 8) == 0) {
        FUZZ_CHECK(stamp_program_digest(file));
        const auto stamped = read_digest_slot(std::string_view(file).substr(slot, digest_slot_size));
        FUZZ_CHECK(stamped && check_program_file(file, *stamped) == FileCheck::Matches);
    }
    return 0;
}
