// The page writes every frame is measured against (see bench_scenes.h): one
// colour into every visible pixel, by memset, by plain store loops of every
// width this machine has and by non-temporal stores. Out of line, so that
// repeated calls cannot be folded; this is bench code, so it may name the
// machine's vector widths and streaming stores, which product code may not.
#include <immintrin.h>

#include <cstring>

#include "bench/bench_scenes.h"

namespace bench {

namespace {

using v4 = uint32_t __attribute__((vector_size(16)));
using v8 = uint32_t __attribute__((vector_size(32)));
using v16 = uint32_t __attribute__((vector_size(64)));

// Each line of the page: the visible width, then the next line.
template <typename Row> void each_row(uint32_t *pixels, int width, int height, Row row) {
    for (int y = 0; y < height; ++y) row(pixels + static_cast<ptrdiff_t>(y) * PAGE_STRIDE, width);
}

void plain4(uint32_t *pixels, int width, int height, uint32_t colour) {
    each_row(pixels, width, height, [colour](uint32_t *row, int n) {
        for (int x = 0; x < n; ++x) {
            row[x] = colour;
            __asm__ volatile("" ::: "memory"); // one 4-byte store per pixel, not vectorised
        }
    });
}

void plain16(uint32_t *pixels, int width, int height, uint32_t colour) {
    const v4 c = {colour, colour, colour, colour};
    each_row(pixels, width, height, [c](uint32_t *row, int n) {
        for (int x = 0; x + 4 <= n; x += 4) std::memcpy(row + x, &c, sizeof c);
    });
}

[[gnu::target("avx2")]] void plain32(uint32_t *pixels, int width, int height, uint32_t colour) {
    v8 c;
    for (int k = 0; k < 8; ++k) c[k] = colour;
    for (int y = 0; y < height; ++y) {
        uint32_t *row = pixels + static_cast<ptrdiff_t>(y) * PAGE_STRIDE;
        for (int x = 0; x + 8 <= width; x += 8) std::memcpy(row + x, &c, sizeof c);
    }
}

[[gnu::target("avx512f")]] void plain64(uint32_t *pixels, int width, int height, uint32_t colour) {
    v16 c;
    for (int k = 0; k < 16; ++k) c[k] = colour;
    for (int y = 0; y < height; ++y) {
        uint32_t *row = pixels + static_cast<ptrdiff_t>(y) * PAGE_STRIDE;
        for (int x = 0; x + 16 <= width; x += 16) std::memcpy(row + x, &c, sizeof c);
    }
}

void stream16(uint32_t *pixels, int width, int height, uint32_t colour) {
    const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
    each_row(pixels, width, height, [c](uint32_t *row, int n) {
        for (int x = 0; x + 4 <= n; x += 4) _mm_stream_si128(reinterpret_cast<__m128i *>(row + x), c);
    });
    _mm_sfence();
}

[[gnu::target("avx2")]] void stream32(uint32_t *pixels, int width, int height, uint32_t colour) {
    const __m256i c = _mm256_set1_epi32(static_cast<int>(colour));
    for (int y = 0; y < height; ++y) {
        uint32_t *row = pixels + static_cast<ptrdiff_t>(y) * PAGE_STRIDE;
        for (int x = 0; x + 8 <= width; x += 8) _mm256_stream_si256(reinterpret_cast<__m256i *>(row + x), c);
    }
    _mm_sfence();
}

[[gnu::target("avx512f")]] void stream64(uint32_t *pixels, int width, int height, uint32_t colour) {
    const __m512i c = _mm512_set1_epi32(static_cast<int>(colour));
    for (int y = 0; y < height; ++y) {
        uint32_t *row = pixels + static_cast<ptrdiff_t>(y) * PAGE_STRIDE;
        for (int x = 0; x + 16 <= width; x += 16) _mm512_stream_si512(reinterpret_cast<__m512i *>(row + x), c);
    }
    _mm_sfence();
}

// memset stores bytes: the colour's low byte, which writes the same amount.
void by_memset(uint32_t *pixels, int width, int height, uint32_t colour) {
    if (width == PAGE_STRIDE) {
        std::memset(pixels, static_cast<int>(colour & 0xFFu), sizeof(uint32_t) * PAGE_STRIDE * height);
        return;
    }
    each_row(pixels, width, height,
             [colour](uint32_t *row, int n) { std::memset(row, static_cast<int>(colour & 0xFFu), sizeof(uint32_t) * n); });
}

bool has_avx2() { return __builtin_cpu_supports("avx2"); }
bool has_avx512() { return __builtin_cpu_supports("avx512f"); }
bool always() { return true; }

} // namespace

// The page widths are multiples of 16 pixels, so no loop leaves a tail.
const PageWrite PAGE_WRITES[] = {
    {"memset", false, by_memset, always},
    {"plain 4-byte loop", false, plain4, always},
    {"plain 16-byte loop", false, plain16, always},
    {"plain 32-byte loop", false, plain32, has_avx2},
    {"plain 64-byte loop", false, plain64, has_avx512},
    {"non-temporal 16-byte", true, stream16, always},
    {"non-temporal 32-byte", true, stream32, has_avx2},
    {"non-temporal 64-byte", true, stream64, has_avx512},
};
const int PAGE_WRITE_COUNT = sizeof PAGE_WRITES / sizeof PAGE_WRITES[0];

} // namespace bench
