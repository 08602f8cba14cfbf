// Canvas drawing primitives: virtual 1280x720 pixels onto a 1280x720 or
// 1920x1080 page. Every covered pixel of every text and image is one blend of
// its block (canvas_blend.h). What the loops are shaped by on the goggles'
// core, and what they cost there: docs/performance.md.
#include "src/display/canvas.h"

#include <cstddef>
#include <cstring>

#include "src/display/canvas_blend.h"
#include "src/display/canvas_internal.h"
#include "src/display/canvas_store.h"

bool canvas_whole_block_shortcut = true;

namespace {

inline bool drawable(const Canvas *canvas) { return canvas != nullptr && canvas->pixels != nullptr; }


// The stores of a run, two pixels at a time. What they compile to on the
// goggles and on a PC, and why the loops below are shaped as they are:
// docs/performance.md, "Stores and runs".
inline void store_pair(uint32_t *p, uint32_t colour) {
    p[0] = colour;
    p[1] = colour;
}

template <int N> [[gnu::always_inline]] inline void store_pairs(uint32_t *q, uint32_t colour) {
    if constexpr (N > 0) {
        store_pair(q, colour);
        store_pairs<N - 1>(q + 2, colour);
    }
}

// A run of 1 to 63 pixels from p: a first pixel alone when p is not on an
// 8-byte boundary, a last pixel alone at e (the end of the pairs) when what
// is left is odd, and the pairs by one jump (a table of 32) into a row of
// pair stores that ends at e.
[[gnu::always_inline]] inline void fill_short(uint32_t *p, ptrdiff_t n, uint32_t colour) {
    if ((reinterpret_cast<uintptr_t>(p) & 4u) != 0) {
        *p++ = colour;
        --n;
    }
    uint32_t *const e = static_cast<uint32_t *>(__builtin_assume_aligned(p + (n & ~static_cast<ptrdiff_t>(1)), 8));
    if ((n & 1) != 0) e[0] = colour;
    switch (n >> 1) {
    case 31: store_pair(e - 62, colour); [[fallthrough]];
    case 30: store_pair(e - 60, colour); [[fallthrough]];
    case 29: store_pair(e - 58, colour); [[fallthrough]];
    case 28: store_pair(e - 56, colour); [[fallthrough]];
    case 27: store_pair(e - 54, colour); [[fallthrough]];
    case 26: store_pair(e - 52, colour); [[fallthrough]];
    case 25: store_pair(e - 50, colour); [[fallthrough]];
    case 24: store_pair(e - 48, colour); [[fallthrough]];
    case 23: store_pair(e - 46, colour); [[fallthrough]];
    case 22: store_pair(e - 44, colour); [[fallthrough]];
    case 21: store_pair(e - 42, colour); [[fallthrough]];
    case 20: store_pair(e - 40, colour); [[fallthrough]];
    case 19: store_pair(e - 38, colour); [[fallthrough]];
    case 18: store_pair(e - 36, colour); [[fallthrough]];
    case 17: store_pair(e - 34, colour); [[fallthrough]];
    case 16: store_pair(e - 32, colour); [[fallthrough]];
    case 15: store_pair(e - 30, colour); [[fallthrough]];
    case 14: store_pair(e - 28, colour); [[fallthrough]];
    case 13: store_pair(e - 26, colour); [[fallthrough]];
    case 12: store_pair(e - 24, colour); [[fallthrough]];
    case 11: store_pair(e - 22, colour); [[fallthrough]];
    case 10: store_pair(e - 20, colour); [[fallthrough]];
    case 9: store_pair(e - 18, colour); [[fallthrough]];
    case 8: store_pair(e - 16, colour); [[fallthrough]];
    case 7: store_pair(e - 14, colour); [[fallthrough]];
    case 6: store_pair(e - 12, colour); [[fallthrough]];
    case 5: store_pair(e - 10, colour); [[fallthrough]];
    case 4: store_pair(e - 8, colour); [[fallthrough]];
    case 3: store_pair(e - 6, colour); [[fallthrough]];
    case 2: store_pair(e - 4, colour); [[fallthrough]];
    case 1: store_pair(e - 2, colour); break;
    default: break;
    }
}

// Any run: PAIRS pairs per loop turn from an 8-byte boundary, the turns from
// the last one back, and the rest as a short run.
template <int PAIRS = 32> CANVAS_HOT_INLINE void fill_run(uint32_t *p, ptrdiff_t n, uint32_t colour) {
    static_assert(PAIRS >= 32);
    if (n < 64) {
        if (n > 0) fill_short(p, n, colour);
        return;
    }
#if defined(CANVAS_STORE_WIDE)
    // The platform's own wide stores (canvas_store.h): the goggles' VFP
    // multiple stores, a PC's wmemset. The same words are stored.
    canvas_store_words(p, n, colour);
    return;
#endif
    if ((reinterpret_cast<uintptr_t>(p) & 4u) != 0) {
        *p++ = colour;
        --n;
    }
    uint32_t *const q = static_cast<uint32_t *>(__builtin_assume_aligned(p, 8));
    uint32_t *const stop = q + (n & ~static_cast<ptrdiff_t>(2 * PAIRS - 1));
    for (uint32_t *b = stop; b != q;) {
        b -= 2 * PAIRS;
        store_pairs<PAIRS>(static_cast<uint32_t *>(__builtin_assume_aligned(b, 8)), colour);
    }
    n &= 2 * PAIRS - 1;
    uint32_t *rest = stop;
    if (PAIRS > 32 && n >= 64) store_pairs<32>(rest, colour), rest += 64, n -= 64; // at most one more
    if (n > 0) fill_short(rest, n, colour);
}

// Fills a physical span of rows [y0, y1) and columns [x0, x1); a span as
// wide as the lines are long is one run.
template <int PAIRS = 32>
inline void fill_span(const Canvas *canvas, int x0, int x1, int y0, int y1, uint32_t colour) {
    const ptrdiff_t stride = canvas->stride;
    uint32_t *row = canvas->pixels + static_cast<ptrdiff_t>(y0) * stride + x0;
    const int n = x1 - x0;
    if (n == stride) {
        fill_run<PAIRS>(row, static_cast<ptrdiff_t>(y1 - y0) * stride, colour);
        return;
    }
    for (int y = y0; y < y1; ++y, row += stride) fill_run<PAIRS>(row, n, colour);
}

// The physical box of a virtual rectangle, clipped to the page; false when
// nothing of it is on the page.
struct Box {
    int x0, x1, y0, y1;
    uint32_t colour;
};

inline bool physical_box(const Canvas *canvas, int x, int y, int w, int h, Box *box) {
    if (w < 1 || h < 1) return false;
    // Clipped to the virtual page first, in wide arithmetic (x + w may pass
    // the int range), then converted: phys is monotonic with phys(0) = 0, so
    // this is the physical box clipped to the page, in int arithmetic from
    // here on. The page may be narrower or lower than phys(1280) x phys(720).
    const long long vx1 = static_cast<long long>(x) + w, vy1 = static_cast<long long>(y) + h;
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int x1 = vx1 > CANVAS_VIRTUAL_W ? CANVAS_VIRTUAL_W : static_cast<int>(vx1);
    const int y1 = vy1 > CANVAS_VIRTUAL_H ? CANVAS_VIRTUAL_H : static_cast<int>(vy1);
    if (x0 >= x1 || y0 >= y1) return false;
    // phys(v) = trunc(v * 1.5 + 0.5) is exactly (3v + 1) / 2 for v >= 0.
    auto phys = [&](int v) { return canvas->scale == 1.5 ? (3 * v + 1) >> 1 : v; };
    int px1 = phys(x1), py1 = phys(y1);
    const int px0 = phys(x0), py0 = phys(y0);
    if (px1 > canvas->width) px1 = canvas->width;
    if (py1 > canvas->height) py1 = canvas->height;
    if (px0 >= px1 || py0 >= py1) return false;
    *box = {px0, px1, py0, py1, 0};
    return true;
}

// One run of a band's line: n pixels from column x0.
struct Run {
    int x0, n;
    uint32_t colour;
};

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
    Run runs[2 * CANVAS_LAYER_RECTS + 1];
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
            l.runs[run_count - 1].n += x1 - x;
        else
            l.runs[run_count++] = {x, x1 - x, colour};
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

// A run as every line of its band stores it. Every line of a band starts
// at the same place of an 8-byte pair when the lines are an even number of
// pixels apart, so how each run's stores fall on pairs is worked out once
// for the band: for a short run (under 64 pixels), whether its first pixel
// is alone (lead), the number of paired stores after it and whether a last
// pixel is left alone (trail), as one code that one jump dispatches on.
struct RunStores {
    int at;        // column of the first paired store (short run) or of the run (long run)
    uint32_t code; // short: lead * 64 + trail * 32 + pairs; long: LONG_RUN + length
    uint32_t colour;
};
constexpr uint32_t LONG_RUN = 128;

void plan_runs(const Run *runs, int run_count, const uint32_t *row, RunStores *out) {
    for (int k = 0; k < run_count; ++k) {
        const Run &r = runs[k];
        if (r.n >= 64) {
            out[k] = {r.x0, LONG_RUN + static_cast<uint32_t>(r.n), r.colour};
            continue;
        }
        const int lead = (reinterpret_cast<uintptr_t>(row + r.x0) & 4u) != 0 ? 1 : 0;
        const int rest = r.n - lead;
        out[k] = {r.x0 + lead, static_cast<uint32_t>(lead * 64 + (rest & 1) * 32 + (rest >> 1)), r.colour};
    }
}

// Every line of a band: the same runs at each line. Apart from the
// bookkeeping, so that what the stores cost shows by itself. A short run is
// one jump into a row of 31 pair stores (from the top pair down to the one
// at a), through its lone first and last pixels when it has them.
[[gnu::noinline]] void store_band(uint32_t *row, ptrdiff_t stride, int lines, const RunStores *runs, int run_count) {
    for (int line = 0; line < lines; ++line, row += stride) {
        for (const RunStores *r = runs; r != runs + run_count; ++r) {
            const uint32_t colour = r->colour;
            if (r->code >= LONG_RUN) {
                fill_run(row + r->at, static_cast<ptrdiff_t>(r->code - LONG_RUN), colour);
                continue;
            }
            // Where the plan put the pairs: on 8-byte boundaries.
            uint32_t *const a = static_cast<uint32_t *>(__builtin_assume_aligned(row + r->at, 8));
            switch (r->code) {
    case 31:
    P31:
        store_pair(a + 60, colour);
        [[fallthrough]];
    case 30:
    P30:
        store_pair(a + 58, colour);
        [[fallthrough]];
    case 29:
    P29:
        store_pair(a + 56, colour);
        [[fallthrough]];
    case 28:
    P28:
        store_pair(a + 54, colour);
        [[fallthrough]];
    case 27:
    P27:
        store_pair(a + 52, colour);
        [[fallthrough]];
    case 26:
    P26:
        store_pair(a + 50, colour);
        [[fallthrough]];
    case 25:
    P25:
        store_pair(a + 48, colour);
        [[fallthrough]];
    case 24:
    P24:
        store_pair(a + 46, colour);
        [[fallthrough]];
    case 23:
    P23:
        store_pair(a + 44, colour);
        [[fallthrough]];
    case 22:
    P22:
        store_pair(a + 42, colour);
        [[fallthrough]];
    case 21:
    P21:
        store_pair(a + 40, colour);
        [[fallthrough]];
    case 20:
    P20:
        store_pair(a + 38, colour);
        [[fallthrough]];
    case 19:
    P19:
        store_pair(a + 36, colour);
        [[fallthrough]];
    case 18:
    P18:
        store_pair(a + 34, colour);
        [[fallthrough]];
    case 17:
    P17:
        store_pair(a + 32, colour);
        [[fallthrough]];
    case 16:
    P16:
        store_pair(a + 30, colour);
        [[fallthrough]];
    case 15:
    P15:
        store_pair(a + 28, colour);
        [[fallthrough]];
    case 14:
    P14:
        store_pair(a + 26, colour);
        [[fallthrough]];
    case 13:
    P13:
        store_pair(a + 24, colour);
        [[fallthrough]];
    case 12:
    P12:
        store_pair(a + 22, colour);
        [[fallthrough]];
    case 11:
    P11:
        store_pair(a + 20, colour);
        [[fallthrough]];
    case 10:
    P10:
        store_pair(a + 18, colour);
        [[fallthrough]];
    case 9:
    P9:
        store_pair(a + 16, colour);
        [[fallthrough]];
    case 8:
    P8:
        store_pair(a + 14, colour);
        [[fallthrough]];
    case 7:
    P7:
        store_pair(a + 12, colour);
        [[fallthrough]];
    case 6:
    P6:
        store_pair(a + 10, colour);
        [[fallthrough]];
    case 5:
    P5:
        store_pair(a + 8, colour);
        [[fallthrough]];
    case 4:
    P4:
        store_pair(a + 6, colour);
        [[fallthrough]];
    case 3:
    P3:
        store_pair(a + 4, colour);
        [[fallthrough]];
    case 2:
    P2:
        store_pair(a + 2, colour);
        [[fallthrough]];
    case 1:
    P1:
        store_pair(a + 0, colour);
    P0: // no run is empty, so no code is 0
        break;
    case 32: a[0] = colour; goto P0;
    case 64: a[-1] = colour; goto P0;
    case 96: a[-1] = colour, a[0] = colour; goto P0;
    case 33: a[2] = colour; goto P1;
    case 65: a[-1] = colour; goto P1;
    case 97: a[-1] = colour, a[2] = colour; goto P1;
    case 34: a[4] = colour; goto P2;
    case 66: a[-1] = colour; goto P2;
    case 98: a[-1] = colour, a[4] = colour; goto P2;
    case 35: a[6] = colour; goto P3;
    case 67: a[-1] = colour; goto P3;
    case 99: a[-1] = colour, a[6] = colour; goto P3;
    case 36: a[8] = colour; goto P4;
    case 68: a[-1] = colour; goto P4;
    case 100: a[-1] = colour, a[8] = colour; goto P4;
    case 37: a[10] = colour; goto P5;
    case 69: a[-1] = colour; goto P5;
    case 101: a[-1] = colour, a[10] = colour; goto P5;
    case 38: a[12] = colour; goto P6;
    case 70: a[-1] = colour; goto P6;
    case 102: a[-1] = colour, a[12] = colour; goto P6;
    case 39: a[14] = colour; goto P7;
    case 71: a[-1] = colour; goto P7;
    case 103: a[-1] = colour, a[14] = colour; goto P7;
    case 40: a[16] = colour; goto P8;
    case 72: a[-1] = colour; goto P8;
    case 104: a[-1] = colour, a[16] = colour; goto P8;
    case 41: a[18] = colour; goto P9;
    case 73: a[-1] = colour; goto P9;
    case 105: a[-1] = colour, a[18] = colour; goto P9;
    case 42: a[20] = colour; goto P10;
    case 74: a[-1] = colour; goto P10;
    case 106: a[-1] = colour, a[20] = colour; goto P10;
    case 43: a[22] = colour; goto P11;
    case 75: a[-1] = colour; goto P11;
    case 107: a[-1] = colour, a[22] = colour; goto P11;
    case 44: a[24] = colour; goto P12;
    case 76: a[-1] = colour; goto P12;
    case 108: a[-1] = colour, a[24] = colour; goto P12;
    case 45: a[26] = colour; goto P13;
    case 77: a[-1] = colour; goto P13;
    case 109: a[-1] = colour, a[26] = colour; goto P13;
    case 46: a[28] = colour; goto P14;
    case 78: a[-1] = colour; goto P14;
    case 110: a[-1] = colour, a[28] = colour; goto P14;
    case 47: a[30] = colour; goto P15;
    case 79: a[-1] = colour; goto P15;
    case 111: a[-1] = colour, a[30] = colour; goto P15;
    case 48: a[32] = colour; goto P16;
    case 80: a[-1] = colour; goto P16;
    case 112: a[-1] = colour, a[32] = colour; goto P16;
    case 49: a[34] = colour; goto P17;
    case 81: a[-1] = colour; goto P17;
    case 113: a[-1] = colour, a[34] = colour; goto P17;
    case 50: a[36] = colour; goto P18;
    case 82: a[-1] = colour; goto P18;
    case 114: a[-1] = colour, a[36] = colour; goto P18;
    case 51: a[38] = colour; goto P19;
    case 83: a[-1] = colour; goto P19;
    case 115: a[-1] = colour, a[38] = colour; goto P19;
    case 52: a[40] = colour; goto P20;
    case 84: a[-1] = colour; goto P20;
    case 116: a[-1] = colour, a[40] = colour; goto P20;
    case 53: a[42] = colour; goto P21;
    case 85: a[-1] = colour; goto P21;
    case 117: a[-1] = colour, a[42] = colour; goto P21;
    case 54: a[44] = colour; goto P22;
    case 86: a[-1] = colour; goto P22;
    case 118: a[-1] = colour, a[44] = colour; goto P22;
    case 55: a[46] = colour; goto P23;
    case 87: a[-1] = colour; goto P23;
    case 119: a[-1] = colour, a[46] = colour; goto P23;
    case 56: a[48] = colour; goto P24;
    case 88: a[-1] = colour; goto P24;
    case 120: a[-1] = colour, a[48] = colour; goto P24;
    case 57: a[50] = colour; goto P25;
    case 89: a[-1] = colour; goto P25;
    case 121: a[-1] = colour, a[50] = colour; goto P25;
    case 58: a[52] = colour; goto P26;
    case 90: a[-1] = colour; goto P26;
    case 122: a[-1] = colour, a[52] = colour; goto P26;
    case 59: a[54] = colour; goto P27;
    case 91: a[-1] = colour; goto P27;
    case 123: a[-1] = colour, a[54] = colour; goto P27;
    case 60: a[56] = colour; goto P28;
    case 92: a[-1] = colour; goto P28;
    case 124: a[-1] = colour, a[56] = colour; goto P28;
    case 61: a[58] = colour; goto P29;
    case 93: a[-1] = colour; goto P29;
    case 125: a[-1] = colour, a[58] = colour; goto P29;
    case 62: a[60] = colour; goto P30;
    case 94: a[-1] = colour; goto P30;
    case 126: a[-1] = colour, a[60] = colour; goto P30;
    case 63: a[62] = colour; goto P31;
    case 95: a[-1] = colour; goto P31;
    case 127: a[-1] = colour, a[62] = colour; goto P31;
    default: break; // every code of a short run has its case
            }
        }
    }
}

// A band of one colour over whole lines: one run.
[[gnu::noinline]] void store_whole_lines(uint32_t *row, ptrdiff_t n, uint32_t colour) { fill_run<64>(row, n, colour); }

// The same runs without a plan, for lines an odd number of pixels apart.
[[gnu::noinline]] void store_band_unplanned(uint32_t *row, ptrdiff_t stride, int lines, const Run *runs, int run_count) {
    for (int line = 0; line < lines; ++line, row += stride)
        for (const Run *r = runs; r != runs + run_count; ++r) fill_run(row + r->x0, r->n, r->colour);
}

RunStores run_stores[2 * CANVAS_LAYER_RECTS + 1]; // the plan of the band being stored

// The colour tables of the pairs of colour and ground blended lately. A
// screen blends a handful of colours over a ground or two (the game's whole
// palette of text and logo colours is seven), so each pair's tables are
// made once, at its first use, and kept: a miss replaces the tables used
// longest ago, and up to COLOUR_TABLES pairs in turn never make tables
// again. The last pair found is tried first (texts of one colour come in
// runs).
constexpr int COLOUR_TABLES = 32;
struct ColourTables {
    uint32_t colour, ground; // 0xRRGGBB, and the ground's whole word
    bool made;               // unmade tables hold nothing: zeros would pass for black's
    uint32_t used;           // when they were last asked for (colour_clock)
    CanvasColourTables t;
};
ColourTables colour_tables[COLOUR_TABLES];
ColourTables *last_colour_tables = &colour_tables[0];
uint32_t colour_clock = 0;
unsigned long colour_tables_made = 0;

} // namespace

