// Canvas primitives at both scales: blocks, clipping, blend arithmetic, clear.
#include <gtest/gtest.h>

#include <vector>

#include "src/display/canvas.h"
#include "src/display/canvas_internal.h"

namespace {

// Checks the canvas drawing calls pixel by pixel on an in-memory page, at one physical pixel per
// virtual pixel (720 lines) and at one and a half (1080). Each test builds a page full of a known
// paper value, draws in virtual coordinates, then reads physical pixels back and usually counts
// how many changed, so a stray write shows as well as a missing one. The last tests go through the
// mask blend and depend on colour tables that outlive any one page, so they drop those tables
// before they start.
constexpr uint32_t kPaper = 0x11223344u;

// The buffer is 1920 by 1080 with a 1920-word line at both scales. On the 720 panel the columns
// past 1280 and the lines past 720 are therefore real memory, where a write outside the panel can
// be seen.
struct Page {
    explicit Page(int panel)
        : mem(1920u * 1080u, kPaper),
          canvas{mem.data(), 1920, panel == 720 ? 1280 : 1920, panel, panel == 720 ? 1.0 : 1.5} {}
    uint32_t at(int x, int y) const { return mem[static_cast<size_t>(y) * 1920u + static_cast<size_t>(x)]; }
    // Physical pixels that differ from the paper.
    int changed() const {
        // Counts over the whole buffer, not just the panel. A pixel drawn in the paper's own value
        // is not counted, so tests must draw in another colour.
        int n = 0;
        for (uint32_t p : mem) n += p != kPaper;
        return n;
    }
    // Must stay declared before canvas, whose initialiser takes mem.data(). A copied Page would
    // have a canvas still pointing at the first one's pixels.
    std::vector<uint32_t> mem;
    Canvas canvas;
};

// A virtual coordinate v starts at 1.5 * v rounded up, so blocks alternate between two pixels and
// one: 1 gives 2, 2 gives 3, 3 gives 5. The coordinates 1280 and 720, one past the last, must map
// to the panel's full size because they serve as exclusive ends.
TEST(CanvasPhys, BlocksOfTwoAndOneAtOneAndAHalf) {
    Page page(1080);
    const int expected[] = {0, 2, 3, 5, 6, 8};
    for (int v = 0; v < 6; ++v) EXPECT_EQ(canvas_phys(&page.canvas, v), expected[v]) << v;
    EXPECT_EQ(canvas_phys(&page.canvas, 1280), 1920);
    EXPECT_EQ(canvas_phys(&page.canvas, 720), 1080);
}

TEST(CanvasPutBlock, CoversExactlyTheBlockOfTheVirtualPixel) {
    // Block sizes follow from neighbouring starts. Virtual (2, 3) spans columns 3 to 4 and row 5
    // only, as 3 starts at 5 and 4 starts at 6.
    const struct {
        unsigned x, y;
        int x0, y0, w, h;
    } cases[] = {{0, 0, 0, 0, 2, 2}, {1, 1, 2, 2, 1, 1}, {1279, 719, 1919, 1079, 1, 1}, {2, 3, 3, 5, 2, 1}};
    for (const auto &c : cases) {
        Page page(1080);
        gfx_put_block(&page.canvas, c.x, c.y, 0xFF00FF00u);
        EXPECT_EQ(page.changed(), c.w * c.h) << c.x << "," << c.y;
        for (int y = c.y0; y < c.y0 + c.h; ++y)
            for (int x = c.x0; x < c.x0 + c.w; ++x) EXPECT_EQ(page.at(x, y), 0xFF00FF00u);
    }
    Page small(720);
    gfx_put_block(&small.canvas, 1279, 719, 0x00ABCDEFu);
    EXPECT_EQ(small.at(1279, 719), 0x00ABCDEFu) << "the alpha byte is stored unchanged";
    EXPECT_EQ(small.changed(), 1);
}

TEST(CanvasPutBlock, OutsideTheVirtualAreaChangesNothing) {
    for (int panel : {720, 1080}) {
        Page page(panel);
        gfx_put_block(&page.canvas, 1280, 0, 0xFFFFFFFFu);
        gfx_put_block(&page.canvas, 0, 720, 0xFFFFFFFFu);
        // Negative coordinates arrive as very large unsigned values, so they must be dropped like
        // those past the right or bottom edge.
        gfx_put_block(&page.canvas, static_cast<unsigned>(-1), 5, 0xFFFFFFFFu);
        gfx_blend_block(&page.canvas, 1280, 0, 0xFFFFFF, 255);
        gfx_blend_block(&page.canvas, 3, static_cast<unsigned>(-3), 0xFFFFFF, 255);
        EXPECT_EQ(page.changed(), 0);
    }
}

// There is nothing to compare here: the test passes if every call returns, both for a canvas
// without pixels and for no canvas at all.
TEST(CanvasPrimitives, DoNothingWithoutAPage) {
    Canvas none{nullptr, 1920, 1280, 720, 1.0};
    gfx_put_block(&none, 1, 1, 0);
    gfx_blend_block(&none, 1, 1, 0, 255);
    gfx_fill_rect(&none, 0, 0, 10, 10, 0);
    gfx_clear(&none, 0);
    gfx_put_block(nullptr, 1, 1, 0);
    gfx_blend_block(nullptr, 1, 1, 0, 255);
    gfx_fill_rect(nullptr, 0, 0, 10, 10, 0);
    gfx_clear(nullptr, 0);
}

TEST(CanvasBlend, ArithmeticPerChannel) {
    const struct {
        uint32_t dst, src;
        unsigned alpha;
        uint32_t want;
    } cases[] = {
        {0xFF000000u, 0xFFFFFF, 255, 0xFFFFFFFFu},
        {0x00000000u, 0x123456, 1000, 0xFF123456u},          // alpha capped at 255
        {0xFF000000u, 0xFFFFFF, 128, 0xFF808080u},           // 128*255/255 = 128
        {0x7F102030u, 0x000000, 0, 0x7F102030u},             // alpha 0: untouched
        {0x00FFFFFFu, 0x000000, 1, 0xFFFEFEFEu},             // 254*255/255 = 254
        {0xFFFFFFFFu, 0xFFFFFF, 127, 0xFFFFFFFFu},           // 127 + 128
        {0x00808080u, 0x40C0FF, 200, 0xFF4DB1E3u},           // 50+27, 150+27, 200+27
        {0xFF646464u, 0x0A0A0A, 100, 0xFF3F3F3Fu},           // 3 + 60: floored apart, not 63.9
    };
    for (const auto &c : cases) {
        Page page(720);
        page.mem[0] = c.dst;
        // The colour's top byte is filled with junk to show that only its low 24 bits count;
        // opacity comes from the alpha argument alone.
        gfx_blend_block(&page.canvas, 0, 0, c.src | 0xAA000000u, c.alpha);
        EXPECT_EQ(page.at(0, 0), c.want) << std::hex << c.dst << " " << c.src << " " << std::dec << c.alpha;
    }
}

TEST(CanvasBlend, MatchesTheFormulaForEveryAlphaAndChannel) {
    // floor(a*s/255) + floor((255-a)*d/255) for a spread of values.
    Page page(720);
    // Alpha starts at 1 because 0 leaves the pixel as it was, top byte included, while the
    // expected value below has 0xFF there. The steps end at 253; 255 is covered by the table in
    // the test above.
    for (unsigned a = 1; a < 256; a += 3)
        for (unsigned s = 0; s < 256; s += 17)
            for (unsigned d = 0; d < 256; d += 15) {
                page.mem[0] = d | (d << 8) | (d << 16);
                gfx_blend_block(&page.canvas, 0, 0, s | (s << 8) | (s << 16), a);
                const unsigned want = a * s / 255 + (255 - a) * d / 255;
                // The two floored terms are at most a and 255 - a, so want fits in a byte and the
                // shifts cannot spill into the next channel. With a = 100, s = 17, d = 15 it is 6
                // + 9 = 15.
                ASSERT_EQ(page.at(0, 0), 0xFF000000u | want | (want << 8) | (want << 16)) << a << " " << s << " " << d;
            }
}

TEST(CanvasBlend, BlendsEveryPixelOfTheBlockAtOneAndAHalf) {
    Page page(1080);
    // Virtual 2 starts at physical 3 and virtual 3 at 5, so the block is columns and rows 3 to 4,
    // four pixels.
    gfx_blend_block(&page.canvas, 2, 2, 0xFFFFFF, 255);
    EXPECT_EQ(page.changed(), 4);
    EXPECT_EQ(page.at(3, 3), 0xFFFFFFFFu);
    EXPECT_EQ(page.at(4, 4), 0xFFFFFFFFu);
}

TEST(CanvasFillRect, ClipsToThePage) {
    struct Case {
        int x, y, w, h;
        int panel;
        int x0, y0, x1, y1; // expected physical span, [x0, x1) x [y0, y1); x0 == x1: nothing
    } cases[] = {
        {-10, 0, 20, 1, 720, 0, 0, 10, 1},
        {1270, 715, 50, 50, 720, 1270, 715, 1280, 720},
        {0, 0, 0, 5, 720, 0, 0, 0, 0},
        {0, 0, 5, -1, 720, 0, 0, 0, 0},
        {-100, -100, 50, 50, 720, 0, 0, 0, 0},
        {1, 1, 2, 2, 1080, 2, 2, 5, 5},
        {-10, 0, 20, 1, 1080, 0, 0, 15, 2},
        {1270, 700, 100, 100, 1080, 1905, 1050, 1920, 1080},
        {0, 0, 1280, 720, 1080, 0, 0, 1920, 1080},
        {2000000000, 0, 2000000000, 5, 720, 0, 0, 0, 0},
        {-2000000000, 0, 2100000000, 1, 1080, 0, 0, 1920, 2},
    };
    // The cases near two thousand million test the far edge: x + w of the first exceeds a 32-bit
    // int and must still draw nothing, while the second ends at 100000000 and is cut to the full
    // width.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h << " @" << c.panel);
        Page page(c.panel);
        gfx_fill_rect(&page.canvas, c.x, c.y, c.w, c.h, 0xFF0000FFu);
        EXPECT_EQ(page.changed(), (c.x1 - c.x0) * (c.y1 - c.y0));
        // An empty span has no corners to read; x1 - 1 would be -1. For the others, the pixel
        // count and two opposite corners together pin the rectangle.
        if (c.x1 > c.x0) {
            EXPECT_EQ(page.at(c.x0, c.y0), 0xFF0000FFu);
            EXPECT_EQ(page.at(c.x1 - 1, c.y1 - 1), 0xFF0000FFu);
        }
    }
}

