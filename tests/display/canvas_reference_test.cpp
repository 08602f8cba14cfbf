// The canvas primitives against a reference written straight from their
// rules, in the plainest way (double-precision coordinates, one division per
// channel term, one pixel at a time), over every blend value and over
// rectangles at every position around the page edges, at both scales. The
// primitives are tuned for speed; this is what keeps them exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "src/display/canvas.h"
#include "src/display/canvas_internal.h"

namespace {

constexpr uint32_t kPaper = 0x5A3C1E0Fu;

struct Page {
    explicit Page(int panel)
        : mem(1920u * 1080u, kPaper),
          canvas{mem.data(), 1920, panel == 720 ? 1280 : 1920, panel, panel == 720 ? 1.0 : 1.5} {}
    std::vector<uint32_t> mem;
    Canvas canvas;
};

// phys(v) = v * scale + 0.5 in double precision, truncated toward zero.
long long ref_phys(const Canvas &c, long long v) {
    return static_cast<long long>(static_cast<double>(v) * c.scale + 0.5);
}

uint32_t ref_blend(uint32_t dst, uint32_t colour, unsigned alpha) {
    const uint32_t a = alpha > 255 ? 255 : alpha;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t s = (colour >> shift) & 0xFFu;
        const uint32_t d = (dst >> shift) & 0xFFu;
        out |= (a * s / 255 + (255 - a) * d / 255) << shift;
    }
    return out;
}

void ref_fill_rect(Page &p, int x, int y, int w, int h, uint32_t colour) {
    if (w < 1 || h < 1) return;
    const Canvas &c = p.canvas;
    const long long x0 = std::max(0LL, ref_phys(c, x));
    const long long x1 = std::min<long long>(c.width, ref_phys(c, static_cast<long long>(x) + w));
    const long long y0 = std::max(0LL, ref_phys(c, y));
    const long long y1 = std::min<long long>(c.height, ref_phys(c, static_cast<long long>(y) + h));
    for (long long py = y0; py < y1; ++py)
        for (long long px = x0; px < x1; ++px) p.mem[static_cast<size_t>(py * 1920 + px)] = colour;
}

// Every alpha, every source and destination value of each channel (the
// three channels carry different values, so that a channel mixed up with
// another shows), with alpha bytes that must not matter.
TEST(CanvasReference, BlendMatchesTheRuleForEveryValue) {
    Page page(720);
    for (unsigned alpha = 1; alpha <= 256; ++alpha) {
        for (uint32_t s = 0; s < 256; ++s) {
            const uint32_t colour = (s ^ 0x3Cu) << 24 | s << 16 | (255 - s) << 8 | (s * 7 & 0xFFu);
            uint32_t *row = page.mem.data() + static_cast<size_t>(s & 0xFFu) * 1920u;
            for (uint32_t d = 0; d < 256; ++d)
                row[d] = (d * 13 & 0xFFu) << 24 | (255 - d) << 16 | d << 8 | (d ^ 0x96u);
            for (unsigned x = 0; x < 256; ++x)
                gfx_blend_block(&page.canvas, x, s, colour, alpha == 256 ? 1000 : alpha);
            for (uint32_t d = 0; d < 256; ++d) {
                const uint32_t dst = (d * 13 & 0xFFu) << 24 | (255 - d) << 16 | d << 8 | (d ^ 0x96u);
                const uint32_t want = ref_blend(dst, colour, alpha == 256 ? 1000 : alpha);
                if (row[d] != want) {
                    ADD_FAILURE() << "alpha " << alpha << ", colour 0x" << std::hex << colour << " over 0x" << dst
                                  << ": 0x" << row[d] << ", expected 0x" << want;
                    return;
                }
            }
        }
    }
}

