// check_program <build> <copy>: whether `copy` would install as the build does, judged as the
// installer judges its own file (the build's stamped values against every byte of the copy).
// For a signed release: the signed file against the file as built. Prints the verdict; the exit
// code is 0 when the copy matches, 1 when it does not, 2 when a file cannot be read.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "install/image_check.h"

namespace {

std::optional<std::string> read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* verdict(FileCheck check) {
    switch (check) {
        case FileCheck::Matches:
            return "matches";
        case FileCheck::Differs:
            return "differs from the program";
        case FileCheck::TrailingBytes:
            return "has bytes after the program";
        case FileCheck::MalformedCertificateTable:
            return "has a certificate table that is no signature";
        case FileCheck::OversizedCertificateTable:
            return "has a certificate table over 1 MiB";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: check_program <build> <copy>\n");
        return 2;
    }
    const auto build = read_all(argv[1]);
    const auto copy = read_all(argv[2]);
    if (!build || !copy) {
        std::fprintf(stderr, "check_program: cannot read %s\n", !build ? argv[1] : argv[2]);
        return 2;
    }
    const auto values = file_digest_slot(*build);
    if (!values) {
        std::fprintf(stderr, "check_program: %s carries no stamped digest\n", argv[1]);
        return 2;
    }
    const FileCheck check = check_program_file(*copy, *values);
    std::printf("%s %s\n", argv[2], verdict(check));
    return check == FileCheck::Matches ? 0 : 1;
}
