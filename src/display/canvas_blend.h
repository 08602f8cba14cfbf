// The blend of gfx_blend_block and the loops that make one such blend for
// every covered pixel of a row of coverage bytes: shared by the canvas (its
// blend primitive and gfx_blend_mask) and the font, inside src/display only.
// Why the loops look as they do: docs/performance.md, "Text and logo".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "src/display/canvas.h"

// The canvas's bigger helpers (the block's whole blend, the covered masks
// and the row loops below, canvas.cpp's run stores) are inlined into every
// loop that calls them, whatever the compiler's own judgement: on the
// goggles and a PC what the text, the logo and the fills cost is their
// per-pixel work (docs/performance.md). The page is downloaded before it
// plays, and its copies of them, one per blend way, glyph size, mask step
// and caller, were 25 kB of its WebAssembly; there the compiler chooses,
// and the frames cost the same (docs/decisions.md). The small per-pixel
// steps stay inlined everywhere.
#if defined(__EMSCRIPTEN__)
#define CANVAS_HOT_INLINE inline
#else
#define CANVAS_HOT_INLINE [[gnu::always_inline]] inline
#endif

// floor(n / 255) for 0 <= n <= 65534, without a division.
inline uint32_t canvas_div255(uint32_t n) { return (n + 1u + (n >> 8)) >> 8; }