// A blended block at 1080: every physical pixel of the block, each with its
// own destination, and nothing around it (the neighbourhood is checked each
// time, the whole page once at the end).
TEST(CanvasReference, BlendCoversTheBlockAtOneAndAHalf) {
    Page page(1080);
    for (size_t k = 0; k < page.mem.size(); ++k) page.mem[k] = static_cast<uint32_t>(k * 2654435761u);
    const std::vector<uint32_t> before = page.mem;
    const Canvas &c = page.canvas;
    // Noise: a canvas that knows nothing of its page blends pixel by pixel.
    ASSERT_FALSE(c.whole_blocks);
    for (unsigned vy : {0u, 1u, 2u, 3u, 4u, 5u, 360u, 361u, 718u, 719u}) {
        for (unsigned vx : {0u, 1u, 2u, 3u, 638u, 639u, 1278u, 1279u}) {
            for (unsigned alpha : {1u, 77u, 254u, 255u, 300u}) {
                gfx_blend_block(&page.canvas, vx, vy, 0x00C08040u, alpha);
                const long long x0 = ref_phys(c, vx), x1 = ref_phys(c, vx + 1);
                const long long y0 = ref_phys(c, vy), y1 = ref_phys(c, vy + 1);
                for (long long py = std::max(0LL, y0 - 3); py < std::min(1080LL, y1 + 3); ++py) {
                    for (long long px = std::max(0LL, x0 - 3); px < std::min(1920LL, x1 + 3); ++px) {
                        const size_t at = static_cast<size_t>(py * 1920 + px);
                        const bool inside = px >= x0 && px < x1 && py >= y0 && py < y1;
                        const uint32_t want = inside ? ref_blend(before[at], 0x00C08040u, alpha) : before[at];
                        ASSERT_EQ(page.mem[at], want) << "block (" << vx << ", " << vy << ") alpha " << alpha
                                                      << ", pixel (" << px << ", " << py << ")";
                        page.mem[at] = before[at];
                    }
                }
            }
        }
    }
    EXPECT_TRUE(page.mem == before) << "a blend touched a pixel outside its block";
}

// Rectangles of many sizes at every position across the left and top edges,
// the middle and the right and bottom edges, drawn over each other so that
// a pixel too many or too few anywhere shows in the end.
TEST(CanvasReference, FillRectMatchesTheRuleAtEveryPosition) {
    for (int panel : {720, 1080}) {
        SCOPED_TRACE(panel);
        Page got(panel), want(panel);
        const int sizes[] = {-1, 0, 1, 2, 3, 5, 8, 9, 16, 17, 31, 92, 1000, 1300};
        uint32_t colour = 0xFF000001u;
        const int starts[] = {-1400, -40, -17, -9, -3, -2, -1, 0, 1, 2, 3, 7, 10, 11, 300, 301, 701, 702,
                              703, 715, 716, 717, 718, 719, 720, 721, 1262, 1263, 1270, 1271, 1276, 1277,
                              1278, 1279, 1280, 1281, 2147483000};
        for (int x : starts) {
            for (int w : sizes) {
                const int y = static_cast<int>(static_cast<long long>(x) * 7 % 740) - 10; // no int overflow
                const int h = sizes[(static_cast<unsigned>(x) + static_cast<unsigned>(w)) % 14];
                colour = colour * 1664525u + 1013904223u;
                gfx_fill_rect(&got.canvas, x, y, w, h, colour);
                ref_fill_rect(want, x, y, w, h, colour);
                gfx_fill_rect(&got.canvas, y, x, h, w, colour ^ 0x00FFFFFFu);
                ref_fill_rect(want, y, x, h, w, colour ^ 0x00FFFFFFu);
            }
        }
        for (size_t k = 0; k < got.mem.size(); ++k)
            ASSERT_EQ(got.mem[k], want.mem[k]) << "pixel (" << k % 1920 << ", " << k / 1920 << ")";
    }
}

