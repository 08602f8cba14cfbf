// The body of gfx_blend_block, inline, for the two places that call it once
// per covered pixel of a text or image (the font and the logo): the call
// stays one call per pixel, but without a function call around it, so what
// is left per pixel is the test of the coordinates, the block and the blend
// itself. canvas.cpp's gfx_blend_block is this same function.
//
// - At scale 1.5 the block of (x, y) starts at (3x + 1) / 2, the exact value
//   of trunc(x * 1.5 + 0.5), and is two pixels wide for even x and one for
//   odd x (likewise for y); any other scale a canvas might carry takes the
//   double-precision rule itself.
// - Red and blue are blended together as two 16-bit lanes of one word,
//   green apart, with floor(n / 255) done by shifts and adds; no term carries
//   into its neighbour (each product is at most 65025, each channel's sum at
//   most 255). The same arithmetic stores the colour itself at an opacity of
//   255, so there is no branch on the opacity. The source terms are computed
//   once per call.
// - Once the canvas knows that every block of its page is one value
//   (Canvas::whole_blocks: after a whole-page clear, every primitive stores
//   whole blocks), a block is read once, blended once and its one to four
//   pixels stored with the result. On any other page each pixel is blended
//   from its own value, as the rule says, once per distinct value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/display/canvas.h"

// floor(n / 255) for 0 <= n <= 65534, without a division.
inline uint32_t canvas_div255(uint32_t n) { return (n + 1u + (n >> 8)) >> 8; }

