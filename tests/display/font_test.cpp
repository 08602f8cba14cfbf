// The built-in font: the record and the embedded glyph table, text widths,
// what font_draw_text blends where, clipping at every page edge, bytes that
// only advance, and the physical size of a cell on the 1080p panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "src/display/canvas.h"
#include "src/display/canvas_internal.h"
#include "src/display/font.h"

namespace {

constexpr uint32_t kBackground = 0x00345678u; // alpha 0: any blended pixel shows
constexpr int kWidths[4] = {7, 13, 19, 26};
constexpr int kHeights[4] = {12, 22, 31, 42};
// Capitals from row 1; baseline; lowest descender row.
constexpr int kBaselines[4] = {9, 16, 23, 31};
constexpr int kDescenders[4] = {10, 20, 29, 39};

struct FontPage {
    explicit FontPage(int panel = 720)
        : mem(1920u * 1080u, kBackground),
          canvas{mem.data(), 1920, panel == 720 ? 1280 : 1920, panel, panel == 720 ? 1.0 : 1.5} {
        font_init(&font);
    }
    uint32_t at(int x, int y) const { return mem[static_cast<size_t>(y) * 1920u + static_cast<size_t>(x)]; }
    std::vector<uint32_t> mem;
    Canvas canvas;
    Font font;
};

const uint8_t *glyph(const Font &font, int size, unsigned char ch) {
    return font.glyphs + ((size - 1) * 95 + (ch - 0x20)) * 1092;
}

// The text as the font's rules state it: every byte advances one cell, every
// non-zero coverage byte of a printable glyph is one blend, and the canvas
// drops whatever falls off the page.
void reference_draw(const Canvas *canvas, const Font &font, const std::string &text, int x, int y, int size,
                    uint32_t colour) {
    const int s = size < 1 ? 1 : size > 4 ? 4 : size;
    const int w = kWidths[s - 1], h = kHeights[s - 1];
    for (unsigned char ch : text) {
        if (ch >= 0x20 && ch <= 0x7E) {
            const uint8_t *g = glyph(font, s, ch);
            for (int r = 0; r < h; ++r)
                for (int j = 0; j < w; ++j)
                    if (g[r * w + j] != 0)
                        gfx_blend_block(canvas, static_cast<unsigned>(x + j), static_cast<unsigned>(y + r), colour,
                                        g[r * w + j]);
        }
        x += w;
    }
}

// First and last row with ink in a glyph's cell, -1 when empty.
std::pair<int, int> ink_rows(const Font &font, int size, char ch) {
    const int w = kWidths[size - 1], h = kHeights[size - 1];
    const uint8_t *g = glyph(font, size, static_cast<unsigned char>(ch));
    int first = -1, last = -1;
    for (int r = 0; r < h; ++r)
        for (int j = 0; j < w; ++j)
            if (g[r * w + j] != 0) {
                if (first < 0) first = r;
                last = r;
            }
    return {first, last};
}

TEST(FontInit, FillsTheRecordWithTheEmbeddedTable) {
    Font font{};
    font_init(&font);
    ASSERT_NE(font.glyphs, nullptr);
    ASSERT_NE(font.cell_widths, nullptr);
    ASSERT_NE(font.cell_heights, nullptr);
    EXPECT_EQ(font.glyph_count, 95);
    EXPECT_EQ(font.glyph_bytes, 1092);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(font.cell_widths[s], kWidths[s]) << "size " << s + 1;
        EXPECT_EQ(font.cell_heights[s], kHeights[s]) << "size " << s + 1;
    }
    EXPECT_EQ(font.glyphs, brikfall_font_glyphs);
    EXPECT_EQ(brikfall_font_glyphs_end - brikfall_font_glyphs, 414960);
}

TEST(FontTable, EveryGlyphButSpaceHasInkInsideItsCellOnly) {
    Font font{};
    font_init(&font);
    for (int size = 1; size <= 4; ++size) {
        const int cell = kWidths[size - 1] * kHeights[size - 1];
        for (int ch = 0x20; ch <= 0x7E; ++ch) {
            const uint8_t *g = glyph(font, size, static_cast<unsigned char>(ch));
            int ink = 0;
            for (int k = 0; k < cell; ++k) ink += g[k] != 0;
            if (ch == ' ') {
                EXPECT_EQ(ink, 0) << "size " << size;
            } else {
                EXPECT_GT(ink, 0) << "size " << size << " glyph " << static_cast<char>(ch);
            }
            int tail = 0;
            for (int k = cell; k < 1092; ++k) tail += g[k] != 0;
            EXPECT_EQ(tail, 0) << "size " << size << " glyph " << static_cast<char>(ch) << ": bytes past the cell";
        }
    }
}

