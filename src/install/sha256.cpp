/*
 * Computes SHA-256 over input that arrives in pieces of any size. A Sha256 record carries the
 * running state, up to 63 bytes waiting for a full block, and the total length. Adding bytes
 * passes each full block to the compression step, and finishing pads what is left and writes the
 * state out as bytes. A record is filled by any number of adds and then finished once, since
 * padding overwrites its block and state.
 */
#include "install/sha256.h"

#include <algorithm>

namespace {

constexpr uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Holds for n from 1 to 31; with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
constexpr uint32_t rotate_right(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// Mixes one block into the state; 64 bytes must be readable at block. All sums wrap modulo 2^32,
// as the algorithm requires.
void compress(std::array<uint32_t, 8>& state, const uint8_t* block) {
    uint32_t w[64];
    for (int t = 0; t < 16; t++) {
        w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 | uint32_t(block[4 * t + 2]) << 8 |
               uint32_t(block[4 * t + 3]);
    }
    // Each further word depends on words 2, 7, 15 and 16 places back, so the first 16 must be
    // loaded before this loop.
    for (int t = 16; t < 64; t++) {
        const uint32_t s0 = rotate_right(w[t - 15], 7) ^ rotate_right(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = rotate_right(w[t - 2], 17) ^ rotate_right(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6],
             h = state[7];
    for (int t = 0; t < 64; t++) {
        const uint32_t sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t t1 = h + sum1 + choose + round_constants[t] + w[t];
        const uint32_t sum0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = sum0 + majority;
        // The shift runs from h up to a, so each variable takes its neighbour's old value before
        // that is replaced.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The rounds' result is added to the previous state, not stored over it, which chains each
    // block to those before.
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

}  // namespace

void sha256_add(Sha256& hash, std::string_view bytes) {
    hash.length += bytes.size();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    if (hash.filled > 0) {
        const std::size_t take = std::min(left, hash.block.size() - hash.filled);
        for (std::size_t i = 0; i < take; i++) hash.block[hash.filled + i] = data[i];
        hash.filled += take, data += take, left -= take;
        // A block still short must return here, or the last line would reset the count to 0 and
        // lose the waiting bytes.
        if (hash.filled < hash.block.size()) return;
        compress(hash.state, hash.block.data());
        hash.filled = 0;
    }
    // Nothing is waiting by now, so full blocks are read straight from the input. With 60 bytes
    // waiting and 100 added, 4 complete the block, 64 go through here and 32 are kept.
    for (; left >= 64; data += 64, left -= 64) compress(hash.state, data);
    for (std::size_t i = 0; i < left; i++) hash.block[i] = data[i];
    hash.filled = left;
}

Sha256Digest sha256_finish(Sha256& hash) {
    // Taken from the message alone; padding never touches length. Three bytes give 24.
    const uint64_t bits = hash.length * 8;
    // A one bit, zeros up to 56 bytes into a block, then the length in bits, big-endian.
    hash.block[hash.filled++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte tail plus the marker just fits; a 56-byte tail
    // needs a second block.
    if (hash.filled > 56) {
        while (hash.filled < 64) hash.block[hash.filled++] = 0;
        compress(hash.state, hash.block.data());
        hash.filled = 0;
    }
    while (hash.filled < 56) hash.block[hash.filled++] = 0;
    for (int i = 0; i < 8; i++) hash.block[56 + i] = uint8_t(bits >> (56 - 8 * i));
    compress(hash.state, hash.block.data());
    Sha256Digest digest;
    for (int i = 0; i < 8; i++) {
        for (int j = 0; j < 4; j++) digest[4 * i + j] = uint8_t(hash.state[i] >> (24 - 8 * j));
    }
    return digest;
}

Sha256Digest sha256_of(std::string_view bytes) {
    Sha256 hash;
    sha256_add(hash, bytes);
    return sha256_finish(hash);
}
