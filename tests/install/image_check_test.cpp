// The check that a file holds the build that is running: a SHA-256 over the whole file (its own
// slot taken as zeros), compared with the values in the loaded program, with room for a signature
// and none for anything else after the build's bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "install/image_check.h"
#include "install/program_version.h"
#include "install/sha256.h"
#include "test_program.h"

namespace {

using namespace test_program;

// Writes the high half of each byte first, in lower case, so a digest can be compared as text with
// the expected literals. The byte 0xba gives digits[11] and digits[10], "ba".
std::string hex(const Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) text += {digits[b >> 4], digits[b & 15]};
    return text;
}

// FIPS 180-4's examples and the longer standard vectors; every way of splitting the input into
// pieces gives the same digest.
TEST(Sha256, GivesTheStandardDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // The runs of 55, 56 and 64 letters sit around the padding rule: a 0x80 byte and an 8-byte
    // length follow the input inside 64-byte blocks. 55 + 1 + 8 = 64 just fits one block, 56 needs
    // a second, and 64 fills a block before any padding.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const Case& c : cases) {
        // The text is cut to 20 characters because one input is a megabyte long; the size tells
        // apart the runs of 'a', which look the same once cut.
        SCOPED_TRACE(c.input.substr(0, 20) + " (" + std::to_string(c.input.size()) + " bytes)");
        EXPECT_EQ(hex(sha256_of(c.input)), c.digest);
        // 63, 64 and 65 lie just under, at and just over the block size, so pieces leave a block
        // part full, fill it exactly or run over into the next.
        for (const std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(63), std::size_t(64), std::size_t(65)}) {
            // Pieces of 1 and 3 would mean a million and 333,334 calls for the longest input, so
            // it is only split into the three larger sizes.
            if (c.input.size() > 5000 && piece < 63) continue;
            Sha256 hash;
            // substr shortens the last piece to what is left. For the empty input the loop body
            // never runs, so the digest must come from a hash that was given nothing.
            for (std::size_t at = 0; at < c.input.size(); at += piece) sha256_add(hash, std::string_view(c.input).substr(at, piece));
            EXPECT_EQ(hex(sha256_finish(hash)), c.digest) << "in pieces of " << piece;
        }
    }
}

TEST(ProgramDigest, TheStampFillsTheSlotWithTheDigestAndLengthOfTheFile) {
    std::string file = unstamped("night");
    const std::string before = file;
    ASSERT_TRUE(stamp_program_digest(file));
    ASSERT_EQ(file.size(), before.size());
    // Only the slot's values changed.
    for (std::size_t at = 0; at < file.size(); at++) {
        // The slot's first 16 bytes are still compared, so stamping must leave them as they were;
        // only the bytes from there to the slot's end may differ.
        if (at >= slot_at + 16 && at < slot_at + digest_slot_size) continue;
        ASSERT_EQ(file[at], before[at]) << at;
    }
    const ProgramDigest values = digest_of(file);
    EXPECT_EQ(values.length, file.size());
    // The digest stored in the stamped file must equal the one computed before stamping. That
    // holds only because the slot counts as zeros; otherwise writing the digest would change the
    // digest.
    EXPECT_EQ(values.digest, *program_file_digest(before, before.size()));
    EXPECT_EQ(check_program_file(file, values), FileCheck::Matches);
    // The assignment replaces the stamped file and hands the same string on, so file no longer
    // holds a program after this line.
    EXPECT_FALSE(stamp_program_digest(file = "MZ not a program")) << "no slot";
    std::string signed_file = signed_copy(build("night"));
    EXPECT_FALSE(stamp_program_digest(signed_file)) << "a signed file is not stamped again";
    EXPECT_FALSE(read_digest_slot(std::string_view(unstamped("night")).substr(slot_at, digest_slot_size)))
        << "an empty slot names no file";
}