// The same for two 16-bit lanes at once (bits 0-15 and 16-31), each 0..65025.
inline uint32_t canvas_div255_pair(uint32_t n) {
    return ((n + 0x00010001u + ((n >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// The physical block of the virtual pixel (x, y), x < 1280 and y < 720.
struct CanvasBlock {
    int x0, y0, w, h;
};

[[gnu::always_inline]] inline CanvasBlock canvas_block_of(const Canvas *canvas, unsigned x, unsigned y) {
    const double scale = canvas->scale;
    if (scale == 1.5)
        return {static_cast<int>((3 * x + 1) >> 1), static_cast<int>((3 * y + 1) >> 1),
                2 - static_cast<int>(x & 1u), 2 - static_cast<int>(y & 1u)};
    if (scale == 1.0) return {static_cast<int>(x), static_cast<int>(y), 1, 1};
    const int x0 = static_cast<int>(static_cast<double>(x) * scale + 0.5);
    const int y0 = static_cast<int>(static_cast<double>(y) * scale + 0.5);
    return {x0, y0, static_cast<int>(static_cast<double>(x + 1) * scale + 0.5) - x0,
            static_cast<int>(static_cast<double>(y + 1) * scale + 0.5) - y0};
}

// One destination pixel d blended with the source terms of the call.
[[gnu::always_inline]] inline uint32_t canvas_blend_pixel(uint32_t d, uint32_t source, uint32_t na) {
    return source + canvas_div255_pair((d & 0x00FF00FFu) * na) + (canvas_div255(((d >> 8) & 0xFFu) * na) << 8);
}

// The source terms of colour at opacity a (0..255), alpha byte included. At
// an opacity of 255 they are the colour itself and the destination terms
// are 0, so the same arithmetic stores the colour, without a branch.
[[gnu::always_inline]] inline uint32_t canvas_source_terms(uint32_t colour, uint32_t a) {
    return 0xFF000000u | canvas_div255_pair((colour & 0x00FF00FFu) * a) | canvas_div255(((colour >> 8) & 0xFFu) * a) << 8;
}

// A block of one value at scale 1.5 (p its first pixel): one read, one
// blend, the result stored into its one to four pixels (2 wide for even x,
// 2 high for even y).
[[gnu::always_inline]] inline void canvas_blend_whole_block(uint32_t *p, std::ptrdiff_t stride, unsigned x, unsigned y,
                                                            uint32_t source, uint32_t na) {
    const uint32_t r = canvas_blend_pixel(p[0], source, na);
    p[0] = r;
    if ((x & 1u) == 0) p[1] = r;
    if ((y & 1u) == 0) {
        p[stride] = r;
        if ((x & 1u) == 0) p[stride + 1] = r;
    }
}

[[gnu::always_inline]] inline void canvas_blend_block(const Canvas *canvas, unsigned x, unsigned y, uint32_t colour,
                                                      unsigned alpha) {
    if (canvas == nullptr || canvas->pixels == nullptr || x >= CANVAS_VIRTUAL_W || y >= CANVAS_VIRTUAL_H ||
        alpha == 0)
        return;
    const uint32_t a = alpha > 255u ? 255u : alpha;
    const uint32_t na = 255u - a;
    const uint32_t source = canvas_source_terms(colour, a);
    const double scale = canvas->scale;
    const std::ptrdiff_t stride = canvas->stride;

    if (scale == 1.0) {
        uint32_t *p = canvas->pixels + static_cast<std::ptrdiff_t>(y) * stride + x;
        *p = canvas_blend_pixel(*p, source, na);
        return;
    }
    if (scale == 1.5) {
        uint32_t *p = canvas->pixels + static_cast<std::ptrdiff_t>((3 * y + 1) >> 1) * stride + ((3 * x + 1) >> 1);
        if (canvas->whole_blocks) {
            canvas_blend_whole_block(p, stride, x, y, source, na);
            return;
        }
        // Any other page: the rule pixel by pixel. The block's corners: the
        // last column and row are the first ones again for an odd
        // coordinate. All four are read before any is written, so a corner
        // stored twice gets the same value twice.
        const std::ptrdiff_t right = 1 - static_cast<std::ptrdiff_t>(x & 1u);
        uint32_t *q = p + (1 - static_cast<std::ptrdiff_t>(y & 1u)) * stride;
        const uint32_t d0 = p[0], d1 = p[right], d2 = q[0], d3 = q[right];
        const uint32_t r0 = canvas_blend_pixel(d0, source, na);
        const uint32_t r1 = d1 == d0 ? r0 : canvas_blend_pixel(d1, source, na);
        const uint32_t r2 = d2 == d0 ? r0 : canvas_blend_pixel(d2, source, na);
        const uint32_t r3 = d3 == d0 ? r0 : canvas_blend_pixel(d3, source, na);
        p[0] = r0;
        p[right] = r1;
        q[0] = r2;
        q[right] = r3;
        return;
    }
    const CanvasBlock b = canvas_block_of(canvas, x, y);
    uint32_t *row = canvas->pixels + static_cast<std::ptrdiff_t>(b.y0) * stride + b.x0;
    if (canvas->whole_blocks && b.w > 0 && b.h > 0) {
        const uint32_t r = canvas_blend_pixel(row[0], source, na);
        for (int i = 0; i < b.h; ++i, row += stride)
            for (int k = 0; k < b.w; ++k) row[k] = r;
        return;
    }
    for (int r = 0; r < b.h; ++r, row += stride)
        for (int k = 0; k < b.w; ++k) row[k] = canvas_blend_pixel(row[k], source, na);
}

// For the loops that blend every covered pixel of a text or an image: the
// way the canvas blends its blocks, decided once per text or image instead
// of once per pixel, and the part of a pixel's address that depends on its
// line only, once per line. Still one blend of its block per pixel.
enum class CanvasBlendWay {
    single,      // scale 1.0: a block is one pixel
    whole_block, // scale 1.5 on a page whose every block is one value
    rule,        // anything else: gfx_blend_block's own body, every check and the per-pixel rule
};

inline CanvasBlendWay canvas_blend_way(const Canvas *canvas) {
    if (canvas->scale == 1.0) return CanvasBlendWay::single;
    if (canvas->scale == 1.5 && canvas->whole_blocks) return CanvasBlendWay::whole_block;
    return CanvasBlendWay::rule;
}

// The first physical line of virtual line y (0 <= y < 720) for the ways
// that address lines directly.
template <CanvasBlendWay W> [[gnu::always_inline]] inline uint32_t *canvas_line(const Canvas *canvas, unsigned y) {
    if constexpr (W == CanvasBlendWay::single) return canvas->pixels + static_cast<std::ptrdiff_t>(y) * canvas->stride;
    else if constexpr (W == CanvasBlendWay::whole_block)
        return canvas->pixels + static_cast<std::ptrdiff_t>((3 * y + 1) >> 1) * canvas->stride;
    else
        return nullptr;
}

// gfx_blend_block for a pixel that the caller knows to be on the virtual
// page (x < 1280, y < 720) with an opacity of 1 to 255; line is
// canvas_line<W>(canvas, y).
template <CanvasBlendWay W>
[[gnu::always_inline]] inline void canvas_blend_at(const Canvas *canvas, uint32_t *line, unsigned x, unsigned y,
                                                   uint32_t colour, uint32_t alpha) {
    if constexpr (W == CanvasBlendWay::single) {
        uint32_t *p = line + x;
        *p = canvas_blend_pixel(*p, canvas_source_terms(colour, alpha), 255u - alpha);
    } else if constexpr (W == CanvasBlendWay::whole_block) {
        canvas_blend_whole_block(line + ((3 * x + 1) >> 1), canvas->stride, x, y, canvas_source_terms(colour, alpha),
                                 255u - alpha);
    } else {
        canvas_blend_block(canvas, x, y, colour, alpha);
    }
}