TEST(FontTable, CapitalsBaselineAndDescendersOnTheirRows) {
    Font font{};
    font_init(&font);
    for (int size = 1; size <= 4; ++size) {
        for (char ch : std::string("EHT")) {
            EXPECT_EQ(ink_rows(font, size, ch).first, 1) << "size " << size << " " << ch;
            EXPECT_EQ(ink_rows(font, size, ch).second, kBaselines[size - 1] - 1) << "size " << size << " " << ch;
        }
        EXPECT_EQ(ink_rows(font, size, 'x').second, kBaselines[size - 1] - 1) << "size " << size;
        EXPECT_EQ(ink_rows(font, size, 'p').second, kDescenders[size - 1]) << "size " << size;
    }
}

TEST(FontTextWidth, CountsBytesTimesTheCellOfTheClampedSize) {
    Font font{};
    font_init(&font);
    const struct {
        const char *text;
        int size;
        int width;
    } cases[] = {
        {"PAUSED", 3, 114}, {"PAUSED", 0, 42}, {"PAUSED", -2, 42}, {"PAUSED", 7, 156}, {"PAUSED", 1, 42},
        {"PAUSED", 2, 78},  {"PAUSED", 4, 156}, {"", 3, 0},        {"\x7f\xc3\xa9", 2, 39}, {"\t\n", 1, 14},
    };
    for (const auto &c : cases) EXPECT_EQ(font_text_width(&font, c.text, c.size), c.width) << c.text << " " << c.size;

    EXPECT_EQ(font_text_width(nullptr, "PAUSED", 3), 0);
    Font no_widths = font;
    no_widths.cell_widths = nullptr;
    EXPECT_EQ(font_text_width(&no_widths, "PAUSED", 3), 0);
}

TEST(FontDrawText, BytesOutsideTheTableAdvanceWithoutDrawing) {
    // 0x7F, a UTF-8 "é" (two bytes) and a control byte each take one cell.
    FontPage page, expected;
    font_draw_text(&page.canvas, &page.font, "A\x7f\xc3\xa9\x01" "B", 100, 200, 2, 0xFFFFFF);
    font_draw_text(&expected.canvas, &expected.font, "A", 100, 200, 2, 0xFFFFFF);
    font_draw_text(&expected.canvas, &expected.font, "B", 100 + 5 * 13, 200, 2, 0xFFFFFF);
    EXPECT_TRUE(page.mem == expected.mem);
}

// The printable range at every size, both panels, both ways of drawing a
// text: a byte from 0x20 to 0x7E draws its glyph, any other byte draws
// nothing and still takes its cell. The table here is solid in every slot
// and sits between two solid margins, so a byte let through at either end
// of the range shows, wherever its slot would be read from (a neighbouring
// glyph, the next size, or past either end of the table: the margins hold
// the slot of every byte, 0x01 at size 1 to 0xFF at size 4).
TEST(FontDrawText, PrintableRangeEdgesAtEverySize) {
    const size_t table = 4 * 95 * 1092, before = 32 * 1092, after = 130 * 1092;
    std::vector<uint8_t> solid(before + table + after, 255);
    const struct {
        unsigned char ch;
        bool drawn;
    } cases[] = {
        {0x01, false}, {0x1F, false}, {0x20, true}, {0x21, true},  {0x7D, true},
        {0x7E, true},  {0x7F, false}, {0x80, false}, {0xFE, false}, {0xFF, false},
    };
    for (int panel : {720, 1080}) {
        for (int size = 1; size <= 4; ++size) {
            for (const auto &c : cases) {
                for (bool around : {false, true}) {
                    FontPage page(panel), expected(panel);
                    Font font = page.font;
                    font.glyphs = solid.data() + before;
                    // The byte between two printable ones: its own cell and
                    // the advance past it both show.
                    const char text[] = {'[', static_cast<char>(c.ch), ']', '\0'};
                    if (around)
                        font_draw_text_around(&page.canvas, &font, text, 200, 300, size, 0x40C0FF,
                                              FontHole{0, 0, 0, 0});
                    else
                        font_draw_text(&page.canvas, &font, text, 200, 300, size, 0x40C0FF);
                    const int w = kWidths[size - 1], h = kHeights[size - 1];
                    for (int k = 0; k < 3; ++k)
                        if (k != 1 || c.drawn) gfx_fill_rect(&expected.canvas, 200 + k * w, 300, w, h, 0xFF40C0FFu);
                    EXPECT_TRUE(page.mem == expected.mem)
                        << "byte 0x" << std::hex << int(c.ch) << std::dec << " at size " << size << " on " << panel
                        << (around ? " (around an empty hole)" : "");
                }
            }
        }
    }
}

