// The long stores of the canvas: n words of one colour from p, each word
// stored once. The clear and every run of a layered clear or a fill from 64
// pixels go through here, so this is most of the page's stores.
//
// On the goggles (32-bit ARM with a double-precision VFP, the product's
// ARMv7 hard-float baseline: no NEON) the words go out as VFP multiple
// stores: `vstmia` of d0-d7 writes 64 bytes, 16 pixels, in one instruction,
// where the portable loop takes eight `strd`. The instruction count is what
// the goggles' core pays beside the video pipeline, and it is a fifth of the
// pairs' (docs/performance.md; the decision: docs/decisions.md). Everywhere
// else the portable loop below, which the compilers turn into their own
// wide stores; on a PC with glibc the C library's wmemset, which picks the
// processor's widest stores at run time.
#pragma once

#include <cstddef>
#include <cstdint>

// The path of this platform. CANVAS_STORE_WIDE: one other than the portable
// loop. (The bench's counting builds, which count every store of the
// canvas's own, take the portable loop.)
#if defined(__arm__) && defined(__ARM_FP) && (__ARM_FP & 8) != 0
#define CANVAS_STORE_VFP 1
#define CANVAS_STORE_WIDE 1
#elif defined(__x86_64__) && defined(__GLIBC__) && !defined(BRIKFALL_COUNTED_STORES)
#include <cwchar>
#define CANVAS_STORE_WMEMSET 1
#define CANVAS_STORE_WIDE 1
#endif

// The portable path: pairs of words from an 8-byte boundary, 64 pixels per
// turn, then the rest. Also the reference the primitive's tests hold the
// other paths to.
[[gnu::always_inline]] inline void canvas_store_words_portable(uint32_t *p, std::ptrdiff_t n, uint32_t colour) {
    if (n <= 0) return;
    if ((reinterpret_cast<uintptr_t>(p) & 4u) != 0) {
        *p++ = colour;
        --n;
    }
    uint32_t *q = static_cast<uint32_t *>(__builtin_assume_aligned(p, 8));
    for (std::ptrdiff_t k = n >> 6; k > 0; --k, q += 64)
        for (int i = 0; i < 64; i += 2) q[i] = colour, q[i + 1] = colour;
    n &= 63;
    for (; n >= 2; n -= 2, q += 2) q[0] = colour, q[1] = colour;
    if (n != 0) q[0] = colour;
}

#if defined(CANVAS_STORE_VFP)
// d0-d7 all hold the colour twice (a VFP-to-VFP copy for seven of them:
// fcpyd, no NEON), then 64 pixels per loop turn as four multiple stores, and
// what is left by its bits, largest first, each a conditional store. Word
// alignment is all the VFP's multiple stores need.
[[gnu::always_inline]] inline void canvas_store_words_vfp(uint32_t *p, std::ptrdiff_t n, uint32_t colour) {
    if (n <= 0) return;
    uint32_t turns = static_cast<uint32_t>(n) >> 6;
    const uint32_t rest = static_cast<uint32_t>(n);
    __asm__ volatile(
        "vmov       d0, %[c], %[c]\n\t"
        "vmov.f64   d1, d0\n\t"
        "vmov.f64   d2, d0\n\t"
        "vmov.f64   d3, d0\n\t"
        "vmov.f64   d4, d0\n\t"
        "vmov.f64   d5, d0\n\t"
        "vmov.f64   d6, d0\n\t"
        "vmov.f64   d7, d0\n\t"
        "cmp        %[t], #0\n\t"
        "beq        2f\n"
        "1:\n\t"
        "vstmia     %[p]!, {d0-d7}\n\t"
        "vstmia     %[p]!, {d0-d7}\n\t"
        "vstmia     %[p]!, {d0-d7}\n\t"
        "vstmia     %[p]!, {d0-d7}\n\t"
        "subs       %[t], %[t], #1\n\t"
        "bne        1b\n"
        "2:\n\t"
        "tst        %[r], #32\n\t"
        "itt        ne\n\t"
        "vstmiane   %[p]!, {d0-d7}\n\t"
        "vstmiane   %[p]!, {d0-d7}\n\t"
        "tst        %[r], #16\n\t"
        "it         ne\n\t"
        "vstmiane   %[p]!, {d0-d7}\n\t"
        "tst        %[r], #8\n\t"
        "it         ne\n\t"
        "vstmiane   %[p]!, {d0-d3}\n\t"
        "tst        %[r], #4\n\t"
        "it         ne\n\t"
        "vstmiane   %[p]!, {d0-d1}\n\t"
        "tst        %[r], #2\n\t"
        "it         ne\n\t"
        "vstmiane   %[p]!, {d0}\n\t"
        "tst        %[r], #1\n\t"
        "it         ne\n\t"
        "strne      %[c], [%[p]]\n\t"
        : [p] "+r"(p), [t] "+r"(turns)
        : [c] "r"(colour), [r] "r"(rest)
        : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7");
}
#endif

// n words of colour from p (n <= 0: nothing), by the fastest exact path of
// the platform.
[[gnu::always_inline]] inline void canvas_store_words(uint32_t *p, std::ptrdiff_t n, uint32_t colour) {
#if defined(CANVAS_STORE_VFP)
    canvas_store_words_vfp(p, n, colour);
#elif defined(CANVAS_STORE_WMEMSET)
    static_assert(sizeof(wchar_t) == sizeof(uint32_t));
    if (n > 0) std::wmemset(reinterpret_cast<wchar_t *>(p), static_cast<wchar_t>(colour), static_cast<size_t>(n));
#else
    canvas_store_words_portable(p, n, colour);
#endif
}
