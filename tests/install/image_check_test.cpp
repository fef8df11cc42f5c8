// The check that a file holds the loaded program, over a small PE file and its image as a loader
// would map it: headers, a code section with a relocated pointer and the import table, a data
// section the program changes, and the relocation table.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "install/image_check.h"

namespace {

constexpr uint64_t preferred_base = 0x140000000;
constexpr uint32_t opt = 0x58, sections_at = opt + 240, image_size = 0x4000;
constexpr uint32_t pointer_rva = 0x1010, iat_rva = 0x1100, data_rva = 0x2000;

void put(std::string& b, uint64_t at, unsigned size, uint64_t value) {
    for (unsigned i = 0; i < size; i++) b[at + i] = char(uint8_t(value >> (8 * i)));
}

void section(std::string& file, int index, uint32_t va, uint32_t vsize, uint32_t raw, uint32_t characteristics) {
    const uint32_t at = sections_at + 40 * index;
    put(file, at + 8, 4, vsize);
    put(file, at + 12, 4, va);
    put(file, at + 16, 4, 0x200);
    put(file, at + 20, 4, raw);
    put(file, at + 36, 4, characteristics);
}

struct Pe {
    std::string file, loaded;
    uint64_t base;
};

// The file, and its image loaded at `base`: relocated, imports bound, data changed.
Pe make(uint64_t base = 0x7ff612340000, unsigned relocation_type = 10) {
    std::string f(0x800, '\0');
    f[0] = 'M', f[1] = 'Z';
    put(f, 0x3c, 4, 0x40);
    f.replace(0x40, 4, std::string("PE\0\0", 4));
    put(f, 0x44, 2, 0x8664);
    put(f, 0x46, 2, 3);            // sections
    put(f, 0x48, 4, 0x5f000000);   // time stamp
    put(f, 0x44 + 16, 2, 240);     // optional header size
    put(f, opt, 2, 0x20b);
    put(f, opt + 24, 8, preferred_base);
    put(f, opt + 56, 4, image_size);
    put(f, opt + 60, 4, 0x200);
    put(f, opt + 108, 4, 16);
    put(f, opt + 112 + 8 * 5, 4, 0x3000);  // relocations
    put(f, opt + 116 + 8 * 5, 4, 12);
    put(f, opt + 112 + 8 * 12, 4, iat_rva);  // import address table
    put(f, opt + 116 + 8 * 12, 4, 16);
    section(f, 0, 0x1000, 0x1f0, 0x200, 0x60000020);  // .text
    section(f, 1, data_rva, 0x200, 0x400, 0xc0000040);  // .data
    section(f, 2, 0x3000, 12, 0x600, 0x42000040);      // .reloc
    for (uint32_t i = 0; i < 0x1f0; i++) f[0x200 + i] = char(i * 7 + 1);
    put(f, 0x200 + (pointer_rva - 0x1000), 8, preferred_base + 0x1234);
    for (uint32_t i = 0; i < 0x200; i++) f[0x400 + i] = char(i);
    put(f, 0x600, 4, 0x1000);
    put(f, 0x604, 4, 12);
    put(f, 0x608, 2, (relocation_type << 12) | (pointer_rva - 0x1000));

    std::string m(image_size, '\0');
    m.replace(0, 0x200, f.substr(0, 0x200));
    put(m, opt + 24, 8, base);
    m.replace(0x1000, 0x1f0, f.substr(0x200, 0x1f0));
    m.replace(data_rva, 0x200, f.substr(0x400, 0x200));
    m.replace(0x3000, 12, f.substr(0x600, 12));
    put(m, pointer_rva, 8, base + 0x1234);
    put(m, iat_rva, 8, 0x7ffa00001000);
    put(m, iat_rva + 8, 8, 0x7ffa00002000);
    m[data_rva + 5] ^= 0x55;
    return {f, m, base};
}

TEST(ImageCheck, AcceptsTheFileOfTheLoadedImageAndNothingElse) {
    struct Case {
        const char* name;
        std::function<void(Pe&)> change;
        bool matches;
    };
    const Case cases[] = {
        {"as loaded", [](Pe&) {}, true},
        {"loaded at its preferred base", [](Pe& p) { p = make(preferred_base); }, true},
        {"a code byte differs", [](Pe& p) { p.file[0x200 + 0x40] ^= 1; }, false},
        {"the last code byte differs", [](Pe& p) { p.file[0x200 + 0x1ef] ^= 1; }, false},
        {"a relocated pointer that the load did not move", [](Pe& p) { put(p.loaded, pointer_rva, 8, preferred_base + 0x1234); },
         false},
        {"a pointer to elsewhere", [](Pe& p) { put(p.file, 0x200 + 0x10, 8, preferred_base + 0x1238); }, false},
        {"another time stamp", [](Pe& p) { p.file[0x48] ^= 1; }, false},
        {"another size of image", [](Pe& p) { p.loaded.resize(image_size - 0x1000); }, false},
        {"the file cut short", [](Pe& p) { p.file.resize(0x500); }, false},
        {"not a PE file", [](Pe& p) { p.file = "MZ"; }, false},
        {"an empty file", [](Pe& p) { p.file.clear(); }, false},
        {"a PE header offset past the end", [](Pe& p) { put(p.file, 0x3c, 4, 0x63636363); }, false},
        {"headers too short to hold the section table", [](Pe& p) {
             for (std::string* b : {&p.file, &p.loaded}) put(*b, opt + 60, 4, sections_at + 40);
         },
         false},
        {"a relocation of an unknown kind", [](Pe& p) { p = make(0x7ff612340000, 7); }, false},
        {"the data the program changed", [](Pe& p) { p.loaded[data_rva + 6] ^= 1; }, true},
        {"the import addresses", [](Pe& p) { p.loaded[iat_rva + 1] ^= 1; }, true},
        {"a code byte just past the import addresses", [](Pe& p) { p.loaded[iat_rva + 16] ^= 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pe pe = make();
        c.change(pe);
        EXPECT_EQ(image_matches(pe.file, pe.loaded, pe.base), c.matches);
    }
}

TEST(ImageCheck, NeedsACodeSectionToCompare) {
    Pe pe = make();
    for (std::string* bytes : {&pe.file, &pe.loaded}) put(*bytes, sections_at + 36, 4, 0x40000040);  // .text not code
    EXPECT_FALSE(image_matches(pe.file, pe.loaded, pe.base));
}

}  // namespace
