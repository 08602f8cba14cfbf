// Canvas drawing primitives: virtual 1280x720 pixels onto a 1280x720 or
// 1920x1080 page. Every covered pixel of every text and image is one
// gfx_blend_block call, so each call converts its coordinates once, computes
// the source half of the blend once and then touches only its own block.
//
// Where the time goes, and what is done about it:
// - Coordinates. phys(v) = trunc(v * 1.5 + 0.5) is exactly (3v + 1) / 2 with
//   truncating integer division, for every int v (both are the same exact
//   rational number), so the two panel scales take integer arithmetic; any
//   other scale a canvas might carry takes the double-precision rule itself.
// - Stores. Row spans are stored as aligned pixel pairs, sixteen pixels per
//   loop turn, which compilers turn into wide stores (vector stores on the
//   host, paired stores, strd, on ARM); a page whose lines are exactly its
//   width is stored as one run.
// - Blends: see canvas_blend.h, which the font and the logo use inline.
#include "src/display/canvas.h"

#include <cstddef>
#include <cstring>

#include "src/display/canvas_blend.h"
#include "src/display/canvas_internal.h"

namespace {

inline bool drawable(const Canvas *canvas) { return canvas != nullptr && canvas->pixels != nullptr; }

// phys(v) for any v of a rectangle (wide, so that v + w cannot overflow).
inline long long phys_of(const Canvas *canvas, long long v) {
    if (canvas->scale == 1.0) return v; // trunc(v + 0.5) differs only below 0, where it is clipped anyway
    if (canvas->scale == 1.5) return (3 * v + 1) / 2;
    return static_cast<long long>(static_cast<double>(v) * canvas->scale + 0.5);
}

// Stores the colour into n consecutive pixels, two at a time from an 8-byte
// aligned address: the ARM compiler makes each doubleword store one paired
// store (strd) once it knows the alignment, and the host compiler vector
// stores; sixteen pixels per loop turn keep the loop's own counting and
// branching to a quarter of an instruction per pixel on ARM. (GCC makes no
// store-multiple of one value repeated: stm needs the value in as many
// registers.)
inline void store_pair(uint32_t *p, uint64_t pair) { std::memcpy(p, &pair, sizeof pair); }

inline void fill_run(uint32_t *p, ptrdiff_t n, uint32_t colour) {
    if (n <= 0) return;
    if ((reinterpret_cast<uintptr_t>(p) & 4u) != 0) {
        *p++ = colour;
        --n;
    }
    const uint64_t pair = static_cast<uint64_t>(colour) << 32 | colour;
    uint32_t *q = static_cast<uint32_t *>(__builtin_assume_aligned(p, 8));
    for (; n >= 16; n -= 16, q += 16) {
        store_pair(q, pair);
        store_pair(q + 2, pair);
        store_pair(q + 4, pair);
        store_pair(q + 6, pair);
        store_pair(q + 8, pair);
        store_pair(q + 10, pair);
        store_pair(q + 12, pair);
        store_pair(q + 14, pair);
    }
    for (; n >= 2; n -= 2, q += 2) store_pair(q, pair);
    if (n != 0) *q = colour;
}

// Fills a physical span of rows [y0, y1) and columns [x0, x1).
inline void fill_span(const Canvas *canvas, int x0, int x1, int y0, int y1, uint32_t colour) {
    const ptrdiff_t stride = canvas->stride;
    uint32_t *row = canvas->pixels + static_cast<ptrdiff_t>(y0) * stride + x0;
    const int n = x1 - x0;
    if (n == stride) {
        fill_run(row, static_cast<ptrdiff_t>(y1 - y0) * stride, colour);
        return;
    }
    for (int y = y0; y < y1; ++y, row += stride) fill_run(row, n, colour);
}

} // namespace

void gfx_put_block(const Canvas *canvas, unsigned x, unsigned y, uint32_t colour) {
    if (!drawable(canvas) || x >= CANVAS_VIRTUAL_W || y >= CANVAS_VIRTUAL_H) return;
    const CanvasBlock b = canvas_block_of(canvas, x, y);
    const ptrdiff_t stride = canvas->stride;
    uint32_t *row = canvas->pixels + static_cast<ptrdiff_t>(b.y0) * stride + b.x0;
    for (int r = 0; r < b.h; ++r, row += stride)
        for (int c = 0; c < b.w; ++c) row[c] = colour;
}

void gfx_blend_block(const Canvas *canvas, unsigned x, unsigned y, uint32_t colour, unsigned alpha) {
    canvas_blend_block(canvas, x, y, colour, alpha);
}

void gfx_fill_rect(const Canvas *canvas, int x, int y, int w, int h, uint32_t colour) {
    if (!drawable(canvas) || w < 1 || h < 1) return;
    long long x0 = phys_of(canvas, x);
    long long x1 = phys_of(canvas, static_cast<long long>(x) + w);
    long long y0 = phys_of(canvas, y);
    long long y1 = phys_of(canvas, static_cast<long long>(y) + h);
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > canvas->width) x1 = canvas->width;
    if (y1 > canvas->height) y1 = canvas->height;
    if (x0 >= x1 || y0 >= y1) return;
    fill_span(canvas, static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y0), static_cast<int>(y1), colour);
}

bool canvas_whole_block_shortcut = true;

void gfx_clear(const Canvas *canvas, uint32_t colour) {
    if (!drawable(canvas) || canvas->width < 1 || canvas->height < 1) return;
    fill_span(canvas, 0, canvas->width, 0, canvas->height, colour);
    // Every block is one value now, and the primitives keep it so.
    canvas->whole_blocks = canvas_whole_block_shortcut;
}