const CanvasColourTables *canvas_colour_tables(uint32_t colour, uint32_t ground) {
    colour &= 0x00FFFFFFu;
    const uint32_t now = ++colour_clock;
    ColourTables *e = last_colour_tables;
    if (e->made && e->colour == colour && e->ground == ground) {
        e->used = now;
        return &e->t;
    }
    ColourTables *oldest = &colour_tables[0];
    for (ColourTables &c : colour_tables) {
        if (c.made && c.colour == colour && c.ground == ground) {
            c.used = now;
            last_colour_tables = &c;
            return &c.t;
        }
        // Unsigned differences: the clock may wrap, the age stays right.
        if (!c.made || (oldest->made && now - c.used > now - oldest->used)) oldest = &c;
    }
    e = oldest;
    for (uint32_t a = 0; a < 256; ++a) {
        e->t.term[a] = canvas_source_terms(colour, a);
        e->t.over[a] = canvas_blend_pixel(ground, e->t.term[a], 255u - a);
    }
    e->colour = colour;
    e->ground = ground;
    e->made = true;
    e->used = now;
    last_colour_tables = e;
    ++colour_tables_made;
    return &e->t;
}

unsigned long canvas_colour_tables_made() { return colour_tables_made; }

void canvas_forget_colour_tables() {
    for (ColourTables &c : colour_tables) c.made = false, c.used = 0;
    last_colour_tables = &colour_tables[0];
}