TEST(CanvasFillRect, AdjacentRectanglesNeitherOverlapNorLeaveGaps) {
    Page page(1080);
    // The starts 0, 3, 6, 9 land on 0, 5, 9, 14, so widths alternate between 5 and 4. Each
    // rectangle has its own colour: an overlap shows as the later one's, a gap as paper.
    for (int x = 0; x < 30; x += 3) gfx_fill_rect(&page.canvas, x, 0, 3, 1, 0xFF000000u | static_cast<uint32_t>(x + 1));
    for (int px = 0; px < 45; ++px) {
        const int v = (px * 2) / 3; // virtual column of physical column px
        EXPECT_EQ(page.at(px, 0), 0xFF000000u | static_cast<uint32_t>(v / 3 * 3 + 1)) << px;
    }
}

TEST(CanvasClear, FillsTheVisiblePanelOnly) {
    Page small(720);
    gfx_clear(&small.canvas, 0xFF05070Eu);
    EXPECT_EQ(small.changed(), 1280 * 720);
    EXPECT_EQ(small.at(1279, 719), 0xFF05070Eu);
    EXPECT_EQ(small.at(1280, 0), kPaper) << "columns past 1280 of each line are not touched";
    EXPECT_EQ(small.at(0, 720), kPaper);

    Page big(1080);
    // Page's initialiser does not set this flag, and it must be off until a clear has given the
    // whole page one value.
    EXPECT_FALSE(big.canvas.whole_blocks);
    gfx_clear(&big.canvas, 0xFF05070Eu);
    EXPECT_EQ(big.changed(), 1920 * 1080);
    EXPECT_TRUE(big.canvas.whole_blocks) << "after a whole-page clear every block is one value";
}

} // namespace

