// Which file a handle is: FileIdInfo's 64-bit volume serial number and 128-bit ID where the file
// system answers it (on ReFS the older 64-bit index is not unique), the older pair elsewhere.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "install/file_identity.h"

namespace {

// A 128-bit ID from its two halves, the low half first in memory.
std::array<uint8_t, 16> id128(uint64_t high, uint64_t low) {
    std::array<uint8_t, 16> id{};
    for (unsigned i = 0; i < 8; i++) {
        id[i] = uint8_t(low >> (8 * i));
        id[8 + i] = uint8_t(high >> (8 * i));
    }
    return id;
}

TEST(FileIdentity, ComesFromFileIdInfoWhereItAnswersAndFromTheIndexElsewhere) {
    struct Answer {
        std::optional<FileIdAnswer> id;
        std::optional<FileIndexAnswer> index;
    };
    struct Case {
        const char* name;
        Answer first, second;
        bool same;
    };
    // On ReFS two files may share the older index (the ID's low 64 bits) and differ above it.
    const FileIndexAnswer refs_index{0x1234abcd, 0, 0x2a};
    const Case cases[] = {
        {"one file on ReFS", {FileIdAnswer{0x00000007'1234abcd, id128(0x99, 0x2a)}, refs_index},
         {FileIdAnswer{0x00000007'1234abcd, id128(0x99, 0x2a)}, refs_index}, true},
        {"two files on ReFS whose IDs differ only above the index",
         {FileIdAnswer{0x00000007'1234abcd, id128(0x99, 0x2a)}, refs_index},
         {FileIdAnswer{0x00000007'1234abcd, id128(0x9a, 0x2a)}, refs_index}, false},
        {"two volumes whose serial numbers differ only in the upper 32 bits",
         {FileIdAnswer{0x00000007'1234abcd, id128(0, 0x2a)}, refs_index},
         {FileIdAnswer{0x00000008'1234abcd, id128(0, 0x2a)}, refs_index}, false},
        {"FileIdInfo not answered: one file by its index", {std::nullopt, FileIndexAnswer{0x1234abcd, 1, 0x2a}},
         {std::nullopt, FileIndexAnswer{0x1234abcd, 1, 0x2a}}, true},
        {"FileIdInfo not answered: the upper half of the index tells them apart",
         {std::nullopt, FileIndexAnswer{0x1234abcd, 1, 0x2a}}, {std::nullopt, FileIndexAnswer{0x1234abcd, 2, 0x2a}},
         false},
        {"FileIdInfo not answered: another volume", {std::nullopt, FileIndexAnswer{0x1234abcd, 1, 0x2a}},
         {std::nullopt, FileIndexAnswer{0x1234abce, 1, 0x2a}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = file_identity_from(c.first.id, c.first.index);
        const auto second = file_identity_from(c.second.id, c.second.index);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(*first == *second, c.same);
    }
}

TEST(FileIdentity, HoldsWhatTheSystemAnswered) {
    const auto extended = file_identity_from(FileIdAnswer{0x0102030405060708, id128(0x1112131415161718, 0x2122232425262728)},
                                             FileIndexAnswer{0x05060708, 0x25262728, 0x21222324});
    ASSERT_TRUE(extended);
    EXPECT_EQ(extended->volume, 0x0102030405060708u);
    EXPECT_EQ(extended->id, id128(0x1112131415161718, 0x2122232425262728));
    // The older pair fills the same record: the serial number, and the index as the ID's low half.
    const auto fallback = file_identity_from(std::nullopt, FileIndexAnswer{0x05060708, 0x25262728, 0x21222324});
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->volume, 0x05060708u);
    EXPECT_EQ(fallback->id, id128(0, 0x2526272821222324));
    EXPECT_EQ(file_identity_from(std::nullopt, std::nullopt), std::nullopt) << "neither answered";
}

}  // namespace
