// For the tests and the benchmarks only: the product never uses these.
#pragma once

#include "src/display/canvas.h"

// Whether a whole-page clear lets the canvas take its whole-block shortcut
// (Canvas::whole_blocks). The tests turn it off to draw the same frames by
// the per-pixel rule and compare.
extern bool canvas_whole_block_shortcut;

// How many colour tables (canvas_colour_tables) have been made since the
// start, and the tables forgotten, as at start-up.
unsigned long canvas_colour_tables_made();
void canvas_forget_colour_tables();

// Blend 0xRRGGBB into the virtual pixel (x, y) with opacity alpha (capped at
// 255); the result always has alpha 0xFF. The per-pixel rule that every
// blend of the canvas and the font keeps (canvas_blend.h inlines it); the
// tests draw with it to check them.
void gfx_blend_block(const Canvas *canvas, unsigned x, unsigned y, uint32_t colour, unsigned alpha);

// Physical coordinate of virtual coordinate v at the canvas's scale.
inline int canvas_phys(const Canvas *canvas, int v) {
    return static_cast<int>(static_cast<double>(v) * canvas->scale + 0.5);
}
