// The digest of the first 100,000 draws of rand after srand(1337) as glibc
// makes them (checked against glibc itself by glibc_rand_test.cpp on the PC
// and the goggles' build): 64-bit FNV-1a over each draw's four bytes, low to
// high.
#pragma once

#include <cstdint>

constexpr int RAND_CHECKED_DRAWS = 100000;
constexpr uint64_t RAND_1337_DIGEST = 0x1b2f37697dabd975ull;

template <typename Draw> uint64_t rand_digest(Draw draw) {
    uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < RAND_CHECKED_DRAWS; ++i) {
        const uint32_t v = static_cast<uint32_t>(draw());
        for (int shift = 0; shift < 32; shift += 8) {
            h ^= (v >> shift) & 0xFFu;
            h *= 1099511628211ull;
        }
    }
    return h;
}
