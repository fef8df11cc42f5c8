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

// Each byte gives two lower-case digits, the high half first: 0x0a becomes "0a". The leading zero
// is kept, so a digest is a text of 64 digits and compares directly with the expected texts below.
std::string hex(const Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) text += {digits[b >> 4], digits[b & 15]};
    return text;
}

// FIPS 180-4's examples and the longer standard vectors; every way of splitting the input into
// pieces gives the same digest.
TEST(Sha256, GivesTheStandardDigests) {
    // The digest is kept as hex text, so a failed check prints both values in readable form.
    struct Case {
        std::string input;
        const char* digest;
    };
    // The runs of 55, 56 and 64 letters sit at the edges of SHA-256's padding. A 64-byte block has
    // to end with a 0x80 byte and an 8-byte length, so 55 bytes still fit one block (55 + 1 + 8 =
    // 64). 56 bytes push the length into a second block, and 64 fill a block whole and leave the
    // padding a block of its own.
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
        SCOPED_TRACE(c.input.substr(0, 20) + " (" + std::to_string(c.input.size()) + " bytes)");
        EXPECT_EQ(hex(sha256_of(c.input)), c.digest);
        // 63, 64 and 65 lie just below, at and just above the 64-byte block, so pieces end inside
        // a block, exactly on its edge and one byte into the next. Pieces of 1 and 3 need many
        // calls to fill a block.
        for (const std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(63), std::size_t(64), std::size_t(65)}) {
            // The input of a million letters runs only with pieces of 63 and more; pieces of 1
            // would take a million calls.
            if (c.input.size() > 5000 && piece < 63) continue;
            Sha256 hash;
            // The last piece may be shorter, since substr stops at the end of the input. For the
            // empty input the loop does not run, so the digest is that of a hash to which nothing
            // was added.
            for (std::size_t at = 0; at < c.input.size(); at += piece) sha256_add(hash, std::string_view(c.input).substr(at, piece));
            EXPECT_EQ(hex(sha256_finish(hash)), c.digest) << "in pieces of " << piece;
        }
    }
}

