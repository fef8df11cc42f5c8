// SHA-256 (FIPS 180-4), fed in pieces: the digest that ties the program's file to its build.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using Sha256Digest = std::array<uint8_t, 32>;

struct Sha256 {
    std::array<uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<uint8_t, 64> block{};
    std::size_t filled = 0;   // bytes waiting in `block`
    uint64_t length = 0;      // bytes taken in so far
};

void sha256_add(Sha256& hash, std::string_view bytes);
// Pads, finishes and returns the digest; the record is spent.
Sha256Digest sha256_finish(Sha256& hash);
Sha256Digest sha256_of(std::string_view bytes);
