// The built-in bitmap font: four sizes of an anti-aliased monospaced face,
// characters 0x20..0x7E, drawn by blending each covered pixel of a glyph cell
// into the canvas with its coverage as opacity.
//
// Text is placed in virtual 1280x720 pixels and every character advances by
// one cell width. Glyph coverage comes straight from the constant table; the
// only per-pixel work is one gfx_blend_block call where the coverage is not 0.
#include "display/font.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "assets/assets.h"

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
    if (canvas == nullptr || font == nullptr || text == nullptr || text[0] == '\0') return;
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
    const unsigned last = static_cast<unsigned>(FONT_FIRST_CHAR + font->glyph_count);

    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
        // Every later cell starts right of the page: nothing more can show.
        if (x >= CANVAS_VIRTUAL_W) break;
        const unsigned ch = *p;
        if (ch >= FONT_FIRST_CHAR && ch < last && x > -w) {
            const uint8_t *glyph = size_base + static_cast<std::ptrdiff_t>(ch - FONT_FIRST_CHAR) * font->glyph_bytes;
            const int c0 = x < 0 ? -x : 0;
            const int c1 = CANVAS_VIRTUAL_W - x < w ? CANVAS_VIRTUAL_W - x : w;
            for (int r = r0; r < r1; ++r) {
                const uint8_t *row = glyph + r * w;
                const unsigned py = static_cast<unsigned>(y + r);
                for (int j = c0; j < c1; ++j) {
                    const unsigned coverage = row[j];
                    if (coverage != 0) gfx_blend_block(canvas, static_cast<unsigned>(x + j), py, colour, coverage);
                }
            }
        }
        // Bytes that draw nothing (controls, 0x7F, UTF-8) still take a cell.
        x += w;
    }
}

int font_text_width(const Font *font, const char *text, int size) {
    if (font == nullptr || font->cell_widths == nullptr || text == nullptr) return 0;
    const size_t n = std::strlen(text);
    const int w = font->cell_widths[size_index(size)];
    if (w != 0 && n > static_cast<size_t>(INT_MAX / w)) return INT_MAX;
    return static_cast<int>(n) * w;
}
