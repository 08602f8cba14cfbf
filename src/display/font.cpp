// The built-in bitmap font: four sizes of an anti-aliased monospaced face,
// characters 0x20..0x7E, drawn by blending each covered pixel of a glyph cell
// into the canvas with its coverage as opacity.
//
// Text is placed in virtual 1280x720 pixels and every character advances by
// one cell width. Glyph coverage comes straight from the constant table; the
// only per-pixel work is one gfx_blend_block call where the coverage is not 0
// (its body inline, canvas_blend.h), made line by line across the whole text.
#include "src/display/font.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "assets/assets.h"
#include "src/display/canvas_blend.h"

namespace {

constexpr uint8_t FONT_CELL_WIDTHS[FONT_SIZES] = {7, 13, 19, 26};
constexpr uint8_t FONT_CELL_HEIGHTS[FONT_SIZES] = {12, 22, 31, 42};
constexpr int FONT_FIRST_CHAR = 0x20;

// Sizes below 1 count as 1, above 4 as 4; returns the table index 0..3.
inline int size_index(int size) {
    if (size < 1) return 0;
    if (size > FONT_SIZES) return FONT_SIZES - 1;
    return size - 1;
}

// What font_draw_text blends: the rows r0..r1 of the cells of a text.
struct TextRows {
    const unsigned char *text;
    const uint8_t *size_base; // first glyph slot of the size
    int glyph_bytes;
    unsigned last;            // first byte past the glyph range
    int x, y, w, r0, r1;
    uint32_t colour;
    FontHole hole; // empty (x0 == x1) for a whole text
};

// Bit j set for each coverage byte j of row[0..n) that is not 0, n <= 32:
// four bytes per step without a branch (bit 7 of each byte of t is set when
// the byte is not 0; the multiplication gathers those four bits).
inline uint32_t covered_mask(const uint8_t *row, int n) {
    uint32_t mask = 0;
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        uint32_t v;
        std::memcpy(&v, row + j, sizeof v);
        uint32_t t = ((v & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | v;
        t = (t >> 7) & 0x01010101u;
        mask |= ((t * 0x00204081u) >> 21 & 0xFu) << j;
    }
    for (; j < n; ++j) mask |= static_cast<uint32_t>(row[j] != 0) << j;
    return mask;
}

// Scan lines of the whole text, top to bottom: the cells of a text never
// overlap, so the order of the calls changes no pixel, and each line of the
// page is worked through in one pass from left to right. One blend per
// covered pixel, in order, and nothing per empty one: the covered pixels of
// a glyph row are found from a mask, so the loop branches once per covered
// pixel instead of testing (and mispredicting) every byte. What does not
// change within a text (the canvas's way of blending, the checks of the
// page, which columns and rows of the cells are on it) is settled before the
// loops, and the address of a line once per line, so what is left per
// covered pixel is its column, the blend and its stores.
template <CanvasBlendWay W, bool HOLE> void blend_rows(const Canvas *canvas, const TextRows &t) {
    for (int r = t.r0; r < t.r1; ++r) {
        const unsigned py = static_cast<unsigned>(t.y + r);
        uint32_t *const line = canvas_line<W>(canvas, py);
        const std::ptrdiff_t row_offset = static_cast<std::ptrdiff_t>(r) * t.w;
        const bool in_hole_rows =
            HOLE && static_cast<int>(py) >= t.hole.y0 && static_cast<int>(py) < t.hole.y1;
        int cx = t.x;
        for (const unsigned char *p = t.text; *p != 0; ++p, cx += t.w) {
            // Every later cell starts right of the page: nothing more can show.
            if (cx >= CANVAS_VIRTUAL_W) break;
            const unsigned ch = *p;
            // Bytes that draw nothing (controls, 0x7F, UTF-8) still take a cell.
            if (ch < FONT_FIRST_CHAR || ch >= t.last || cx <= -t.w) continue;
            const uint8_t *row =
                t.size_base + static_cast<std::ptrdiff_t>(ch - FONT_FIRST_CHAR) * t.glyph_bytes + row_offset;
            int c0 = cx < 0 ? -cx : 0;
            int c1 = CANVAS_VIRTUAL_W - cx < t.w ? CANVAS_VIRTUAL_W - cx : t.w;
            // The columns of the cell on the page, less those in the hole:
            // one range, or two around it.
            int d0 = c1, d1 = c1;
            if (in_hole_rows && t.hole.x0 - cx < c1 && t.hole.x1 - cx > c0) {
                d0 = t.hole.x1 - cx > c0 ? t.hole.x1 - cx : c0;
                c1 = t.hole.x0 - cx > c0 ? t.hole.x0 - cx : c0;
                if (d0 > d1) d0 = d1;
            }
            for (int part = 0; part < (HOLE ? 2 : 1); ++part, c0 = d0, c1 = d1) {
                for (int base = c0; base < c1; base += 32) {
                    const int n = c1 - base < 32 ? c1 - base : 32;
                    for (uint32_t mask = covered_mask(row + base, n); mask != 0; mask &= mask - 1) {
                        const int j = base + __builtin_ctz(mask);
                        canvas_blend_at<W>(canvas, line, static_cast<unsigned>(cx + j), py, t.colour, row[j]);
                    }
                }
            }
        }
    }
}

} // namespace

void font_init(Font *font) {
    font->glyphs = brikfall_font_glyphs;
    font->cell_widths = FONT_CELL_WIDTHS;
    font->cell_heights = FONT_CELL_HEIGHTS;
    font->glyph_count = FONT_GLYPH_COUNT;
    font->glyph_bytes = FONT_GLYPH_BYTES;
}

void font_draw_text(const Canvas *canvas, const Font *font, const char *text, int x, int y, int size,
                    uint32_t colour) {
    font_draw_text_around(canvas, font, text, x, y, size, colour, FontHole{0, 0, 0, 0});
}

void font_draw_text_around(const Canvas *canvas, const Font *font, const char *text, int x, int y, int size,
                           uint32_t colour, const FontHole &hole) {
    if (canvas == nullptr || canvas->pixels == nullptr || font == nullptr || text == nullptr || text[0] == '\0')
        return;
    if (font->glyphs == nullptr || font->cell_widths == nullptr || font->cell_heights == nullptr) return;

    const int s = size_index(size);
    const int w = font->cell_widths[s];
    const int h = font->cell_heights[s];
    // A cell larger than its slot would read into the next glyph.
    if (w == 0 || h == 0 || w * h > font->glyph_bytes || font->glyph_count <= 0) return;

    // Rows of the cell that land on the page; gfx_blend_block would drop the
    // others one pixel at a time, so skipping them changes nothing drawn.
    if (y >= CANVAS_VIRTUAL_H || y <= -h) return;
    const int r0 = y < 0 ? -y : 0;
    const int r1 = CANVAS_VIRTUAL_H - y < h ? CANVAS_VIRTUAL_H - y : h;

    const uint8_t *size_base =
        font->glyphs + static_cast<std::ptrdiff_t>(s) * font->glyph_count * font->glyph_bytes;
    const TextRows rows{reinterpret_cast<const unsigned char *>(text),
                        size_base,
                        font->glyph_bytes,
                        static_cast<unsigned>(FONT_FIRST_CHAR + font->glyph_count),
                        x,
                        y,
                        w,
                        r0,
                        r1,
                        colour,
                        hole};
    const bool holed = hole.x0 < hole.x1 && hole.y0 < hole.y1;
    switch (canvas_blend_way(canvas)) {
    case CanvasBlendWay::single:
        holed ? blend_rows<CanvasBlendWay::single, true>(canvas, rows)
              : blend_rows<CanvasBlendWay::single, false>(canvas, rows);
        break;
    case CanvasBlendWay::whole_block:
        holed ? blend_rows<CanvasBlendWay::whole_block, true>(canvas, rows)
              : blend_rows<CanvasBlendWay::whole_block, false>(canvas, rows);
        break;
    case CanvasBlendWay::rule:
        holed ? blend_rows<CanvasBlendWay::rule, true>(canvas, rows) : blend_rows<CanvasBlendWay::rule, false>(canvas, rows);
        break;
    }
}

int font_text_width(const Font *font, const char *text, int size) {
    if (font == nullptr || font->cell_widths == nullptr || text == nullptr) return 0;
    const size_t n = std::strlen(text);
    const int w = font->cell_widths[size_index(size)];
    if (w != 0 && n > static_cast<size_t>(INT_MAX / w)) return INT_MAX;
    return static_cast<int>(n) * w;
}