TEST(ProgramDigest, TheStampFillsTheSlotWithTheDigestAndLengthOfTheFile) {
    // The stamp works on the string in place, so a copy is kept below to tell what it changed.
    std::string file = unstamped("night");
    const std::string before = file;
    ASSERT_TRUE(stamp_program_digest(file));
    // A file whose length is already a multiple of 8 must not grow. The loop below relies on equal
    // sizes to compare the two byte by byte.
    ASSERT_EQ(file.size(), before.size());
    // Only the slot's values changed.
    for (std::size_t at = 0; at < file.size(); at++) {
        // The first 16 bytes of the slot are compared like the rest of the file: they are the mark
        // by which a slot is recognised, and stamping must leave them as they were. Only the bytes
        // from there to the slot's end may change.
        if (at >= slot_at + 16 && at < slot_at + digest_slot_size) continue;
        ASSERT_EQ(file[at], before[at]) << at;
    }
    const ProgramDigest values = digest_of(file);
    EXPECT_EQ(values.length, file.size());
    // The digest taken before stamping equals the one the slot now holds, because the slot's
    // values do not count towards it. Otherwise writing the digest into the file would change the
    // digest it should have.
    EXPECT_EQ(values.digest, *program_file_digest(before, before.size()));
    EXPECT_EQ(check_program_file(file, values), FileCheck::Matches);
    // The assignment inside the call replaces the stamped file, so the checks after this one build
    // their own.
    EXPECT_FALSE(stamp_program_digest(file = "MZ not a program")) << "no slot";
    std::string signed_file = signed_copy(build("night"));
    EXPECT_FALSE(stamp_program_digest(signed_file)) << "a signed file is not stamped again";
    EXPECT_FALSE(read_digest_slot(std::string_view(unstamped("night")).substr(slot_at, digest_slot_size)))
        << "an empty slot names no file";
    EXPECT_EQ(file_digest_slot(build("night"))->digest, digest_of(build("night")).digest)
        << "the file's own slot, found by its section";
    EXPECT_FALSE(file_digest_slot(unstamped("night")));

    // A file whose length is no multiple of 8 is padded to one with zeros first: signing then adds
    // nothing before its table, and removing the signature gives back the file as built.
    for (const std::size_t extra : {std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(8)}) {
        SCOPED_TRACE(std::to_string(extra) + " bytes past a multiple of 8");
        // With 1, 3, 7 and 8 extra bytes the stamp has to add 7, 5, 1 and 0 zeros. The last is the
        // case where nothing may be added. The extra bytes are 0x11, so they cannot be mistaken
        // for padding.
        std::string odd = unstamped("night") + std::string(extra, '\x11');
        const std::string unpadded = odd;
        ASSERT_TRUE(stamp_program_digest(odd));
        // Rounds up to a multiple of 8: for a length of 8n + 3, adding 7 and dividing gives n + 1,
        // so the file becomes 8n + 8 bytes long.
        EXPECT_EQ(odd.size(), (unpadded.size() + 7) / 8 * 8);
        EXPECT_EQ(odd.substr(unpadded.size()), std::string(odd.size() - unpadded.size(), '\0'));
        // The stamped length includes the padding, so the zeros belong to the build and are
        // covered by its digest.
        EXPECT_EQ(digest_of(odd).length, odd.size());
        EXPECT_EQ(check_program_file(odd, digest_of(odd)), FileCheck::Matches);
        EXPECT_EQ(check_program_file(signed_copy(odd), digest_of(odd)), FileCheck::Matches);
        // With 8 extra bytes there was no padding to take away, and the shortened file would be
        // the whole file.
        if (odd.size() > unpadded.size()) {
            // Without its padding the file is shorter than the stamped length, which is a
            // difference even though only zeros are gone.
            EXPECT_EQ(check_program_file(odd.substr(0, unpadded.size()), digest_of(odd)), FileCheck::Differs);
        }
    }
}

// Every byte of the file counts, wherever it lies: headers, code, data, resources, the slot's
// own mark, the padding and what follows the build's bytes.
TEST(ProgramDigest, EveryByteCountsButTheSignaturesRoom) {
    // Each change edits a fresh copy of the built file in place; the result is what the check must
    // then say against the values of the unchanged build.
    struct Case {
        const char* name;
        std::function<void(std::string&)> change;
        FileCheck result;
    };
    const Case cases[] = {
        {"as built", [](std::string&) {}, FileCheck::Matches},
        {"signed", [](std::string& f) { f = signed_copy(f); }, FileCheck::Matches},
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
             // In a 64-bit PE file the data directories start 112 bytes into the optional header
             // and take 8 bytes each. Number 4 is the certificate table's: a 4-byte file offset,
             // then at + 116 a 4-byte size. Here it names 0x200 bytes of code.
             put(f, opt + 112 + 8 * 4, 4, text_at);
             put(f, opt + 116 + 8 * 4, 4, 0x200);
             // The entry itself is left out of the digest, but the bytes it names are not, so the
             // changed code is still found. The answer is Differs and not a complaint about the
             // entry: the digest is decided before the table is looked at.
             f[text_at + 1] ^= 1;
         },
         FileCheck::Differs},
        {"a signature with bytes after its table", [](std::string& f) { f = signed_copy(f) + "x"; }, FileCheck::TrailingBytes},
        {"a signature whose table starts past the alignment", [](std::string& f) {
             // The build's end has to be noted before signing, since afterwards the file's size
             // includes the table.
             const std::size_t end = f.size();
             f = signed_copy(f);
             f.insert(end, 8, '\0');
             // The table moved 8 bytes back, and the entry follows it, so entry and table agree
             // and the table ends the file. What is left to refuse is the gap of 8 bytes between
             // the build and the table.
             put(f, opt + 112 + 8 * 4, 4, end + 8);
         },
         FileCheck::TrailingBytes},
        {"not a PE file", [](std::string& f) { f = "MZ"; }, FileCheck::Differs},
        {"empty", [](std::string& f) { f.clear(); }, FileCheck::Differs},
        {"a PE header offset past the end", [](std::string& f) { put(f, 0x3c, 4, 0x63636363); }, FileCheck::Differs},
    };
    const std::string built = build("night");
    // These are the values the loaded program would carry. They are taken once from the unchanged
    // build and stay the same for all cases.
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
    // Shows first that the other build is valid by its own values, so that the mismatch on the
    // next check can only come from comparing it with this build's.
    EXPECT_EQ(check_program_file(other, digest_of(other)), FileCheck::Matches);
    EXPECT_EQ(check_program_file(other, loaded), FileCheck::Differs);
    // The unaligned signature's padding must be zeros.
    std::string odd = built + "abc";
    // The digest is worked out by hand here instead of by stamping, because the stamp would pad
    // the file to a multiple of 8 and leave no gap before the signature. Three bytes past a
    // multiple of 8 leave a gap of five.
    ProgramDigest odd_loaded = loaded;
    odd_loaded.length = odd.size();
    odd_loaded.digest = *program_file_digest(odd, odd.size());
    std::string padded = signed_copy(odd);
    EXPECT_EQ(check_program_file(padded, odd_loaded), FileCheck::Matches);
    // The first byte of the gap between the build and the table. It lies past the length the
    // digest covers, so the check reports trailing bytes and not a difference.
    padded[odd.size()] = 'x';
    EXPECT_EQ(check_program_file(padded, odd_loaded), FileCheck::TrailingBytes);
}

