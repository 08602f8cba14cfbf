// The canvas's long stores (canvas_store.h): on the goggles VFP multiple
// stores in assembly, on a PC the C library, elsewhere a portable loop.
// Each must store exactly the n words it is given, every one of them, and
// nothing before or after, from any word boundary and for every length
// that exercises its loop and each of its tail steps. Run on the host and,
// in the ARM build under qemu, on the goggles' own path.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/display/canvas_store.h"

namespace {

constexpr uint32_t kGuard = 0xDEADBEEFu;

using StoreFn = void (*)(uint32_t *, std::ptrdiff_t, uint32_t);

void check_every_length_and_offset(StoreFn store) {
    // Offsets 0..3 words from a 16-byte boundary; lengths through four loop
    // turns and every tail (1, 2, 4, 8, 16, 32 words and their sums), and a
    // page line and a whole page beyond.
    std::vector<std::ptrdiff_t> lengths;
    for (std::ptrdiff_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (std::ptrdiff_t n : {1279, 1280, 1920, 1920 * 1080}) lengths.push_back(n);
    alignas(16) static uint32_t buf[1920 * 1080 + 16];
    for (std::ptrdiff_t n : lengths) {
        for (int offset = 0; offset < 4; ++offset) {
            const std::ptrdiff_t span = n + offset + 8;
            for (std::ptrdiff_t k = 0; k < span; ++k) buf[k] = kGuard;
            // A colour whose two halves differ, so a half-word or swapped
            // store would show.
            const uint32_t colour = 0x80000000u | static_cast<uint32_t>(n * 4 + offset);
            store(buf + offset, n, colour);
            std::ptrdiff_t wrong = 0, first = -1;
            for (std::ptrdiff_t k = 0; k < span; ++k) {
                const bool inside = k >= offset && k < offset + n;
                if (buf[k] != (inside ? colour : kGuard)) {
                    if (first < 0) first = k;
                    ++wrong;
                }
            }
            ASSERT_EQ(wrong, 0) << "length " << n << " at word offset " << offset << ": first wrong word " << first;
        }
    }
}

TEST(CanvasStore, PlatformPathStoresExactlyTheRun) { check_every_length_and_offset(canvas_store_words); }

TEST(CanvasStore, PortablePathStoresExactlyTheRun) { check_every_length_and_offset(canvas_store_words_portable); }

#if defined(CANVAS_STORE_VFP)
// The VFP path must leave the registers the procedure call standard keeps
// (d8-d15) and the caller's own values as they were: the compiler is told
// d0-d7 only.
TEST(CanvasStore, VfpPathKeepsTheCallersFloatingPointValues) {
    volatile double kept[8] = {1.5, -2.25, 3.125, 1e300, -0.0, 7.0, 1.0 / 3.0, 42.0};
    double live[8];
    for (int k = 0; k < 8; ++k) live[k] = kept[k];
    alignas(8) uint32_t buf[100];
    canvas_store_words(buf, 100, 0x12345678u);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(live[k], kept[k]) << k;
    for (uint32_t w : buf) EXPECT_EQ(w, 0x12345678u);
}
#endif

} // namespace
