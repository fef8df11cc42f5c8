#include "install/image_check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t scn_mem_execute = 0x20000000;
constexpr uint32_t scn_mem_write = 0x80000000;
constexpr uint32_t reloc_directory = 5;
constexpr uint32_t iat_directory = 12;

std::optional<uint64_t> read_le(std::string_view bytes, uint64_t at, unsigned size) {
    if (at > bytes.size() || bytes.size() - at < size) return std::nullopt;
    uint64_t value = 0;
    for (unsigned i = 0; i < size; i++) value |= uint64_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

void write_le(std::string& bytes, uint64_t at, unsigned size, uint64_t value) {
    for (unsigned i = 0; i < size; i++) bytes[at + i] = char(uint8_t(value >> (8 * i)));
}

struct Section {
    uint32_t virtual_size, virtual_address, raw_size, raw_pointer, characteristics;
};

struct Pe {
    uint64_t optional_header = 0;
    uint64_t image_base = 0;
    uint32_t image_size = 0, headers_size = 0;
    std::vector<std::pair<uint32_t, uint32_t>> directories;  // rva, size
    std::vector<Section> sections;
};

std::optional<Pe> parse(std::string_view file) {
    const auto pe_offset = read_le(file, 0x3c, 4);
    if (file.substr(0, 2) != "MZ" || !pe_offset || *pe_offset > file.size() ||
        file.substr(*pe_offset, 4) != std::string_view("PE\0\0", 4)) {
        return std::nullopt;
    }
    const uint64_t coff = *pe_offset + 4;
    const auto section_count = read_le(file, coff + 2, 2);
    const auto optional_size = read_le(file, coff + 16, 2);
    Pe pe;
    pe.optional_header = coff + 20;
    const uint64_t opt = pe.optional_header;
    const auto magic = read_le(file, opt, 2);
    const auto image_base = read_le(file, opt + 24, 8);
    const auto image_size = read_le(file, opt + 56, 4);
    const auto headers_size = read_le(file, opt + 60, 4);
    const auto directory_count = read_le(file, opt + 108, 4);
    if (!section_count || !optional_size || magic != 0x20b || !image_base || !image_size || !headers_size ||
        !directory_count || *optional_size < 112 + 8 * std::min<uint64_t>(*directory_count, 16)) {
        return std::nullopt;
    }
    pe.image_base = *image_base;
    pe.image_size = uint32_t(*image_size);
    pe.headers_size = uint32_t(*headers_size);
    for (uint64_t i = 0; i < std::min<uint64_t>(*directory_count, 16); i++) {
        const auto rva = read_le(file, opt + 112 + 8 * i, 4);
        const auto size = read_le(file, opt + 116 + 8 * i, 4);
        if (!rva || !size) return std::nullopt;
        pe.directories.emplace_back(uint32_t(*rva), uint32_t(*size));
    }
    // The headers that are compared hold the section table.
    if (pe.headers_size < opt + *optional_size + 40 * *section_count) return std::nullopt;
    for (uint64_t i = 0; i < *section_count; i++) {
        const uint64_t at = opt + *optional_size + 40 * i;
        const auto virtual_size = read_le(file, at + 8, 4), virtual_address = read_le(file, at + 12, 4);
        const auto raw_size = read_le(file, at + 16, 4), raw_pointer = read_le(file, at + 20, 4);
        const auto characteristics = read_le(file, at + 36, 4);
        if (!virtual_size || !virtual_address || !raw_size || !raw_pointer || !characteristics) return std::nullopt;
        pe.sections.push_back({uint32_t(*virtual_size), uint32_t(*virtual_address), uint32_t(*raw_size),
                               uint32_t(*raw_pointer), uint32_t(*characteristics)});
    }
    return pe;
}

// The file offset of an RVA inside a section's raw data.
std::optional<uint64_t> file_offset(const Pe& pe, uint64_t rva) {
    for (const Section& s : pe.sections) {
        if (rva >= s.virtual_address && rva - s.virtual_address < s.raw_size) {
            return s.raw_pointer + (rva - s.virtual_address);
        }
    }
    return std::nullopt;
}

struct Relocation {
    uint64_t rva;
    unsigned size;
};

std::optional<std::vector<Relocation>> relocations(std::string_view file, const Pe& pe) {
    std::vector<Relocation> found;
    if (pe.directories.size() <= reloc_directory) return found;
    const auto [rva, size] = pe.directories[reloc_directory];
    if (size == 0) return found;
    const auto start = file_offset(pe, rva);
    if (!start || *start > file.size() || file.size() - *start < size) return std::nullopt;
    const std::string_view table = file.substr(*start, size);
    for (uint64_t block = 0; block + 8 <= table.size();) {
        const uint64_t page = *read_le(table, block, 4);
        const uint64_t block_size = *read_le(table, block + 4, 4);
        if (block_size < 8 || block_size > table.size() - block) return std::nullopt;
        for (uint64_t at = block + 8; at + 2 <= block + block_size; at += 2) {
            const uint64_t entry = *read_le(table, at, 2);
            const unsigned type = unsigned(entry >> 12);
            if (type == 0) continue;  // padding
            if (type != 3 && type != 10) return std::nullopt;
            found.push_back({page + (entry & 0xfff), type == 10 ? 8u : 4u});
        }
        block += block_size;
    }
    return found;
}

}  // namespace

bool image_matches(std::string_view file, std::string_view loaded, uint64_t loaded_base) {
    const auto pe = parse(file);
    if (!pe || loaded.size() != pe->image_size || pe->headers_size > file.size() || pe->headers_size > loaded.size()) {
        return false;
    }
    const auto relocated = relocations(file, *pe);
    if (!relocated) return false;
    const uint64_t delta = loaded_base - pe->image_base;

    // The headers, with the ImageBase the loader may have set to the load address.
    std::string headers(file.substr(0, pe->headers_size));
    const uint64_t image_base_field = pe->optional_header + 24;
    if (image_base_field + 8 <= headers.size()) headers.replace(image_base_field, 8, loaded.substr(image_base_field, 8));
    if (headers != loaded.substr(0, pe->headers_size)) return false;

    const auto [iat_rva, iat_size] =
        pe->directories.size() > iat_directory ? pe->directories[iat_directory] : std::pair<uint32_t, uint32_t>{0, 0};
    bool code_compared = false;
    for (const Section& s : pe->sections) {
        if (s.characteristics & scn_mem_write) continue;
        const uint64_t length = std::min(s.raw_size, s.virtual_size);
        if (uint64_t(s.raw_pointer) + length > file.size() || uint64_t(s.virtual_address) + length > loaded.size()) {
            return false;
        }
        std::string expected(file.substr(s.raw_pointer, length));
        for (const Relocation& r : *relocated) {
            if (r.rva < s.virtual_address || r.rva - s.virtual_address + r.size > length) continue;
            const uint64_t at = r.rva - s.virtual_address;
            write_le(expected, at, r.size, *read_le(expected, at, r.size) + delta);
        }
        // The loader fills the import address table with the addresses it found.
        for (uint64_t rva = std::max<uint64_t>(iat_rva, s.virtual_address);
             rva < std::min<uint64_t>(uint64_t(iat_rva) + iat_size, s.virtual_address + length); rva++) {
            expected[rva - s.virtual_address] = loaded[rva];
        }
        if (expected != loaded.substr(s.virtual_address, length)) return false;
        if (s.characteristics & scn_mem_execute) code_compared = true;
    }
    return code_compared;
}