// Single blocks everywhere along the edges of the virtual area, and a clear
// that leaves the columns past a 1280-wide panel alone.
TEST(CanvasReference, PutBlockAndClearMatchTheRule) {
    for (int panel : {720, 1080}) {
        SCOPED_TRACE(panel);
        Page got(panel), want(panel);
        gfx_clear(&got.canvas, 0xFF05070Eu);
        for (int y = 0; y < panel; ++y)
            for (int x = 0; x < got.canvas.width; ++x) want.mem[static_cast<size_t>(y) * 1920u + static_cast<size_t>(x)] = 0xFF05070Eu;
        uint32_t colour = 7;
        for (unsigned y = 0; y < 720; y += (y < 5 || y > 714 ? 1 : 37)) {
            for (unsigned x = 0; x < 1282; ++x) {
                colour = colour * 22695477u + 1u;
                gfx_put_block(&got.canvas, x, y, colour);
                if (x < 1280) ref_fill_rect(want, static_cast<int>(x), static_cast<int>(y), 1, 1, colour);
            }
        }
        for (size_t k = 0; k < got.mem.size(); ++k)
            ASSERT_EQ(got.mem[k], want.mem[k]) << "pixel (" << k % 1920 << ", " << k / 1920 << ")";
    }
}

// The layered clear against a plain clear followed by the rectangles one by
// one: random rectangles of every size, overlapping in every way, off every
// edge and empty, a few or many of them, and more than it takes (drawn the
// plain way); the same picture at both scales, and the page known whole
// afterwards.
TEST(CanvasReference, LayeredClearIsTheClearAndTheFillsInTurn) {
    uint32_t seed = 20261218u;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    static CanvasRect rects[CANVAS_LAYER_RECTS + 5];
    for (int panel : {720, 1080}) {
        for (int count : {0, 1, 2, 7, 60, 400, CANVAS_LAYER_RECTS, CANVAS_LAYER_RECTS + 5}) {
            SCOPED_TRACE(::testing::Message() << panel << " with " << count << " rectangles");
            Page got(panel), want(panel);
            for (int k = 0; k < count; ++k) {
                const int big = next() % 8 == 0;
                rects[k] = {static_cast<int>(next() % 1400) - 60, static_cast<int>(next() % 800) - 40,
                            static_cast<int>(next() % (big ? 900 : 40)) - 1, static_cast<int>(next() % (big ? 500 : 30)) - 1,
                            next()};
            }
            gfx_clear_layered(&got.canvas, 0xFF05070Eu, rects, count);
            EXPECT_TRUE(got.canvas.whole_blocks);
            gfx_clear(&want.canvas, 0xFF05070Eu);
            for (int k = 0; k < count; ++k)
                ref_fill_rect(want, rects[k].x, rects[k].y, rects[k].w, rects[k].h, rects[k].colour);
            for (size_t k = 0; k < got.mem.size(); ++k)
                ASSERT_EQ(got.mem[k], want.mem[k]) << "pixel (" << k % 1920 << ", " << k / 1920 << ")";
        }
    }
}

// The same on pages that start at any word and whose lines are an odd number
// of pixels apart: each run's pairs and lone pixels are planned from where
// its first line falls on 8-byte boundaries. Nothing before the page or
// between a line's end and the next line is touched.
TEST(CanvasReference, LayeredClearOnPagesAtEveryAlignment) {
    uint32_t seed = 7u;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    static CanvasRect rects[300];
    for (int k = 0; k < 300; ++k)
        rects[k] = {static_cast<int>(next() % 1300) - 10, static_cast<int>(next() % 740) - 10,
                    static_cast<int>(next() % 70) + 1, static_cast<int>(next() % 20) + 1, next() | 1u};
    const struct {
        int panel, offset, stride;
    } cases[] = {{720, 0, 1920}, {720, 1, 1920}, {720, 1, 1281}, {1080, 1, 1920}, {1080, 0, 1921}, {1080, 1, 1923}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.panel << " at word " << c.offset << ", stride " << c.stride);
        const int width = c.panel == 720 ? 1280 : 1920;
        const size_t words = static_cast<size_t>(c.offset) + static_cast<size_t>(c.stride) * static_cast<size_t>(c.panel) + 8;
        std::vector<uint32_t> got(words, kPaper), want(words, kPaper);
        Canvas cg{got.data() + c.offset, c.stride, width, c.panel, c.panel == 720 ? 1.0 : 1.5};
        gfx_clear_layered(&cg, 0xFF05070Eu, rects, 300);
        // The reference: every pixel of the page the background, then each
        // rectangle in turn, by the plain rule.
        for (int y = 0; y < c.panel; ++y)
            for (int x = 0; x < width; ++x)
                want[static_cast<size_t>(c.offset + y * c.stride + x)] = 0xFF05070Eu;
        for (const CanvasRect &r : rects) {
            const long long x0 = std::max(0LL, ref_phys(cg, r.x)), x1 = std::min<long long>(width, ref_phys(cg, r.x + r.w));
            const long long y0 = std::max(0LL, ref_phys(cg, r.y)), y1 = std::min<long long>(c.panel, ref_phys(cg, r.y + r.h));
            for (long long y = y0; y < y1; ++y)
                for (long long x = x0; x < x1; ++x) want[static_cast<size_t>(c.offset + y * c.stride + x)] = r.colour;
        }
        for (size_t k = 0; k < words; ++k) ASSERT_EQ(got[k], want[k]) << "word " << k;
    }
}