// Every byte of the file counts, wherever it lies: headers, code, data, resources, the slot's
// own mark, the padding and what follows the build's bytes.
TEST(ProgramDigest, EveryByteCountsButTheSignaturesRoom) {
    struct Case {
        const char* name;
        std::function<void(std::string&)> change;
        FileCheck result;
    };
    // Differs means the build's own bytes are changed or incomplete; TrailingBytes means they are
    // intact but followed by something other than an acceptable signature. Offsets from opt follow
    // the PE header: a 4-byte checksum at 64, so 68 is the first byte past it, and 8-byte
    // directory entries from 112, number 4 being the certificate table's.
    const Case cases[] = {
        {"as built", [](std::string&) {}, FileCheck::Matches},
        {"signed", [](std::string& f) { f = signed_copy(f); }, FileCheck::Matches},
        {"signed with a table that ends unaligned", [](std::string& f) { f = signed_copy(f, 0x523); }, FileCheck::Matches},
        {"its own slot holds other values", [](std::string& f) { f[slot_at + 20] ^= 1; }, FileCheck::Matches},
        {"the header checksum alone", [](std::string& f) { f[opt + 64] ^= 1; }, FileCheck::Matches},
        {"a byte of the DOS header", [](std::string& f) { f[0x20] ^= 1; }, FileCheck::Differs},
        {"the time stamp", [](std::string& f) { f[0x48] ^= 1; }, FileCheck::Differs},
        {"the byte after the checksum", [](std::string& f) { f[opt + 68] ^= 1; }, FileCheck::Differs},
        {"the directory entry before the certificate table's", [](std::string& f) { f[opt + 112 + 8 * 3] ^= 1; }, FileCheck::Differs},
        {"the directory entry after it", [](std::string& f) { f[opt + 112 + 8 * 5] ^= 1; }, FileCheck::Differs},
        {"a section's flags", [](std::string& f) { f[sections_at + 40 + 39] ^= 0x80; }, FileCheck::Differs},
        {"a code byte", [](std::string& f) { f[text_at + 0x40] ^= 1; }, FileCheck::Differs},
        {"a byte of the writable data", [](std::string& f) { f[data_at + 5] ^= 1; }, FileCheck::Differs},
        {"16 bytes of the writable data", [](std::string& f) { f.replace(data_at + 0x80, 16, std::string(16, 'x')); }, FileCheck::Differs},
        {"a byte of the resources", [](std::string& f) { f[version_at + 60] ^= 1; }, FileCheck::Differs},
        {"the padding after the data", [](std::string& f) { f[data_at + 0x1ff] ^= 1; }, FileCheck::Differs},
        {"the slot's mark", [](std::string& f) { f[slot_at + 3] ^= 1; }, FileCheck::Differs},
        {"the last byte", [](std::string& f) { f.back() ^= 1; }, FileCheck::Differs},
        {"cut short", [](std::string& f) { f.pop_back(); }, FileCheck::Differs},
        {"a byte appended", [](std::string& f) { f += '\0'; }, FileCheck::TrailingBytes},
        {"a megabyte appended", [](std::string& f) { f += std::string(1 << 20, 'x'); }, FileCheck::TrailingBytes},
        {"a certificate entry over the code, the code changed", [](std::string& f) {
             // The entry now claims 0x200 bytes of code as the certificate table. A digest that
             // left out whatever the entry points at would miss the changed code byte.
             put(f, opt + 112 + 8 * 4, 4, text_at);
             put(f, opt + 116 + 8 * 4, 4, 0x200);
             f[text_at + 1] ^= 1;
         },
         FileCheck::Differs},
        {"a signature with bytes after its table", [](std::string& f) { f = signed_copy(f) + "x"; }, FileCheck::TrailingBytes},
        {"a signature whose table starts past the alignment", [](std::string& f) {
             // The build's length is taken before signing makes the file longer. Eight zeros go in
             // there and the entry is moved along with the table, so it still points at it; the
             // gap alone must be refused, as aligning to 8 bytes never needs more than 7.
             const std::size_t end = f.size();
             f = signed_copy(f);
             f.insert(end, 8, '\0');
             put(f, opt + 112 + 8 * 4, 4, end + 8);
         },
         FileCheck::TrailingBytes},
        {"a signature that is too short to be one", [](std::string& f) { f = signed_copy(f, 4); }, FileCheck::TrailingBytes},
        {"not a PE file", [](std::string& f) { f = "MZ"; }, FileCheck::Differs},
        {"empty", [](std::string& f) { f.clear(); }, FileCheck::Differs},
        {"a PE header offset past the end", [](std::string& f) { put(f, 0x3c, 4, 0x63636363); }, FileCheck::Differs},
    };
    const std::string built = build("night");
    // Taken once from the untouched build and used for every case, as the loaded program's values
    // would be; each case then changes its own copy of the file.
    const ProgramDigest loaded = digest_of(built);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = built;
        c.change(file);
        EXPECT_EQ(check_program_file(file, loaded), c.result);
    }
    // The values come from the loaded program, never from the candidate: another build's file,
    // whose own slot holds its own true values, does not match.
    const std::string other = build("other");
    // Shows first that the other build is sound by its own values, so the mismatch below can only
    // come from whose values are used.
    EXPECT_EQ(check_program_file(other, digest_of(other)), FileCheck::Matches);
    EXPECT_EQ(check_program_file(other, loaded), FileCheck::Differs);
    // The unaligned signature's padding must be zeros.
    std::string odd = built + "abc";
    // Length and digest are worked out again with the three added bytes included, so those count
    // as part of the build and not as trailing data.
    ProgramDigest odd_loaded = loaded;
    odd_loaded.length = odd.size();
    odd_loaded.digest = *program_file_digest(odd, odd.size());
    std::string padded = signed_copy(odd);
    EXPECT_EQ(check_program_file(padded, odd_loaded), FileCheck::Matches);
    // The first byte after the build's length is padding. The digest stops before it, so the
    // result is TrailingBytes and not Differs.
    padded[odd.size()] = 'x';
    EXPECT_EQ(check_program_file(padded, odd_loaded), FileCheck::TrailingBytes);
}

