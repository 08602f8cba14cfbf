// Canvas drawing primitives: virtual 1280x720 pixels onto a 1280x720 or
// 1920x1080 page. Every covered pixel of every text and image is one
// gfx_blend_block call, so each call converts its coordinates once, computes
// the source half of the blend once and then touches only its own block.
#include "display/canvas.h"

#include <algorithm>
#include <cstddef>

namespace {

// floor(n / 255) for 0 <= n <= 65025, without a division.
inline uint32_t div255(uint32_t n) { return (n + 1u + (n >> 8)) >> 8; }

inline bool drawable(const Canvas *canvas) { return canvas != nullptr && canvas->pixels != nullptr; }

// Fills a physical span of rows [y0, y1) and columns [x0, x1).
inline void fill_span(const Canvas *canvas, int x0, int x1, int y0, int y1, uint32_t colour) {
    const int n = x1 - x0;
    uint32_t *row = canvas->pixels + static_cast<std::ptrdiff_t>(y0) * canvas->stride + x0;
    for (int y = y0; y < y1; ++y, row += canvas->stride) std::fill_n(row, n, colour);
}

} // namespace

void gfx_put_block(const Canvas *canvas, unsigned x, unsigned y, uint32_t colour) {
    if (!drawable(canvas) || x >= CANVAS_VIRTUAL_W || y >= CANVAS_VIRTUAL_H) return;
    if (canvas->scale == 1.0) {
        canvas->pixels[static_cast<std::ptrdiff_t>(y) * canvas->stride + x] = colour;
        return;
    }
    const int vx = static_cast<int>(x);
    const int vy = static_cast<int>(y);
    fill_span(canvas, canvas_phys(canvas, vx), canvas_phys(canvas, vx + 1), canvas_phys(canvas, vy),
              canvas_phys(canvas, vy + 1), colour);
}

void gfx_blend_block(const Canvas *canvas, unsigned x, unsigned y, uint32_t colour, unsigned alpha) {
    if (!drawable(canvas) || x >= CANVAS_VIRTUAL_W || y >= CANVAS_VIRTUAL_H || alpha == 0) return;
    const uint32_t a = alpha > 255u ? 255u : alpha;
    const uint32_t na = 255u - a;
    // Source terms depend only on the call's arguments.
    const uint32_t sr = div255(a * ((colour >> 16) & 0xFFu));
    const uint32_t sg = div255(a * ((colour >> 8) & 0xFFu));
    const uint32_t sb = div255(a * (colour & 0xFFu));

    int x0, x1, y0, y1;
    if (canvas->scale == 1.0) {
        x0 = static_cast<int>(x);
        x1 = x0 + 1;
        y0 = static_cast<int>(y);
        y1 = y0 + 1;
    } else {
        const int vx = static_cast<int>(x);
        const int vy = static_cast<int>(y);
        x0 = canvas_phys(canvas, vx);
        x1 = canvas_phys(canvas, vx + 1);
        y0 = canvas_phys(canvas, vy);
        y1 = canvas_phys(canvas, vy + 1);
    }
    uint32_t *row = canvas->pixels + static_cast<std::ptrdiff_t>(y0) * canvas->stride;
    for (int py = y0; py < y1; ++py, row += canvas->stride) {
        for (int px = x0; px < x1; ++px) {
            const uint32_t d = row[px];
            const uint32_t r = sr + div255(na * ((d >> 16) & 0xFFu));
            const uint32_t g = sg + div255(na * ((d >> 8) & 0xFFu));
            const uint32_t b = sb + div255(na * (d & 0xFFu));
            row[px] = b | (g << 8) | (r << 16) | 0xFF000000u;
        }
    }
}

void gfx_fill_rect(const Canvas *canvas, int x, int y, int w, int h, uint32_t colour) {
    if (!drawable(canvas) || w < 1 || h < 1) return;
    // Widen before adding so that no extreme rectangle overflows an int.
    const auto phys = [canvas](long long v) {
        return static_cast<long long>(static_cast<double>(v) * canvas->scale + 0.5);
    };
    const long long x0 = std::max(0LL, phys(x));
    const long long x1 = std::min(static_cast<long long>(canvas->width), phys(static_cast<long long>(x) + w));
    const long long y0 = std::max(0LL, phys(y));
    const long long y1 = std::min(static_cast<long long>(canvas->height), phys(static_cast<long long>(y) + h));
    if (x0 >= x1 || y0 >= y1) return;
    fill_span(canvas, static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y0), static_cast<int>(y1),
              colour);
}

void gfx_clear(const Canvas *canvas, uint32_t colour) {
    if (!drawable(canvas)) return;
    fill_span(canvas, 0, canvas->width, 0, canvas->height, colour);
}
