// The built-in anti-aliased monospaced bitmap font, four sizes, characters
// 0x20..0x7E. Each glyph slot is 1092 bytes (26 x 42, the largest cell) of
// coverage values used directly as blend opacity.
#pragma once

#include <cstdint>

#include "src/display/canvas.h"

struct Font {
    const uint8_t *glyphs;       // the glyph table
    const uint8_t *cell_widths;  // {7, 13, 19, 26}
    const uint8_t *cell_heights; // {12, 22, 31, 42}
    int glyph_count;             // 95
    int glyph_bytes;             // 1092
};

// Fills the record with the built-in table (start-up).
void font_init(Font *font);
void font_draw_text(const Canvas *canvas, const Font *font, const char *text, int x, int y, int size,
                    uint32_t colour);
int font_text_width(const Font *font, const char *text, int size);

// A virtual rectangle [x0, x1) x [y0, y1) that a text leaves alone.
struct FontHole {
    int x0, y0, x1, y1;
};
// font_draw_text, except that the covered pixels inside the hole are not
// blended: for a text that the same frame later covers there with an opaque
// fill, so that the picture is the same and those pixels are stored once.
void font_draw_text_around(const Canvas *canvas, const Font *font, const char *text, int x, int y, int size,
                           uint32_t colour, const FontHole &hole);