TEST(ProgramDigest, NeedsExactlyOneWholeSlot) {
    std::string two = unstamped("night");
    section(two, 2, ".orvdig", 0x3000, version_at, 0x40000040);  // a second slot section
    // The mark replaces as many bytes as it has, so no later offset moves.
    two.replace(version_at, digest_slot_mark.size(), digest_slot_mark);
    EXPECT_FALSE(stamp_program_digest(two));
    std::string none = unstamped("night");
    // Only the section's name changes; the slot's bytes stay in place, so the mark alone must not
    // be enough to find a slot. The explicit length 8 keeps the two zeros: without it the name
    // would be 6 characters and the file would shrink by two bytes.
    none.replace(sections_at + 40 * 3, 8, std::string(".rdata\0\0", 8));
    EXPECT_FALSE(stamp_program_digest(none));
    EXPECT_FALSE(program_file_digest(none, none.size()));
}

TEST(ProgramVersion, IsReadFromTheVersionBlock) {
    EXPECT_EQ(program_file_version(build("night", 0x000100000000002a)), 0x000100000000002au);
    // All four 16-bit parts differ, so parts read in the wrong order would show.
    EXPECT_EQ(program_file_version(build("night", 0x0002000300040005)), 0x0002000300040005u);
    EXPECT_EQ(program_file_version("MZ no version"), std::nullopt);
    std::string no_signature = build("night");
    // One flipped bit in the block's signature must give no version at all, rather than numbers
    // read from a block that is not one.
    no_signature[version_at + 40] ^= 1;
    EXPECT_EQ(program_file_version(no_signature), std::nullopt);
}

}  // namespace