// Past the build's bytes only a certificate table as signing writes it: the entry names it at the
// next multiple of 8 after the build, it reaches the end of the file, and it is one WIN_CERTIFICATE
// of PKCS#7 signed data after another, each blob as long as its DER length says, padded with at
// most 7 zeros. With no bytes after the build, the entry is empty.
TEST(CertificateTable, OnlyRealSignaturesPassTheProgram) {
    const std::string built = build("night");
    // The sizes add up as 8 bytes of header, 4 of DER tag and length and 0x513 of content, 0x51f
    // in all; one zero brings the table to 0x520, a multiple of 8.
    const std::string one = win_certificate(der_sequence(0x513));  // one byte of padding
    // Rewrites only the directory entry and moves no bytes of the table, so a case can make the
    // entry and the file disagree.
    const auto entry = [](std::string& f, uint64_t at, uint64_t size) {
        put(f, opt + 112 + 8 * 4, 4, at);
        put(f, opt + 116 + 8 * 4, 4, size);
    };
    // A table whose first WIN_CERTIFICATE has this many bytes after its blob, zeros unless told.
    const auto padded_by = [](std::size_t padding, char filler = '\0') {
        std::string blob = der_sequence(0x400);  // 0x404 bytes: 8 + 0x404 ends on a multiple of 4
        blob += std::string(padding, filler);
        std::string table(8, '\0');
        table += blob;
        // dwLength counts the header, the blob and the padding. Padding of 4 gives 8 + 0x404 + 4 =
        // 0x410, a multiple of 8; padding of 0 gives 0x40c, which is none. Padding of 12 gives
        // 0x418, aligned again, so that case is refused only for having more than 7 bytes.
        put(table, 0, 4, table.size());
        // The revision, 2.0, and after it the certificate type, 2 for PKCS#7 signed data. Both are
        // 16-bit fields that follow dwLength.
        put(table, 4, 2, 0x0200);
        put(table, 6, 2, 0x0002);
        return table;
    };
    // Unlike the table of changes above, a case here makes its whole file, and only when its turn
    // comes, so the 16 MiB one is not held in memory during the others.
    struct Case {
        const char* name;
        std::function<std::string()> file;
        FileCheck result;
    };
    // The three refusals differ in what is wrong. TrailingBytes means the entry does not name
    // exactly the bytes from the build's aligned end to the file's end; MalformedCertificateTable
    // that it does but they are no signatures, or that an unsigned build has an entry that is not
    // empty; OversizedCertificateTable that the table is above the limit. At the limit, content of
    // 1 MiB - 14 with 5 bytes of DER header, 8 of table header and 1 zero is exactly 1 MiB.
    const Case cases[] = {
        // As signing writes it.
        {"one signature", [&] { return signed_copy(built, one); }, FileCheck::Matches},
        {"one signature with no padding", [&] { return signed_copy(built, win_certificate(der_sequence(0x3fc))); },
         FileCheck::Matches},
        {"one signature padded with 4 zeros", [&] { return signed_copy(built, padded_by(4)); }, FileCheck::Matches},
        {"one signature padded with 7 zeros",
         [&] { return signed_copy(built, win_certificate(der_sequence(0x3fd))); }, FileCheck::Matches},
        {"two signatures in one table",
         [&] { return signed_copy(built, one + win_certificate(der_sequence(0x9a0))); }, FileCheck::Matches},
        {"the smallest signature, an empty SEQUENCE", [&] { return signed_copy(built, win_certificate(std::string("\x30\x00", 2))); },
         FileCheck::Matches},
        {"a signature with a length of one byte",
         [&] { return signed_copy(built, win_certificate(der_sequence(0x7f))); }, FileCheck::Matches},
        {"a table of exactly 1 MiB",
         [&] { return signed_copy(built, win_certificate(der_sequence(certificate_table_limit - 8 - 6))); },
         FileCheck::Matches},
        {"unsigned: no bytes after the build, an empty entry", [&] { return built; }, FileCheck::Matches},

        // Bytes that no certificate table accounts for.
        {"a byte after the table", [&] { return signed_copy(built, one) + "x"; }, FileCheck::TrailingBytes},
        {"a zero byte after the table", [&] { return signed_copy(built, one) + '\0'; }, FileCheck::TrailingBytes},
        {"1 KiB after the table", [&] { return signed_copy(built, one) + std::string(1024, '\0'); },
         FileCheck::TrailingBytes},
        {"the entry 8 bytes short of the end",
         [&] {
             std::string f = signed_copy(built, one + one);
             // Two whole signatures follow the build but the entry covers only the first. The
             // second is refused although it is well formed, because the entry must reach the end
             // of the file.
             entry(f, built.size(), one.size());
             return f;
         },
         FileCheck::TrailingBytes},
        {"the entry 8 bytes past the end",
         [&] {
             std::string f = signed_copy(built, one);
             entry(f, built.size(), one.size() + 8);
             return f;
         },
         FileCheck::TrailingBytes},
        {"the table 8 bytes after the build's end",
         [&] {
             // The 8 zeros are added before signing, so the entry names the table where it really
             // is. The loaded program's length does not include them, so for the check the table
             // starts 8 bytes late.
             std::string f = signed_copy(built + std::string(8, '\0'), one);
             return f;
         },
         FileCheck::TrailingBytes},
        {"the entry names the build's last 8 bytes",
         [&] {
             std::string f = signed_copy(built, one);
             // The offset goes down by 8 and the size up by 8, so the entry still ends with the
             // file and only its start is wrong.
             entry(f, built.size() - 8, one.size() + 8);
             return f;
         },
         FileCheck::TrailingBytes},
        {"bytes appended, the entry empty", [&] { return built + one; }, FileCheck::TrailingBytes},
        {"an entry of no bytes at the end",
         [&] {
             std::string f = built + one;
             // The offset is the end of the file, so an entry of no bytes does end there, yet it
             // accounts for none of the bytes after the build.
             entry(f, f.size(), 0);
             return f;
         },
         FileCheck::TrailingBytes},

        // Named as the table, but not signatures.
        {"64 bytes of 0xFF", [&] { return signed_copy(built, std::string(64, '\xff')); },
         FileCheck::MalformedCertificateTable},
        {"a payload of 1 KiB inside the WIN_CERTIFICATE", [&] { return signed_copy(built, padded_by(4 + 1024)); },
         FileCheck::MalformedCertificateTable},
        {"a payload of 1 KiB of zeros inside the WIN_CERTIFICATE",
         [&] { return signed_copy(built, padded_by(4 + 1024, '\0')); }, FileCheck::MalformedCertificateTable},
        {"padding of 12 zeros", [&] { return signed_copy(built, padded_by(12)); }, FileCheck::MalformedCertificateTable},
        {"padding that is not zeros", [&] { return signed_copy(built, padded_by(4, '\x01')); },
         FileCheck::MalformedCertificateTable},
        {"a dwLength that is no multiple of 8",
         [&] { return signed_copy(built, padded_by(0)); }, FileCheck::MalformedCertificateTable},
        {"a dwLength of 7", [&] {
             std::string table = one;
             // Less than the 8 bytes of the header that holds the field, so the entry could not
             // even contain itself.
             put(table, 0, 4, 7);
             return signed_copy(built, table);
         },
         FileCheck::MalformedCertificateTable},
        {"a dwLength of 0", [&] {
             std::string table = one;
             // A walk from one WIN_CERTIFICATE to the next by this length would never move on.
             put(table, 0, 4, 0);
             return signed_copy(built, table);
         },
         FileCheck::MalformedCertificateTable},
        {"a dwLength past the table", [&] {
             std::string table = one;
             // The directory entry still fits the file; only the length inside the table runs 8
             // bytes past its end.
             put(table, 0, 4, one.size() + 8);
             return signed_copy(built, table);
         },
         FileCheck::MalformedCertificateTable},
        {"8 zeros after the last entry", [&] { return signed_copy(built, one + std::string(8, '\0')); },
         FileCheck::MalformedCertificateTable},
        {"only the 8 bytes of a header", [&] { return signed_copy(built, one.substr(0, 8)); },
         FileCheck::MalformedCertificateTable},
        {"4 bytes", [&] { return signed_copy(built, std::string(4, '\x5c')); }, FileCheck::MalformedCertificateTable},
        {"revision 1.0", [&] { return signed_copy(built, win_certificate(der_sequence(0x513), 0x0100)); },
         FileCheck::MalformedCertificateTable},
        {"an X.509 certificate, not signed data",
         [&] { return signed_copy(built, win_certificate(der_sequence(0x513), 0x0200, 0x0001)); },
         FileCheck::MalformedCertificateTable},
        {"a blob that is no SEQUENCE",
         [&] {
             std::string blob = der_sequence(0x513);
             // 0x31 is the DER tag of a SET; a SEQUENCE has 0x30. The length after it stays right,
             // so the tag alone decides.
             blob[0] = '\x31';
             return signed_copy(built, win_certificate(blob));
         },
         FileCheck::MalformedCertificateTable},
        {"a DER length one more than the blob",
         [&] {
             std::string table = win_certificate(der_sequence(0x3fc));  // no padding
             // The blob begins 0x30 0x82 0x03 0xfc after the 8-byte header, so this is the low
             // byte of its length. 0x3fd claims one byte more than the table has.
             put(table, 8 + 3, 1, 0xfd);
             return signed_copy(built, table);
         },
         FileCheck::MalformedCertificateTable},
        {"a DER length 8 less than the blob",
         [&] {
             std::string table = win_certificate(der_sequence(0x3fc));
             // 0x3f4 is 8 less than the true 0x3fc, which leaves 8 bytes after the blob: one more
             // than padding may have.
             put(table, 8 + 3, 1, 0xf4);
             return signed_copy(built, table);
         },
         FileCheck::MalformedCertificateTable},
        {"a DER length of indefinite form",
         [&] { return signed_copy(built, win_certificate(std::string("\x30\x80", 2) + std::string(6, '\0'))); },
         FileCheck::MalformedCertificateTable},
        {"a DER length in a longer form than needed",
         [&] { return signed_copy(built, win_certificate(std::string("\x30\x81\x05", 3) + std::string(5, '\x5c'))); },
         FileCheck::MalformedCertificateTable},
        {"a DER length of five bytes",
         [&] { return signed_copy(built, win_certificate(std::string("\x30\x85\x01\x00\x00\x00\x00", 7))); },
         FileCheck::MalformedCertificateTable},
        {"a second entry that is 0xFF", [&] { return signed_copy(built, one + std::string(64, '\xff')); },
         FileCheck::MalformedCertificateTable},
        {"at the build's length, an entry into the code",
         [&] {
             std::string f = built;
             // The same entry as in the case over the changed code above, but the code is as
             // built. The digest matches this time, so the entry itself is what gets refused.
             entry(f, text_at, 0x200);
             return f;
         },
         FileCheck::MalformedCertificateTable},
        {"at the build's length, an entry of no bytes at the end",
         [&] {
             std::string f = built;
             // A size of 0 is not enough for an empty entry; the offset has to be 0 as well. The
             // next case is the reverse, an offset of 0 with a size.
             entry(f, f.size(), 0);
             return f;
         },
         FileCheck::MalformedCertificateTable},
        {"at the build's length, an entry with only a size",
         [&] {
             std::string f = built;
             entry(f, 0, 8);
             return f;
         },
         FileCheck::MalformedCertificateTable},

        // Too large to be signatures.
        {"a table of 1 MiB and 8 bytes",
         [&] { return signed_copy(built, win_certificate(der_sequence(certificate_table_limit - 6))); },
         FileCheck::OversizedCertificateTable},
        {"a table of 16 MiB of zeros", [&] { return signed_copy(built, std::string(16 << 20, '\0')); },
         FileCheck::OversizedCertificateTable},
    };
    const ProgramDigest loaded = digest_of(built);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.file();
        EXPECT_EQ(check_program_file(file, loaded), c.result);
        // The checks below cut and shift a table, so they need a file that passes and has one. The
        // unsigned build passes but has no bytes after it.
        if (c.result != FileCheck::Matches || file.size() == built.size()) continue;
        // At its edges: any cut into the table, one more byte, and a table entry one byte off.
        const std::size_t table_size = file.size() - built.size();
        // The cuts run from the table's last byte to all but its first; the cut of table_size - 8
        // leaves just the size of a header. Which refusal comes back is left open, only a match is
        // ruled out. A cut of the whole table is not among them.
        for (const std::size_t cut : {std::size_t(1), std::size_t(7), std::size_t(8), table_size - 8, table_size - 1}) {
            EXPECT_NE(check_program_file(file.substr(0, file.size() - cut), loaded), FileCheck::Matches) << "cut " << cut;
        }
        EXPECT_EQ(check_program_file(file + '\0', loaded), FileCheck::TrailingBytes);
        for (const int off : {-1, 1}) {
            std::string moved = file;
            // The size changes against the start, so the end stays at the end of the file: with
            // off = 1 the entry starts one byte into the table and is one byte shorter.
            entry(moved, built.size() + off, table_size - off);
            EXPECT_EQ(check_program_file(moved, loaded), FileCheck::TrailingBytes) << "table start " << off;
            std::string resized = file;
            // Here the start is right and the end is one byte before or after the end of the file.
            entry(resized, built.size(), table_size + off);
            EXPECT_EQ(check_program_file(resized, loaded), FileCheck::TrailingBytes) << "table size " << off;
        }
        // The table's bytes alone satisfy the check of its form, without the headers or the entry.
        // Where the table lies is a separate question, tested above.
        EXPECT_TRUE(is_certificate_table(std::string_view(file).substr(built.size())));
    }
    EXPECT_FALSE(is_certificate_table("")) << "an empty table holds no signature";
}