void gfx_clear_layered(Canvas *canvas, uint32_t colour, const CanvasRect *rects, int count) {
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
            store_whole_lines(row, static_cast<ptrdiff_t>(band_end - y) * stride, l.runs[0].colour);
        } else if (stride % 2 == 0) {
            plan_runs(l.runs, run_count, row, run_stores);
            store_band(row, stride, band_end - y, run_stores, run_count);
        } else {
            store_band_unplanned(row, stride, band_end - y, l.runs, run_count);
        }
        y = band_end;
    }
    canvas->whole_blocks = canvas_whole_block_shortcut;
    canvas->ground = colour;
}

void gfx_put_block(const Canvas *canvas, unsigned x, unsigned y, uint32_t colour) {
    if (!drawable(canvas) || x >= CANVAS_VIRTUAL_W || y >= CANVAS_VIRTUAL_H) return;
    const ptrdiff_t stride = canvas->stride;
    if (canvas->scale != 1.5) {
        canvas->pixels[static_cast<ptrdiff_t>(y) * stride + x] = colour;
        return;
    }
    uint32_t *p = canvas->pixels + static_cast<ptrdiff_t>((3 * y + 1) >> 1) * stride + ((3 * x + 1) >> 1);
    const ptrdiff_t right = 1 - static_cast<ptrdiff_t>(x & 1u);
    uint32_t *q = p + (1 - static_cast<ptrdiff_t>(y & 1u)) * stride;
    p[0] = colour;
    p[right] = colour;
    q[0] = colour;
    q[right] = colour;
}