TEST(FontDrawText, CoveredPixelsOpaqueAndEmptyOnesUntouched) {
    FontPage page;
    const int x = 300, y = 100, size = 3;
    const std::string text = "Hg@";
    font_draw_text(&page.canvas, &page.font, text.c_str(), x, y, size, 0x00FF00);
    int covered = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        const uint8_t *g = glyph(page.font, size, static_cast<unsigned char>(text[k]));
        for (int r = 0; r < 31; ++r) {
            for (int j = 0; j < 19; ++j) {
                const uint32_t p = page.at(x + static_cast<int>(k) * 19 + j, y + r);
                const uint8_t c = g[r * 19 + j];
                if (c == 0) {
                    ASSERT_EQ(p, kBackground) << text[k] << " row " << r << " column " << j;
                    continue;
                }
                ++covered;
                ASSERT_EQ(p >> 24, 0xFFu) << text[k] << " row " << r << " column " << j;
                // Full coverage is the colour itself.
                if (c == 255) {
                    ASSERT_EQ(p, 0xFF00FF00u);
                }
            }
        }
    }
    EXPECT_GT(covered, 0);
    // Nothing outside the three cells.
    int changed = 0;
    for (uint32_t p : page.mem) changed += p != kBackground;
    EXPECT_EQ(changed, covered);
}

TEST(FontDrawText, ClipsAtEveryEdgeOfThePage) {
    const struct {
        int x, y, size;
        const char *text;
    } cases[] = {
        {1270, 100, 2, "WWW"},   // right edge: only columns left of 1280, no wrap
        {-5, -3, 3, "Mg"},       // left and top edges
        {1275, 710, 4, "#"},     // bottom-right corner
        {-30, 300, 1, "abcdefgh"}, // the first cells wholly off the left
        {600, 715, 2, "jpq"},    // descenders below the bottom
        {-100000, 0, 2, "off"},  // entirely off the page
        {0, -42, 4, "above"},    // entirely above
    };
    for (int panel : {720, 1080}) {
        for (const auto &c : cases) {
            FontPage page(panel), expected(panel);
            font_draw_text(&page.canvas, &page.font, c.text, c.x, c.y, c.size, 0xFFB347);
            reference_draw(&expected.canvas, expected.font, c.text, c.x, c.y, c.size, 0xFFB347);
            EXPECT_TRUE(page.mem == expected.mem) << c.text << " at " << c.x << "," << c.y << " on " << panel;
        }
    }

    // At x = 1270, size 2, the first cell shows its columns 0..9 only, and
    // not one pixel lands beyond column 1279 of any line.
    FontPage page;
    font_draw_text(&page.canvas, &page.font, "WWW", 1270, 100, 2, 0xFFFFFF);
    const uint8_t *w = glyph(page.font, 2, 'W');
    for (int r = 0; r < 22; ++r)
        for (int j = 0; j < 10; ++j)
            EXPECT_EQ(page.at(1270 + j, 100 + r) != kBackground, w[r * 13 + j] != 0) << r << "," << j;
    for (int y = 0; y < 1080; ++y)
        for (int x = 1280; x < 1920; ++x) ASSERT_EQ(page.at(x, y), kBackground) << x << "," << y;
}

