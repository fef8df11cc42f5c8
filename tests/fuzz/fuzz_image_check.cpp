// The check that a file holds the loaded program, over any file. The "loaded" image is the file
// itself laid out as an image whose sections sit at their file offsets (raw pointer equal to the
// virtual address), loaded at its own ImageBase: then the check may accept it, and when it does,
// any change of a header byte other than ImageBase, or of the first byte of a compared code
// section, must turn the answer to no. It must never read outside either buffer (ASan).
// Input: a PE file.
#include <algorithm>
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
    const std::string file(reinterpret_cast<const char*>(data), size);
    const std::size_t opt = le(file, 0x3c, 4) + 24;
    const uint64_t base = le(file, opt + 24, 8);
    const std::size_t image_size = std::min<uint64_t>(le(file, opt + 56, 4), 1 << 20);
    std::string loaded = file;
    loaded.resize(image_size, '\0');
    const bool matches = image_matches(file, loaded, base);
    FUZZ_CHECK(image_matches(file, loaded, base) == matches);
    if (!matches) return 0;

    const std::size_t headers = le(file, opt + 60, 4);
    FUZZ_CHECK(headers > 0 && headers <= loaded.size());
    for (std::size_t at : {std::size_t(0), headers / 2, headers - 1}) {
        if (at >= opt + 24 && at < opt + 32) continue;  // ImageBase
        std::string changed = loaded;
        changed[at] ^= 1;
        FUZZ_CHECK(!image_matches(file, changed, base));
    }
    const std::size_t sections = opt + le(file, le(file, 0x3c, 4) + 4 + 16, 2);
    for (std::size_t i = 0; i < le(file, le(file, 0x3c, 4) + 6, 2); i++) {
        const std::size_t at = sections + 40 * i;
        const uint64_t characteristics = le(file, at + 36, 4);
        const uint64_t va = le(file, at + 12, 4);
        const uint64_t length = std::min(le(file, at + 8, 4), le(file, at + 16, 4));
        const uint64_t relocations = le(file, opt + 112 + 8 * 5 + 4, 4);
        const uint64_t iat = le(file, opt + 112 + 8 * 12 + 4, 4);
        // Without relocations or an import table, every byte of a read-only code section counts.
        if ((characteristics & 0xa0000000) != 0x20000000 || length == 0 || relocations || iat || va >= loaded.size()) {
            continue;
        }
        std::string changed = loaded;
        changed[va] ^= 1;
        FUZZ_CHECK(!image_matches(file, changed, base));
    }
    return 0;
}