void gfx_blend_block(const Canvas *canvas, unsigned x, unsigned y, uint32_t colour, unsigned alpha) {
    canvas_blend_block(canvas, x, y, colour, alpha);
}

void gfx_fill_rect(const Canvas *canvas, int x, int y, int w, int h, uint32_t colour) {
    Box b;
    if (!drawable(canvas) || !physical_box(canvas, x, y, w, h, &b)) return;
    fill_span(canvas, b.x0, b.x1, b.y0, b.y1, colour);
}

void gfx_clear(Canvas *canvas, uint32_t colour) {
    if (!drawable(canvas) || canvas->width < 1 || canvas->height < 1) return;
    // The whole page is one run when its lines are exactly its width; 128
    // pixels per loop turn.
    fill_span<64>(canvas, 0, canvas->width, 0, canvas->height, colour);
    // Every block is one value now, and the primitives keep it so.
    canvas->whole_blocks = canvas_whole_block_shortcut;
    canvas->ground = colour;
}

namespace {

// The rows j0..j1 and columns i0..i1 of a mask (all on the page) through a
// row blender, 32 columns at a time. STEP 1 and 2 with a cut up to 128 find
// the covered columns by whole words; STEP 0 is any other step or cut, byte
// by byte.
template <int STEP, typename Blender>
void blend_mask_rows(const Blender &blender, int x, int y, const CanvasMask &mask, int i0, int i1, int j0, int j1,
                     unsigned min) {
    const int step = STEP != 0 ? STEP : mask.step;
    const ptrdiff_t row_step = static_cast<ptrdiff_t>(step) * mask.row_bytes;
    const uint32_t m_times = min * 0x01010101u;
    const uint8_t *row = mask.bytes + j0 * row_step;
    if (STEP == 2 && i1 - i0 >= 32) {
        // Rows of 32 samples or more: every mask is of 32 samples, the last
        // one of a row ending at its end and shifted past the samples the
        // one before it had.
        for (int j = j0; j < j1; ++j, row += row_step) {
            const unsigned py = static_cast<unsigned>(y + j);
            int i = i0;
            for (; i + 32 < i1; i += 32) {
                const uint32_t bits = canvas_covered_mask_step2_32(row + 2 * i, m_times);
                if (bits != 0) blender.row(py, x + i, bits, row + 2 * i, 2);
            }
            const uint32_t bits = canvas_covered_mask_step2_32(row + 2 * (i1 - 32), m_times) >> (i + 32 - i1);
            if (bits != 0) blender.row(py, x + i, bits, row + 2 * i, 2);
        }
        return;
    }
    for (int j = j0; j < j1; ++j, row += row_step) {
        const unsigned py = static_cast<unsigned>(y + j);
        for (int i = i0; i < i1; i += 32) {
            const int n = i1 - i < 32 ? i1 - i : 32;
            const uint8_t *cov = row + i * step;
            uint32_t bits = 0;
            if (STEP == 1 && n >= 4) {
                bits = canvas_covered_mask<true>(cov, n, m_times);
            } else if (STEP == 2 && n >= 4) {
                bits = canvas_covered_mask_step2(cov, n, m_times);
            } else {
                for (int k = 0; k < n; ++k) bits |= static_cast<uint32_t>(cov[k * step] >= min) << k;
            }
            if (bits != 0) blender.row(py, x + i, bits, cov, step);
        }
    }
}

} // namespace