// One slot, whole, after the header fields the digest leaves out: a slot that overlapped them
// would be stamped over the headers and hashed twice.
TEST(ProgramDigest, NeedsExactlyOneWholeSlotAfterTheHeaderFields) {
    // Each change is made to an unstamped file, since both taking the digest and stamping have to
    // refuse it.
    struct Case {
        const char* name;
        std::function<void(std::string&)> change;
    };
    const Case cases[] = {
        {"a second slot section",
         [](std::string& f) {
             // Section header 2 is rewritten to carry the slot's name, and the mark is put where
             // it points, so the file has two sections that each look like a real slot.
             section(f, 2, ".orvdig", 0x3000, version_at, 0x40000040);
             f.replace(version_at, digest_slot_mark.size(), digest_slot_mark);
         }},
        {"no slot section", [](std::string& f) { f.replace(sections_at + 40 * 3, 8, std::string(".rdata\0\0", 8)); }},
        {"a slot inside the DOS header",
         [](std::string& f) {
             // Section headers are 40 bytes long and number 3 is the slot's; at + 20 lies the file
             // offset of its data, at + 16 the size. The mark is copied to the new place in this
             // and the next cases, so that the position is the reason for the refusal and not a
             // missing mark.
             put(f, sections_at + 40 * 3 + 20, 4, 0x04);
             f.replace(0x04, digest_slot_mark.size(), digest_slot_mark);
         }},
        {"a slot over the header checksum",
         [](std::string& f) {
             // Four bytes before the checksum at opt + 64, so the slot starts outside the field
             // but runs over it.
             put(f, sections_at + 40 * 3 + 20, 4, opt + 60);
             f.replace(opt + 60, digest_slot_mark.size(), digest_slot_mark);
         }},
        {"a slot that starts in the certificate entry",
         [](std::string& f) {
             // The last of the certificate entry's 8 bytes. One byte further on is the earliest
             // place allowed, which is tested after the loop.
             put(f, sections_at + 40 * 3 + 20, 4, opt + 112 + 8 * 4 + 7);
             f.replace(opt + 112 + 8 * 4 + 7, digest_slot_mark.size(), digest_slot_mark);
         }},
        {"a slot shorter than its values", [](std::string& f) { put(f, sections_at + 40 * 3 + 16, 4, digest_slot_size - 1); }},
        {"a slot that runs past the end", [](std::string& f) { put(f, sections_at + 40 * 3 + 20, 4, size - 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = unstamped("night");
        c.change(file);
        // Copied after the change, so the comparison below shows that a refused stamp leaves the
        // file as it was given, with no padding added either.
        const std::string before = file;
        EXPECT_FALSE(program_file_digest(file, file.size()));
        EXPECT_FALSE(stamp_program_digest(file));
        EXPECT_EQ(file, before) << "nothing stamped";
    }
    // The earliest place a slot may start: right after the certificate entry.
    std::string earliest = unstamped("night");
    // The first byte after the certificate entry, which ends at opt + 112 + 8 * 5. Together with
    // the case one byte earlier this fixes the limit from both sides.
    put(earliest, sections_at + 40 * 3 + 20, 4, opt + 112 + 8 * 5);
    earliest.replace(opt + 112 + 8 * 5, digest_slot_mark.size(), digest_slot_mark);
    EXPECT_TRUE(program_file_digest(earliest, earliest.size()));
}

TEST(ProgramVersion, IsReadFromTheVersionBlock) {
    EXPECT_EQ(program_file_version(build("night", 0x000100000000002a)), 0x000100000000002au);
    EXPECT_EQ(program_file_version(build("night", 0x0002000300040005)), 0x0002000300040005u);
    EXPECT_EQ(program_file_version("MZ no version"), std::nullopt);
    std::string no_signature = build("night");
    // The version block starts with 6 bytes of lengths and type, then the 32 bytes of its key with
    // the terminating zero, and 2 of alignment. Byte 40 is therefore the first of the fixed
    // information's signature, and without that signature no version is read.
    no_signature[version_at + 40] ^= 1;
    EXPECT_EQ(program_file_version(no_signature), std::nullopt);
}

}  // namespace