// A text around a hole: the pixels inside it untouched, every other one as
// font_draw_text draws it; holes across a cell, over whole cells, at the
// text's ends, past the page edge, and empty.
TEST(FontDrawText, AroundAHoleLeavesItsPixelsAlone) {
    const FontHole holes[] = {{305, 104, 318, 120}, {290, 90, 400, 200}, {0, 0, 302, 720},  {330, 0, 1280, 111},
                              {1275, 0, 1300, 720}, {500, 500, 500, 600}, {300, 100, 300, 100}};
    for (int panel : {720, 1080}) {
        for (const FontHole &hole : holes) {
            FontPage around(panel), whole(panel);
            // On a cleared page too, where the canvas blends blocks whole.
            for (FontPage *p : {&around, &whole}) gfx_clear(&p->canvas, 0xFF102030u);
            font_draw_text_around(&around.canvas, &around.font, "Hole W", 300, 100, 3, 0xFFE81F, hole);
            font_draw_text(&whole.canvas, &whole.font, "Hole W", 300, 100, 3, 0xFFE81F);
            int differ = 0;
            for (int vy = 0; vy < 720; ++vy)
                for (int vx = 0; vx < 1280; ++vx) {
                    const bool inside = vx >= hole.x0 && vx < hole.x1 && vy >= hole.y0 && vy < hole.y1;
                    const int px = panel == 720 ? vx : (3 * vx + 1) / 2, py = panel == 720 ? vy : (3 * vy + 1) / 2;
                    const uint32_t want = inside ? 0xFF102030u : whole.at(px, py);
                    differ += around.at(px, py) != want;
                }
            EXPECT_EQ(differ, 0) << "hole " << hole.x0 << "," << hole.y0 << " - " << hole.x1 << "," << hole.y1
                                 << " on " << panel;
        }
    }
}

TEST(FontDrawText, SizesOutsideOneToFourAreClamped) {
    for (const auto &[given, used] : {std::pair{0, 1}, {-2, 1}, {5, 4}, {7, 4}}) {
        FontPage page, expected;
        font_draw_text(&page.canvas, &page.font, "Size", 40, 40, given, 0xFFFFFF);
        font_draw_text(&expected.canvas, &expected.font, "Size", 40, 40, used, 0xFFFFFF);
        EXPECT_TRUE(page.mem == expected.mem) << given;
    }
}

TEST(FontDrawText, MissingPiecesDrawNothing) {
    FontPage page;
    const std::vector<uint32_t> before = page.mem;
    Font no_glyphs = page.font, no_widths = page.font, no_heights = page.font;
    no_glyphs.glyphs = nullptr;
    no_widths.cell_widths = nullptr;
    no_heights.cell_heights = nullptr;
    Canvas no_pixels = page.canvas;
    no_pixels.pixels = nullptr;

    font_draw_text(nullptr, &page.font, "A", 10, 10, 2, 0xFFFFFF);
    font_draw_text(&page.canvas, nullptr, "A", 10, 10, 2, 0xFFFFFF);
    font_draw_text(&page.canvas, &page.font, nullptr, 10, 10, 2, 0xFFFFFF);
    font_draw_text(&page.canvas, &page.font, "", 10, 10, 2, 0xFFFFFF);
    font_draw_text(&page.canvas, &no_glyphs, "A", 10, 10, 2, 0xFFFFFF);
    font_draw_text(&page.canvas, &no_widths, "A", 10, 10, 2, 0xFFFFFF);
    font_draw_text(&page.canvas, &no_heights, "A", 10, 10, 2, 0xFFFFFF);
    font_draw_text(&no_pixels, &page.font, "A", 10, 10, 2, 0xFFFFFF);
    EXPECT_TRUE(page.mem == before);
}

TEST(FontDrawText, SizeFourCellCovers39By63PhysicalPixelsAt1080p) {
    // A table in which every cell is fully covered shows the cell itself.
    std::vector<uint8_t> solid(4 * 95 * 1092, 255);
    FontPage page(1080);
    Font font = page.font;
    font.glyphs = solid.data();
    for (const auto &[x, y] : {std::pair{0, 0}, {1, 1}, {101, 57}}) {
        std::fill(page.mem.begin(), page.mem.end(), kBackground);
        font_draw_text(&page.canvas, &font, "A", x, y, 4, 0xFFFFFF);
        int min_x = 1920, max_x = -1, min_y = 1080, max_y = -1, n = 0;
        for (int py = 0; py < 1080; ++py)
            for (int px = 0; px < 1920; ++px)
                if (page.at(px, py) != kBackground) {
                    ++n;
                    min_x = std::min(min_x, px);
                    max_x = std::max(max_x, px);
                    min_y = std::min(min_y, py);
                    max_y = std::max(max_y, py);
                }
        EXPECT_EQ(max_x - min_x + 1, 39) << x << "," << y;
        EXPECT_EQ(max_y - min_y + 1, 63) << x << "," << y;
        EXPECT_EQ(n, 39 * 63) << x << "," << y;
        EXPECT_EQ(min_x, canvas_phys(&page.canvas, x));
        EXPECT_EQ(min_y, canvas_phys(&page.canvas, y));
    }
}

} // namespace