void gfx_blend_mask(const Canvas *canvas, int x, int y, const CanvasMask &mask, unsigned min_opacity,
                    uint32_t colour) {
    if (!drawable(canvas) || mask.bytes == nullptr || mask.w < 1 || mask.h < 1 || mask.step < 1 ||
        mask.row_bytes < 0)
        return;
    const unsigned min = min_opacity < 1 ? 1 : min_opacity;
    if (min > 255) return;
    // The part of the mask on the virtual page.
    const long long lx = x, ly = y;
    const int i0 = lx < 0 ? static_cast<int>(lx < -mask.w ? mask.w : -lx) : 0;
    const int j0 = ly < 0 ? static_cast<int>(ly < -mask.h ? mask.h : -ly) : 0;
    const int i1 = CANVAS_VIRTUAL_W - lx < mask.w ? static_cast<int>(CANVAS_VIRTUAL_W - lx < 0 ? 0 : CANVAS_VIRTUAL_W - lx) : mask.w;
    const int j1 = CANVAS_VIRTUAL_H - ly < mask.h ? static_cast<int>(CANVAS_VIRTUAL_H - ly < 0 ? 0 : CANVAS_VIRTUAL_H - ly) : mask.h;
    if (i0 >= i1 || j0 >= j1) return;
    canvas_blend_rows(canvas, colour, [&](const auto &blender) {
        if (mask.step == 1 && min <= 128)
            blend_mask_rows<1>(blender, x, y, mask, i0, i1, j0, j1, min);
        else if (mask.step == 2 && min <= 128)
            blend_mask_rows<2>(blender, x, y, mask, i0, i1, j0, j1, min);
        else
            blend_mask_rows<0>(blender, x, y, mask, i0, i1, j0, j1, min);
    });
}
