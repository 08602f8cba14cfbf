// Canvas: the page being drawn, and the primitives that turn the virtual
// 1280x720 drawing space into physical pixels of a 1280x720 or 1920x1080 panel.
//
// Pixels are 32-bit words 0xAARRGGBB at pixels + row * stride + column. At scale
// 1.5 a virtual coordinate v covers physical [phys(v), phys(v + 1)) with
// phys(v) = trunc(v * 1.5 + 0.5): blocks of 2, 1, 2, 1, ... pixels.
#pragma once

#include <cstdint>

struct Canvas {
    uint32_t *pixels; // top-left pixel of the page being drawn; set per frame
    int stride;       // pixels from one physical line to the next (1920)
    int width;        // physical width: 1280 or 1920
    int height;       // physical height: 720 or 1080
    double scale;     // width / 1280: exactly 1.0 or 1.5 (the only layouts the overlay accepts)
    // What the canvas knows of the page: true once every block of it holds
    // one value in all its physical pixels. A whole-page clear makes it so
    // (and the one-pass background), and every primitive keeps it so, as
    // each stores whole blocks; canvas_set_page forgets it with the page.
    // While it holds, a blend reads a block's first pixel only and stores
    // the one result into the whole block.
    bool whole_blocks = false;
    // The colour most blends land on: the last clear's (plain or layered),
    // or what the drawing code sets before blending over a panel of its
    // own. Blends onto a pixel of exactly this value take their result from
    // a table (canvas_blend.h); any value is exact, a good one is faster.
    uint32_t ground = 0;
};

constexpr int CANVAS_VIRTUAL_W = 1280;
constexpr int CANVAS_VIRTUAL_H = 720;

// Set the virtual pixel (x, y) to a full 0xAARRGGBB colour.
void gfx_put_block(const Canvas *canvas, unsigned x, unsigned y, uint32_t colour);
// Set every virtual pixel of the rectangle, clipped to the page.
void gfx_fill_rect(const Canvas *canvas, int x, int y, int w, int h, uint32_t colour);
// Set every visible physical pixel of the page; the canvas learns that every
// block of the page is one value (Canvas::whole_blocks).
void gfx_clear(Canvas *canvas, uint32_t colour);

// A coverage mask to blend a colour through: the opacity of virtual pixel
// (x + i, y + j) is bytes[j * step * row_bytes + i * step], for i < w, j < h.
struct CanvasMask {
    const uint8_t *bytes;
    int row_bytes; // bytes from one row of the mask to the next
    int w, h;      // virtual pixels drawn
    int step;      // 1: every byte; 2: every second byte of every second row
};
// gfx_blend_block of the colour at each virtual pixel of the mask whose
// opacity is at least min_opacity (1..255), in any order (they are distinct
// blocks); pixels off the page are dropped as gfx_blend_block drops them.
void gfx_blend_mask(const Canvas *canvas, int x, int y, const CanvasMask &mask, unsigned min_opacity,
                    uint32_t colour);

// A rectangle of a layered clear: virtual coordinates and a full colour.
struct CanvasRect {
    int x, y, w, h;
    uint32_t colour;
};
constexpr int CANVAS_LAYER_RECTS = 1024; // the most rectangles one layered clear takes

// The page as gfx_clear(colour) followed by gfx_fill_rect of each rectangle
// in order would leave it, with every physical pixel stored once: the page
// is worked through line by line, each line as runs of the colour that the
// last rectangle covering it gives (or the background). Sets what a clear
// sets (Canvas::whole_blocks). More than CANVAS_LAYER_RECTS rectangles are
// drawn over a plain clear, the same picture.
void gfx_clear_layered(Canvas *canvas, uint32_t colour, const CanvasRect *rects, int count);