// The colour tables behind every text and image blend (canvas_colour_tables).
namespace {

// Blends a uniform 4 by 4 mask at virtual (10, 10) on a fresh page and returns the block's first
// pixel, which is physical (15, 15) at one and a half.
uint32_t blend_through_mask(int panel, uint32_t paper, uint32_t colour, uint8_t coverage) {
    Page page(panel);
    for (uint32_t &p : page.mem) p = paper;
    const uint8_t bytes[4 * 4] = {coverage, coverage, coverage, coverage, coverage, coverage, coverage, coverage,
                                  coverage, coverage, coverage, coverage, coverage, coverage, coverage, coverage};
    gfx_blend_mask(&page.canvas, 10, 10, CanvasMask{bytes, 4, 4, 4, 1}, 1, colour);
    return page.at(panel == 720 ? 10 : 15, panel == 720 ? 10 : 15);
}

// A table that was never made holds zeros, which are black's source terms
// with an alpha byte of 0: taken for black's, it would make black text
// transparent. Black must blend opaque while no table exists yet, at both
// scales, as from the first frame after start-up.
TEST(CanvasSourceTables, BlackBlendsOpaqueBeforeAnyTableIsMade) {
    for (int panel : {720, 1080}) {
        canvas_forget_colour_tables();
        EXPECT_EQ(blend_through_mask(panel, 0xFFFFFFFFu, 0x000000u, 255), 0xFF000000u) << panel;
        // Forgets again because the blend just done may have made black's table. The half-covered
        // case then expects 0 + floor(127 * 128 / 255) = 63, or 0x3F.
        canvas_forget_colour_tables();
        EXPECT_EQ(blend_through_mask(panel, 0xFF808080u, 0x000000u, 128), 0xFF3F3F3Fu) << panel;
    }
}

// A screen with many colours in turn makes each colour's table once: the
// second round of twenty colours makes none, and every blend of it is still
// that colour's (a reused table of another colour would show).
TEST(CanvasSourceTables, ManyColoursInTurnAreEachMadeOnce) {
    canvas_forget_colour_tables();
    // Distinct multiples put through the same exclusive-or stay distinct, so these are twenty
    // different colours.
    auto colour_of = [](int k) { return static_cast<uint32_t>(0x010203 * (k + 1)) ^ 0x804020u; };
    // Only the growth of the count is tested, so tables made by earlier tests do not matter.
    const unsigned long before = canvas_colour_tables_made();
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 20; ++k) {
            const uint32_t c = colour_of(k);
            const uint32_t want = 0xFF000000u | (c & 0x00FFFFFFu);
            // Full coverage over opaque black must give the colour itself, so a table belonging to
            // another colour cannot pass.
            ASSERT_EQ(blend_through_mask(720, 0xFF000000u, c, 255), want) << "round " << round << " colour " << k;
        }
        // Still 20 after the second and third rounds, although each blend used a new Page: tables
        // are reused across canvases. Remaking them each round would give 40, then 60.
        EXPECT_EQ(canvas_colour_tables_made() - before, 20u) << "after round " << round;
    }
}

} // namespace