// The same for two 16-bit lanes at once (bits 0-15 and 16-31), each 0..65025.
inline uint32_t canvas_div255_pair(uint32_t n) {
    return ((n + 0x00010001u + ((n >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// The source terms of colour at opacity a (0..255), each channel floored on
// its own, alpha byte 0xFF. At an opacity of 255 they are the colour itself
// and the destination terms are 0, so the same arithmetic stores the colour.
[[gnu::always_inline]] inline uint32_t canvas_source_terms(uint32_t colour, uint32_t a) {
    return 0xFF000000u | canvas_div255_pair((colour & 0x00FF00FFu) * a) | canvas_div255(((colour >> 8) & 0xFFu) * a) << 8;
}

// One destination pixel d blended with the source terms of the colour at
// opacity 255 - na: each destination term floored on its own.
[[gnu::always_inline]] inline uint32_t canvas_blend_pixel(uint32_t d, uint32_t source, uint32_t na) {
    return source + canvas_div255_pair((d & 0x00FF00FFu) * na) + (canvas_div255(((d >> 8) & 0xFFu) * na) << 8);
}

// The tables of one colour blended over one ground colour (the page's
// background, which most blends land on), 256 words each: term[a] is
// canvas_source_terms(colour, a), so the source half of every blend is one
// load; over[a] the whole blend of the ground at opacity a, so a blend onto
// a pixel of the ground is one load and no arithmetic. over[] is only a
// memo of the rule for one destination value: any ground is exact.
struct CanvasColourTables {
    uint32_t term[256];
    uint32_t over[256];
};
// The tables of colour over ground. The canvas keeps those of the 32 pairs
// asked for latest (canvas.cpp), each made at its first use; the pointer
// stays valid until 32 other pairs have been asked for. Main thread only,
// as all drawing is.
const CanvasColourTables *canvas_colour_tables(uint32_t colour, uint32_t ground);

// The body of gfx_blend_block, inline: every check, and at 1.5 the block of
// one value (whole_blocks) or the rule pixel by pixel.
CANVAS_HOT_INLINE void canvas_blend_block(const Canvas *canvas, unsigned x, unsigned y, uint32_t colour,
                                          unsigned alpha) {
    if (canvas == nullptr || canvas->pixels == nullptr || x >= CANVAS_VIRTUAL_W || y >= CANVAS_VIRTUAL_H ||
        alpha == 0)
        return;
    const uint32_t a = alpha > 255u ? 255u : alpha;
    const uint32_t na = 255u - a;
    const uint32_t source = canvas_source_terms(colour, a);
    const std::ptrdiff_t stride = canvas->stride;
    if (canvas->scale != 1.5) {
        uint32_t *p = canvas->pixels + static_cast<std::ptrdiff_t>(y) * stride + x;
        *p = canvas_blend_pixel(*p, source, na);
        return;
    }
    // The block of (x, y) starts at (3x + 1) / 2, the exact value of
    // trunc(x * 1.5 + 0.5), and is two pixels wide for even x and one for
    // odd x (likewise for y).
    uint32_t *p = canvas->pixels + static_cast<std::ptrdiff_t>((3 * y + 1) >> 1) * stride + ((3 * x + 1) >> 1);
    const std::ptrdiff_t right = 1 - static_cast<std::ptrdiff_t>(x & 1u);
    uint32_t *q = p + (1 - static_cast<std::ptrdiff_t>(y & 1u)) * stride;
    if (canvas->whole_blocks) {
        const uint32_t r = canvas_blend_pixel(p[0], source, na);
        p[0] = r;
        p[right] = r;
        q[0] = r;
        q[right] = r;
        return;
    }
    // Any other page: the rule pixel by pixel. The block's corners: the last
    // column and row are the first ones again for an odd coordinate. All
    // four are read before any is written, so a corner stored twice gets the
    // same value twice.
    const uint32_t d0 = p[0], d1 = p[right], d2 = q[0], d3 = q[right];
    const uint32_t r0 = canvas_blend_pixel(d0, source, na);
    const uint32_t r1 = d1 == d0 ? r0 : canvas_blend_pixel(d1, source, na);
    const uint32_t r2 = d2 == d0 ? r0 : canvas_blend_pixel(d2, source, na);
    const uint32_t r3 = d3 == d0 ? r0 : canvas_blend_pixel(d3, source, na);
    p[0] = r0;
    p[right] = r1;
    q[0] = r2;
    q[right] = r3;
}

// ---- covered masks ---------------------------------------------------------

// Bit 7 of each byte of v set where that byte is not 0.
inline uint32_t canvas_bytes_nonzero(uint32_t v) { return (((v & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | v) & 0x80808080u; }

// Bit 7 of each byte of v set where that byte is at least m (1 <= m <= 128;
// m_times is m * 0x01010101): no byte of v | 0x80808080 borrows.
inline uint32_t canvas_bytes_at_least(uint32_t v, uint32_t m_times) {
    return (((v | 0x80808080u) - m_times) | v) & 0x80808080u;
}

// The four bit-7 flags of a word as bits 0..3 (byte 0 to bit 0): the
// multiplication moves each flag to bits 21..24 without two of its partial
// products meeting.
inline uint32_t canvas_gather4(uint32_t flags) { return ((flags >> 7) * 0x00204081u) >> 21 & 0xFu; }

inline uint32_t canvas_load_word(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bit j set for each byte j of row[0..n) that is not 0 (or, with AT_LEAST,
// at least m), 4 <= n <= 32, from whole words that never reach past
// row[n - 1]: the last word ends at the row's end and may overlap the one
// before, whose bits it only repeats.
template <bool AT_LEAST = false>
CANVAS_HOT_INLINE uint32_t canvas_covered_mask(const uint8_t *row, int n, uint32_t m_times = 0) {
    // A word of four zeros (common at the edges of glyphs and images) is
    // passed over at once.
    auto flags = [&](const uint8_t *p) {
        const uint32_t v = canvas_load_word(p);
        if (v == 0) return 0u;
        return canvas_gather4(AT_LEAST ? canvas_bytes_at_least(v, m_times) : canvas_bytes_nonzero(v));
    };
    uint32_t mask = 0;
    int j = 0;
    for (; j + 4 <= n; j += 4) mask |= flags(row + j) << j;
    if (j < n) mask |= flags(row + n - 4) << (n - 4);
    return mask;
}

// The same for every second byte, row[0], row[2], ..., row[2 * (n - 1)],
// 4 <= n <= 32, four samples at a time: they are bytes 0 and 2 of two
// words, and one AND of each and an OR make them one word whose bytes hold
// samples 0, 2, 1, 3. Its four flags are then gathered as canvas_gather4
// gathers, with the multiplier's terms placed so that each lands on the bit
// of its own sample: byte b's flag (bit 8b) moves by 21, 15, 6 and 0 for b =
// 0..3 to bits 21, 23, 22 and 24, and the other partial products (bits 0, 6,
// 8, 14, 15, 16 and from 29 up) neither meet them nor carry into them. The
// last four samples end at the last one: their second word starts a byte
// early and gives its bytes 1 and 3; they may overlap the four before,
// whose bits they only repeat.
[[gnu::always_inline]] inline uint32_t canvas_step2_flags(uint32_t v, uint32_t m_times) {
    return v == 0 ? 0u : ((canvas_bytes_at_least(v, m_times) >> 7) * 0x00208041u) >> 21 & 0xFu;
}
[[gnu::always_inline]] inline uint32_t canvas_step2_four(const uint8_t *p, uint32_t m_times) {
    return canvas_step2_flags((canvas_load_word(p) & 0x00FF00FFu) | (canvas_load_word(p + 4) & 0x00FF00FFu) << 8,
                              m_times);
}
[[gnu::always_inline]] inline uint32_t canvas_step2_last_four(const uint8_t *p, uint32_t m_times) {
    return canvas_step2_flags((canvas_load_word(p) & 0x00FF00FFu) | (canvas_load_word(p + 3) & 0xFF00FF00u),
                              m_times);
}
CANVAS_HOT_INLINE uint32_t canvas_covered_mask_step2(const uint8_t *row, int n, uint32_t m_times) {
    uint32_t mask = 0;
    for (int k = 0; k + 4 < n; k += 4) mask |= canvas_step2_four(row + 2 * k, m_times) << k;
    return mask | canvas_step2_last_four(row + 2 * n - 8, m_times) << (n - 4);
}

// canvas_covered_mask_step2 of exactly 32 samples, written out: no loop and
// every shift a constant.
CANVAS_HOT_INLINE uint32_t canvas_covered_mask_step2_32(const uint8_t *row, uint32_t m_times) {
    return canvas_step2_four(row, m_times) | canvas_step2_four(row + 8, m_times) << 4 |
           canvas_step2_four(row + 16, m_times) << 8 | canvas_step2_four(row + 24, m_times) << 12 |
           canvas_step2_four(row + 32, m_times) << 16 | canvas_step2_four(row + 40, m_times) << 20 |
           canvas_step2_four(row + 48, m_times) << 24 | canvas_step2_last_four(row + 56, m_times) << 28;
}

// Bits lo..hi-1 of a word, 0 <= lo <= hi <= 32.
inline uint32_t canvas_bits(int lo, int hi) {
    const uint32_t below_hi = hi >= 32 ? ~0u : (1u << hi) - 1u;
    return lo >= 32 ? 0u : below_hi & ~((1u << lo) - 1u);
}

// ---- blending rows ---------------------------------------------------------

// How the canvas blends its blocks, decided once per text or image instead
// of once per pixel.
enum class CanvasBlendWay {
    single,      // scale 1.0: a block is one pixel
    whole_block, // scale 1.5 on a page whose every block is one value
    rule,        // anything else: gfx_blend_block's own body, every check and the per-pixel rule
};

// Blends one colour into rows of a page: row() makes one blend of its block
// for every set bit j of a mask, at virtual column x0 + j of virtual line y
// with opacity cov[j * step]. The caller keeps every such pixel on the
// virtual page and every opacity 1..255 (the rule way checks both itself).
template <CanvasBlendWay W> struct CanvasRowBlender {
    const Canvas *canvas;
    const uint32_t *terms; // canvas_colour_tables(colour, ground)->term
    const uint32_t *over;  // ... and ->over
    uint32_t ground;       // canvas->ground
    uint32_t colour;

    // One blend of destination d at opacity a (1..255). The tables and the
    // ground come in as values, not through the blender: stores to the page
    // cannot change them, so the compiler keeps them in registers. Most
    // blends land on the ground (the background around and inside glyphs).
    [[gnu::always_inline]] static inline uint32_t blend(uint32_t d, unsigned a, uint32_t ground,
                                                        const uint32_t *over, const uint32_t *terms) {
        if (__builtin_expect(d == ground, 1)) return over[a];
        return canvas_blend_pixel(d, terms[a], 255u - a);
    }

    // Where the blocks of a row that starts at virtual column x0 lie, worked
    // out once for all the rows of a text's cell. At scale 1.5, virtual
    // columns x0 + j that are even make blocks two pixels wide, odd ones one
    // pixel: each kind's bits (wide_bits and the others) are shifted to even
    // places k, two virtual columns apart, so its blocks are 3 physical
    // pixels apart: the block of k starts k + k / 2 pixels after the kind's
    // first (wide, narrow: from the line's first pixel).
    struct Column {
        std::ptrdiff_t wide, narrow;
        uint32_t wide_bits;
        int e0; // the parity of j at the even columns
    };
    [[gnu::always_inline]] inline Column column(int x0) const {
        if constexpr (W == CanvasBlendWay::single) {
            return Column{x0, 0, 0, 0};
        } else {
            const int e0 = x0 & 1, o0 = 1 - e0;
            return Column{3 * ((x0 + e0) / 2), (3 * (x0 + o0) + 1) / 2, e0 != 0 ? 0xAAAAAAAAu : 0x55555555u, e0};
        }
    }
    // The first physical pixel of virtual line y.
    [[gnu::always_inline]] inline uint32_t *line(unsigned y) const {
        const std::ptrdiff_t stride = canvas->stride;
        if constexpr (W == CanvasBlendWay::single)
            return canvas->pixels + static_cast<std::ptrdiff_t>(y) * stride;
        else
            return canvas->pixels + static_cast<std::ptrdiff_t>((3 * y + 1) >> 1) * stride;
    }

    // One blend for every set bit j of mask at column c of the line (of
    // virtual line y: even_line is y even), opacity cov[j * step].
    CANVAS_HOT_INLINE void row_at(uint32_t *line, bool even_line, const Column &c, uint32_t mask, const uint8_t *cov,
                                  int step) const {
        const uint32_t g = ground;
        const uint32_t *const ov = over;
        const uint32_t *const tm = terms;
        if constexpr (W == CanvasBlendWay::single) {
            uint32_t *const first = line + c.wide;
            for (; mask != 0; mask &= mask - 1) {
                const int j = __builtin_ctz(mask);
                uint32_t *p = first + j;
                *p = blend(*p, cov[j * step], g, ov, tm);
            }
        } else {
            // The four kinds (wide or narrow, on an even or odd line) are
            // four loops, so no pixel tests its own parity.
            const std::ptrdiff_t stride = canvas->stride;
            const int e0 = c.e0, o0 = 1 - e0;
            const uint32_t wide = (mask & c.wide_bits) >> e0;
            const uint32_t narrow = (mask & ~c.wide_bits) >> o0;
            uint32_t *const wide_line = line + c.wide;
            uint32_t *const narrow_line = line + c.narrow;
            const uint8_t *const wide_cov = cov + e0 * step;
            const uint8_t *const narrow_cov = cov + o0 * step;
            auto pixel = [&](uint32_t m, uint32_t *first, const uint8_t *cv, uint32_t **p) {
                const int k = __builtin_ctz(m);
                const unsigned a = cv[k * step];
                *p = first + (k + (k >> 1));
                return blend(**p, a, g, ov, tm);
            };
            uint32_t *p;
            if (even_line) {
                for (uint32_t m = wide; m != 0; m &= m - 1) {
                    const uint32_t r = pixel(m, wide_line, wide_cov, &p);
                    p[0] = r, p[1] = r, p[stride] = r, p[stride + 1] = r;
                }
                for (uint32_t m = narrow; m != 0; m &= m - 1) {
                    const uint32_t r = pixel(m, narrow_line, narrow_cov, &p);
                    p[0] = r, p[stride] = r;
                }
            } else {
                for (uint32_t m = wide; m != 0; m &= m - 1) {
                    const uint32_t r = pixel(m, wide_line, wide_cov, &p);
                    p[0] = r, p[1] = r;
                }
                for (uint32_t m = narrow; m != 0; m &= m - 1) {
                    const uint32_t r = pixel(m, narrow_line, narrow_cov, &p);
                    p[0] = r;
                }
            }
        }
    }

    // The same for a row that starts at virtual column x0 of virtual line y.
    CANVAS_HOT_INLINE void row(unsigned y, int x0, uint32_t mask, const uint8_t *cov, int step) const {
        if constexpr (W == CanvasBlendWay::rule) {
            for (; mask != 0; mask &= mask - 1) {
                const int j = __builtin_ctz(mask);
                canvas_blend_block(canvas, static_cast<unsigned>(x0 + j), y, colour, cov[j * step]);
            }
        } else {
            row_at(line(y), (y & 1u) == 0, column(x0), mask, cov, step);
        }
    }
};

// The one place that turns the canvas's way of blending into code: calls
// draw(blender) with the CanvasRowBlender of that way, for the colour.
template <typename Draw> inline void canvas_blend_rows(const Canvas *canvas, uint32_t colour, Draw &&draw) {
    const uint32_t ground = canvas->ground;
    const CanvasColourTables *t = canvas_colour_tables(colour, ground);
    if (canvas->scale != 1.5)
        draw(CanvasRowBlender<CanvasBlendWay::single>{canvas, t->term, t->over, ground, colour});
    else if (canvas->whole_blocks)
        draw(CanvasRowBlender<CanvasBlendWay::whole_block>{canvas, t->term, t->over, ground, colour});
    else
        draw(CanvasRowBlender<CanvasBlendWay::rule>{canvas, t->term, t->over, ground, colour});
}
