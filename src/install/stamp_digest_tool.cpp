// The post-link step: stamp_digest <program file> fills the file's digest slot in place.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "install/image_check.h"

// Exits with 2 for wrong usage, 1 for a failed step and 0 when the file is stamped.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stamp_digest <program file>\n");
        return 2;
    }
    std::string file;
    {
        // The inner scope closes the input before the same path is opened for writing.
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "stamp_digest: cannot read %s\n", argv[1]);
            return 1;
        }
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Works on the copy in memory, so a failure here leaves the file on disk untouched.
    if (!stamp_program_digest(file)) {
        std::fprintf(stderr, "stamp_digest: %s has no empty digest slot\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(file.data(), std::streamsize(file.size()));
    // Flushing brings out write errors that buffering would hide.
    if (!out.flush()) {
        std::fprintf(stderr, "stamp_digest: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
