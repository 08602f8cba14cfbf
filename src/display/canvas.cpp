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
// - Stores. Row spans are stored as aligned pixel pairs, sixty-four pixels
//   per loop turn, which compilers turn into wide stores (vector stores on the
//   host, paired stores, strd, on ARM); a page whose lines are exactly its
//   width is stored as one run.
// - Blends: see canvas_blend.h, which the font and the logo use inline.
#include "src/display/canvas.h"

#include <cstddef>
#include <cstring>

#include "src/display/canvas_blend.h"
#include "src/display/canvas_internal.h"

bool canvas_whole_block_shortcut = true;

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
// stores. (GCC makes no store-multiple of one repeated value: stm needs the
// value in as many registers, and it pairs even distinct ones as strd.)
// Sixty-four pixels per loop turn keep the loop's own counting and branching
// to a sixteenth of an instruction per pixel; the rest of a run goes by its
// binary digits, so a short run costs a few tests more than its stores.
inline void store_pair(uint32_t *p, uint64_t pair) { std::memcpy(p, &pair, sizeof pair); }

template <int N> [[gnu::always_inline]] inline void store_pairs(uint32_t *q, uint64_t pair) {
    if constexpr (N > 0) {
        store_pair(q, pair);
        store_pairs<N - 1>(q + 2, pair);
    }
}

[[gnu::always_inline]] inline void fill_run(uint32_t *p, ptrdiff_t n, uint32_t colour) {
    if (n <= 0) return;
    if ((reinterpret_cast<uintptr_t>(p) & 4u) != 0) {
        *p++ = colour;
        --n;
    }
    const uint64_t pair = static_cast<uint64_t>(colour) << 32 | colour;
    uint32_t *q = static_cast<uint32_t *>(__builtin_assume_aligned(p, 8));
    for (; n >= 64; n -= 64, q += 64) store_pairs<32>(q, pair);
    if ((n & 32) != 0) store_pairs<16>(q, pair), q += 32;
    if ((n & 16) != 0) store_pairs<8>(q, pair), q += 16;
    if ((n & 8) != 0) store_pairs<4>(q, pair), q += 8;
    if ((n & 4) != 0) store_pairs<2>(q, pair), q += 4;
    if ((n & 2) != 0) store_pair(q, pair), q += 2;
    if ((n & 1) != 0) *q = colour;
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

// The physical box of a virtual rectangle, clipped to the page; false when
// nothing of it is on the page.
struct Box {
    int x0, x1, y0, y1;
    uint32_t colour;
};

inline bool physical_box(const Canvas *canvas, int x, int y, int w, int h, Box *box) {
    if (w < 1 || h < 1) return false;
    long long x0 = phys_of(canvas, x);
    long long x1 = phys_of(canvas, static_cast<long long>(x) + w);
    long long y0 = phys_of(canvas, y);
    long long y1 = phys_of(canvas, static_cast<long long>(y) + h);
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > canvas->width) x1 = canvas->width;
    if (y1 > canvas->height) y1 = canvas->height;
    if (x0 >= x1 || y0 >= y1) return false;
    *box = {static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y0), static_cast<int>(y1), 0};
    return true;
}

// The working storage of gfx_clear_layered: fixed, one instance, as the
// canvas is drawn by the main thread only.
struct Layers {
    Box boxes[CANVAS_LAYER_RECTS];     // on the page, in drawing order
    int by_top[CANVAS_LAYER_RECTS];    // box numbers by first row (then drawing order)
    int active[CANVAS_LAYER_RECTS];    // boxes over the current band, in drawing order
    int open[CANVAS_LAYER_RECTS];      // boxes over the current column during the sweep
    struct Edge {
        int x, box; // box + 1 where it starts, -(box + 1) where it ends
    } edges[2 * CANVAS_LAYER_RECTS];
    struct Run {
        int x0, x1;
        uint32_t colour;
    } runs[2 * CANVAS_LAYER_RECTS + 1];
};
Layers layers;