// gfx_blend_mask against one gfx_blend_block per pixel at or above the cut:
// every step, a cut for the word tests and one above them, masks running
// off each edge of the page, half-size rows of 32 samples and more (whose
// last mask ends at the row's end) and of fewer (a multiple of four or not),
// at both scales, on a page known whole and on one of noise.
TEST(CanvasReference, BlendMaskIsOneBlendPerPixelAtOrAboveTheCut) {
    std::vector<uint8_t> bytes(120 * 90);
    uint32_t seed = 99u;
    for (uint8_t &b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = (seed >> 24) % 3 == 0 ? 0 : static_cast<uint8_t>(seed >> 16);
    }
    const struct {
        int x, y, w, h, step;
        unsigned cut;
    } cases[] = {{100, 50, 120, 90, 1, 25}, {100, 50, 60, 45, 2, 25}, {-37, -11, 120, 90, 1, 1},
                 {1250, 700, 120, 90, 1, 200}, {1201, -20, 59, 44, 2, 128}, {3, 690, 41, 40, 2, 129},
                 {-5, 100, 60, 30, 2, 1},     {700, 400, 32, 10, 2, 25},   {500, 300, 23, 20, 2, 60},
                 {-9, 300, 29, 20, 2, 60},    {900, 200, 4, 9, 2, 25}};
    for (int panel : {720, 1080})
        for (bool known : {false, true})
            for (const auto &c : cases) {
                SCOPED_TRACE(::testing::Message() << panel << (known ? " known page" : " noise") << ", mask at "
                                                  << c.x << "," << c.y << " step " << c.step << " cut " << c.cut);
                Page got(panel), want(panel);
                for (size_t k = 0; k < got.mem.size(); ++k) got.mem[k] = want.mem[k] = static_cast<uint32_t>(k * 2654435761u);
                if (known) {
                    gfx_clear(&got.canvas, 0xFF203040u);
                    gfx_clear(&want.canvas, 0xFF203040u);
                }
                gfx_blend_mask(&got.canvas, c.x, c.y, CanvasMask{bytes.data(), 120, c.w, c.h, c.step}, c.cut, 0x80C0FFu);
                for (int j = 0; j < c.h; ++j)
                    for (int i = 0; i < c.w; ++i) {
                        const unsigned a = bytes[static_cast<size_t>(j * c.step * 120 + i * c.step)];
                        if (a >= c.cut)
                            gfx_blend_block(&want.canvas, static_cast<unsigned>(c.x + i), static_cast<unsigned>(c.y + j),
                                            0x80C0FFu, a);
                    }
                for (size_t k = 0; k < got.mem.size(); ++k)
                    ASSERT_EQ(got.mem[k], want.mem[k]) << "pixel (" << k % 1920 << ", " << k / 1920 << ")";
            }
}

} // namespace
