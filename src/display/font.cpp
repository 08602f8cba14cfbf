// The built-in bitmap font: four sizes of an anti-aliased monospaced face,
// characters 0x20..0x7E, drawn by blending each covered pixel of a glyph cell
// into the canvas with its coverage as opacity.
//
// Text is placed in virtual 1280x720 pixels and every character advances by
// one cell width. Glyph coverage comes straight from the constant table; the
// only per-pixel work is one blend of its block where the coverage is not 0
// (gfx_blend_block's arithmetic inline, canvas_blend.h). Why the loops look
// as they do: docs/performance.md, "Text and logo".
#include "src/display/font.h"
#include "src/display/font_internal.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "assets/assets.h"
#include "src/display/canvas_blend.h"

namespace {

constexpr uint8_t FONT_CELL_WIDTHS[FONT_SIZES] = {7, 13, 19, 26};
constexpr uint8_t FONT_CELL_HEIGHTS[FONT_SIZES] = {12, 22, 31, 42};
constexpr int FONT_FIRST_CHAR = 0x20;
// The most cells of a text wholly on the page (1280 / 7).
constexpr int FONT_MAX_WHOLE_CELLS = CANVAS_VIRTUAL_W / 7;

// Sizes below 1 count as 1, above 4 as 4; returns the table index 0..3.
inline int size_index(int size) {
    if (size < 1) return 0;
    if (size > FONT_SIZES) return FONT_SIZES - 1;
    return size - 1;
}

// What font_draw_text blends: rows r0..r1 of the cells of a text.
struct TextCells {
    const unsigned char *text;
    const uint8_t *size_base; // first glyph slot of the size
    int glyph_bytes;
    unsigned last;            // first byte past the glyph range
    int x, y, w, r0, r1;
    FontHole hole;            // meets the text (clipped paths only)
};

// The covered masks of every row of every built-in glyph (bit j: byte j of
// the row is not 0), made once at start-up by font_init: a text's rows then
// cost one load per cell instead of a mask made from the coverage words.
// Each size's glyphs in table order, each glyph's rows top to bottom; after
// them the rows of a cell that draws nothing, all 0.
constexpr int FONT_MASK_ROWS_PER_GLYPH_SUM = 12 + 22 + 31 + 42;
uint32_t glyph_row_masks[(FONT_GLYPH_COUNT + 1) * FONT_MASK_ROWS_PER_GLYPH_SUM];
const uint32_t *glyph_masks_of_size[FONT_SIZES]; // first glyph's first row of each size
bool glyph_masks_made = false;

void make_glyph_masks() {
    if (glyph_masks_made) return;
    uint32_t *out = glyph_row_masks;
    for (int s = 0; s < FONT_SIZES; ++s) {
        glyph_masks_of_size[s] = out;
        const int w = FONT_CELL_WIDTHS[s], h = FONT_CELL_HEIGHTS[s];
        for (int g = 0; g <= FONT_GLYPH_COUNT; ++g)
            for (int r = 0; r < h; ++r, ++out) {
                uint32_t mask = 0;
                if (g < FONT_GLYPH_COUNT) {
                    const uint8_t *row = brikfall_font_glyphs +
                                         (static_cast<std::ptrdiff_t>(s) * FONT_GLYPH_COUNT + g) * FONT_GLYPH_BYTES +
                                         static_cast<std::ptrdiff_t>(r) * w;
                    for (int j = 0; j < w; ++j) mask |= static_cast<uint32_t>(row[j] != 0) << j;
                }
                *out = mask;
            }
    }
    glyph_masks_made = true;
}

// The glyph slot of a byte, or nullptr for a byte that draws nothing
// (controls, 0x7F and up: they still take a cell).
inline const uint8_t *glyph_of(const TextCells &t, unsigned ch) {
    if (ch < FONT_FIRST_CHAR || ch >= t.last) return nullptr;
    return t.size_base + static_cast<std::ptrdiff_t>(ch - FONT_FIRST_CHAR) * t.glyph_bytes;
}

// A text wholly on the page and clear of any hole, line by line across the
// whole text (the cells never overlap, so the order changes no pixel, and
// each line of the page is worked through once from left to right): per
// glyph row one covered mask of whole words, and one blend per covered
// pixel. W, the cell width, is a constant, so the mask's words unroll; the
// glyph of each cell is looked up once per text.
template <int W, int H, typename Blender>
void draw_whole(const Blender &blender, const TextCells &t, int cells, const uint32_t *size_masks) {
    // Per cell, once per text: its glyph, its rows' masks and where its
    // blocks lie in a line; per row, the line.
    struct Cell {
        const uint8_t *glyph;  // its coverage (any glyph for a cell that draws nothing: never read)
        const uint32_t *masks; // its rows' covered masks (all 0 for a cell that draws nothing)
        typename Blender::Column column;
    } cell[FONT_MAX_WHOLE_CELLS];
    for (int k = 0; k < cells; ++k) {
        const unsigned ch = t.text[k];
        const bool drawn = ch >= FONT_FIRST_CHAR && ch < t.last;
        const int g = drawn ? static_cast<int>(ch) - FONT_FIRST_CHAR : FONT_GLYPH_COUNT;
        cell[k] = {t.size_base + static_cast<std::ptrdiff_t>(drawn ? g : 0) * t.glyph_bytes, size_masks + g * H,
                   blender.column(t.x + k * W)};
    }
    for (int r = 0; r < H; ++r) {
        const unsigned py = static_cast<unsigned>(t.y + r);
        uint32_t *const line = blender.line(py);
        const bool even_line = (py & 1u) == 0;
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(r) * W;
        for (const Cell *c = cell; c != cell + cells; ++c) {
            const uint32_t mask = c->masks[r];
            if (mask != 0) blender.row_at(line, even_line, c->column, mask, c->glyph + offset, 1);
        }
    }
}

// The same for a font record of any other glyphs: each row's mask from the
// coverage words.
template <int W, typename Blender> void draw_whole(const Blender &blender, const TextCells &t, int cells) {
    const uint8_t *glyph[FONT_MAX_WHOLE_CELLS];
    for (int k = 0; k < cells; ++k) glyph[k] = glyph_of(t, t.text[k]);
    for (int r = 0; r < t.r1; ++r) {
        const unsigned py = static_cast<unsigned>(t.y + r);
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(r) * W;
        int cx = t.x;
        for (int k = 0; k < cells; ++k, cx += W) {
            if (glyph[k] == nullptr) continue;
            const uint8_t *row = glyph[k] + offset;
            const uint32_t mask = canvas_covered_mask(row, W);
            if (mask != 0) blender.row(py, cx, mask, row, 1);
        }
    }
}

// The covered mask of n bytes of a glyph row (1 <= n <= 32).
inline uint32_t row_mask(const uint8_t *row, int n) {
    if (n >= 4) return canvas_covered_mask(row, n);
    uint32_t mask = 0;
    for (int j = 0; j < n; ++j) mask |= static_cast<uint32_t>(row[j] != 0) << j;
    return mask;
}

// Any other text (or cells of any other width): the same, with the columns
// of each cell that are off the page or in the hole taken out of each row's
// mask, and the rows off the page skipped. Cells wider than a mask go by
// 32 columns at a time.
template <typename Blender> void draw_clipped(const Blender &blender, const TextCells &t) {
    const bool holed = t.hole.x0 < t.hole.x1 && t.hole.y0 < t.hole.y1;
    long long cell_x = t.x;
    for (const unsigned char *p = t.text; *p != 0; ++p, cell_x += t.w) {
        // Every later cell starts right of the page: nothing more can show.
        if (cell_x >= CANVAS_VIRTUAL_W) break;
        const uint8_t *glyph = glyph_of(t, *p);
        if (glyph == nullptr || cell_x <= -t.w) continue;
        const int cx = static_cast<int>(cell_x);
        for (int base = 0; base < t.w; base += 32) {
            const int n = t.w - base < 32 ? t.w - base : 32;
            const int bx = cx + base; // virtual column of bit 0
            const int lo = bx < 0 ? -bx : 0, hi = CANVAS_VIRTUAL_W - bx < n ? CANVAS_VIRTUAL_W - bx : n;
            if (lo >= hi) continue;
            const uint32_t on_page = canvas_bits(lo, hi);
            uint32_t outside_hole = ~0u;
            if (holed && t.hole.x0 - bx < n && t.hole.x1 - bx > 0)
                outside_hole =
                    ~canvas_bits(t.hole.x0 - bx > 0 ? t.hole.x0 - bx : 0, t.hole.x1 - bx < n ? t.hole.x1 - bx : n);
            const uint8_t *row = glyph + static_cast<std::ptrdiff_t>(t.r0) * t.w + base;
            for (int r = t.r0; r < t.r1; ++r, row += t.w) {
                const int py = t.y + r;
                uint32_t mask = row_mask(row, n) & on_page;
                if (holed && py >= t.hole.y0 && py < t.hole.y1) mask &= outside_hole;
                if (mask != 0) blender.row(static_cast<unsigned>(py), bx, mask, row, 1);
            }
        }
    }
}

// The number of bytes of text, or limit + 1 when it has more than limit.
inline int bounded_length(const char *text, int limit) {
    int n = 0;
    while (n <= limit && text[n] != 0) ++n;
    return n;
}

} // namespace