// The runs of one line of a band: the colour of the last box covering each
// column, found by a sweep over the boxes' column edges.
int band_runs(Layers &l, int active_count, int width, uint32_t background) {
    int edge_count = 0;
    for (int k = 0; k < active_count; ++k) {
        const Box &b = l.boxes[l.active[k]];
        l.edges[edge_count++] = {b.x0, l.active[k] + 1};
        l.edges[edge_count++] = {b.x1, -(l.active[k] + 1)};
    }
    // Insertion sort: the boxes of a band come mostly left to right.
    for (int k = 1; k < edge_count; ++k) {
        const Layers::Edge e = l.edges[k];
        int j = k;
        for (; j > 0 && l.edges[j - 1].x > e.x; --j) l.edges[j] = l.edges[j - 1];
        l.edges[j] = e;
    }
    int run_count = 0, open_count = 0, x = 0;
    auto emit = [&](int x1) {
        if (x1 <= x) return;
        int top = -1;
        for (int k = 0; k < open_count; ++k)
            if (l.open[k] > top) top = l.open[k];
        const uint32_t colour = top < 0 ? background : l.boxes[top].colour;
        if (run_count > 0 && l.runs[run_count - 1].colour == colour)
            l.runs[run_count - 1].x1 = x1;
        else
            l.runs[run_count++] = {x, x1, colour};
        x = x1;
    };
    for (int k = 0; k < edge_count; ++k) {
        const Layers::Edge e = l.edges[k];
        emit(e.x);
        if (e.box > 0) {
            l.open[open_count++] = e.box - 1;
        } else {
            for (int j = 0; j < open_count; ++j)
                if (l.open[j] == -e.box - 1) {
                    l.open[j] = l.open[--open_count];
                    break;
                }
        }
    }
    emit(width);
    return run_count;
}

} // namespace

void gfx_clear_layered(const Canvas *canvas, uint32_t colour, const CanvasRect *rects, int count) {
    if (!drawable(canvas) || canvas->width < 1 || canvas->height < 1) return;
    if (count > CANVAS_LAYER_RECTS || rects == nullptr) {
        gfx_clear(canvas, colour);
        for (int k = 0; rects != nullptr && k < count; ++k)
            gfx_fill_rect(canvas, rects[k].x, rects[k].y, rects[k].w, rects[k].h, rects[k].colour);
        return;
    }
    Layers &l = layers;
    int n = 0;
    for (int k = 0; k < count; ++k) {
        const CanvasRect &r = rects[k];
        if (!physical_box(canvas, r.x, r.y, r.w, r.h, &l.boxes[n])) continue;
        l.boxes[n].colour = r.colour;
        // Boxes by first row, keeping the drawing order among equals.
        int j = n;
        for (; j > 0 && l.boxes[l.by_top[j - 1]].y0 > l.boxes[n].y0; --j) l.by_top[j] = l.by_top[j - 1];
        l.by_top[j] = n;
        ++n;
    }

    const ptrdiff_t stride = canvas->stride;
    int next_top = 0, active_count = 0, y = 0;
    while (y < canvas->height) {
        // The boxes over line y, in drawing order.
        int kept = 0;
        for (int k = 0; k < active_count; ++k)
            if (l.boxes[l.active[k]].y1 > y) l.active[kept++] = l.active[k];
        active_count = kept;
        for (; next_top < n && l.boxes[l.by_top[next_top]].y0 == y; ++next_top) {
            const int b = l.by_top[next_top];
            int j = active_count++;
            for (; j > 0 && l.active[j - 1] > b; --j) l.active[j] = l.active[j - 1];
            l.active[j] = b;
        }
        // The band ends where a box starts or ends.
        int band_end = canvas->height;
        if (next_top < n && l.boxes[l.by_top[next_top]].y0 < band_end) band_end = l.boxes[l.by_top[next_top]].y0;
        for (int k = 0; k < active_count; ++k)
            if (l.boxes[l.active[k]].y1 < band_end) band_end = l.boxes[l.active[k]].y1;

        const int run_count = band_runs(l, active_count, canvas->width, colour);
        uint32_t *row = canvas->pixels + static_cast<ptrdiff_t>(y) * stride;
        if (run_count == 1 && canvas->width == stride) {
            fill_run(row, static_cast<ptrdiff_t>(band_end - y) * stride, l.runs[0].colour);
        } else {
            for (int line = y; line < band_end; ++line, row += stride)
                for (int k = 0; k < run_count; ++k)
                    fill_run(row + l.runs[k].x0, l.runs[k].x1 - l.runs[k].x0, l.runs[k].colour);
        }
        y = band_end;
    }
    canvas->whole_blocks = canvas_whole_block_shortcut;
}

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
    Box b;
    if (!drawable(canvas) || !physical_box(canvas, x, y, w, h, &b)) return;
    fill_span(canvas, b.x0, b.x1, b.y0, b.y1, colour);
}

void gfx_clear(const Canvas *canvas, uint32_t colour) {
    if (!drawable(canvas) || canvas->width < 1 || canvas->height < 1) return;
    fill_span(canvas, 0, canvas->width, 0, canvas->height, colour);
    // Every block is one value now, and the primitives keep it so.
    canvas->whole_blocks = canvas_whole_block_shortcut;
}