void font_init(Font *font) {
    make_glyph_masks();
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
    const TextCells cells{reinterpret_cast<const unsigned char *>(text),
                          size_base,
                          font->glyph_bytes,
                          static_cast<unsigned>(FONT_FIRST_CHAR + font->glyph_count),
                          x,
                          y,
                          w,
                          r0,
                          r1,
                          hole};

    // Wholly on the page (every row, every cell) and clear of the hole: no
    // clipping or hole test at all, and the built-in cell widths as constants.
    const int max_cells = (CANVAS_VIRTUAL_W - (x > 0 ? x : 0)) / w;
    const int n = bounded_length(text, max_cells);
    const bool on_page = x >= 0 && r0 == 0 && r1 == h && n <= max_cells;
    const bool clear_of_hole = hole.x0 >= hole.x1 || hole.y0 >= hole.y1 || hole.y1 <= y || hole.y0 >= y + h ||
                               hole.x1 <= x || hole.x0 >= x + n * w;
    const bool built_in_widths = font->cell_widths == FONT_CELL_WIDTHS;
    // The built-in glyphs, whose row masks font_init has made.
    const bool built_in = built_in_widths && glyph_masks_made && font->glyphs == brikfall_font_glyphs &&
                          font->cell_heights == FONT_CELL_HEIGHTS && font->glyph_count == FONT_GLYPH_COUNT &&
                          font->glyph_bytes == FONT_GLYPH_BYTES;

    canvas_blend_rows(canvas, colour, [&](const auto &blender) {
        using B = std::decay_t<decltype(blender)>;
        if constexpr (!std::is_same_v<B, CanvasRowBlender<CanvasBlendWay::rule>>) {
            if (on_page && clear_of_hole && built_in) {
                switch (s) {
                case 0: draw_whole<7, 12>(blender, cells, n, glyph_masks_of_size[0]); return;
                case 1: draw_whole<13, 22>(blender, cells, n, glyph_masks_of_size[1]); return;
                case 2: draw_whole<19, 31>(blender, cells, n, glyph_masks_of_size[2]); return;
                default: draw_whole<26, 42>(blender, cells, n, glyph_masks_of_size[3]); return;
                }
            }
            if (on_page && clear_of_hole && built_in_widths) {
                switch (s) {
                case 0: draw_whole<7>(blender, cells, n); return;
                case 1: draw_whole<13>(blender, cells, n); return;
                case 2: draw_whole<19>(blender, cells, n); return;
                default: draw_whole<26>(blender, cells, n); return;
                }
            }
        }
        draw_clipped(blender, cells);
    });
}

int font_text_width(const Font *font, const char *text, int size) {
    if (font == nullptr || font->cell_widths == nullptr || text == nullptr) return 0;
    const size_t n = std::strlen(text);
    const int w = font->cell_widths[size_index(size)];
    if (w != 0 && n > static_cast<size_t>(INT_MAX / w)) return INT_MAX;
    return static_cast<int>(n) * w;
}
