// brikfall-fontgen: rasterises a monospaced sans-serif face into the game's
// glyph table (assets/font_glyphs.bin): 4 sizes x 95 glyphs (0x20..0x7E) x
// 1092-byte slots of 8-bit coverage, each slot holding its cell row by row.
//
// The game carries the table as constant data and never needs FreeType; this
// tool is how the table is made, and its --check mode is how the build proves
// the committed table is still exactly what the tool makes.
//
// Every cell's vertical layout is fixed (capitals from row 1, the baseline
// and the lowest descender row per size), so the tool scales the face until
// its flat capitals are exactly the required height, puts the baseline on a
// pixel boundary, fits whatever rises above the capitals or hangs below the
// baseline into the cell (see VerticalMap) and then verifies the result
// itself: a face that does not fit the cells is refused with a message saying
// which glyph broke which rule, and no table is written.
//
// The outlines are placed by this tool and rasterised without hinting, so
// the table depends only on the face and FreeType's anti-aliasing rasteriser.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int GLYPH_FIRST = 0x20;
constexpr int GLYPH_COUNT = 95;
constexpr int GLYPH_BYTES = 1092; // 26 x 42, the largest cell
constexpr int SIZE_COUNT = 4;
constexpr size_t TABLE_BYTES = size_t{SIZE_COUNT} * GLYPH_COUNT * GLYPH_BYTES;
constexpr int MARGIN = 24; // scratch room around a cell to catch ink outside it

struct CellMetrics {
    int w, h;        // cell size in pixels
    int cap_top;     // first row of flat capitals
    int baseline;    // first row under capitals and x-height
    int desc_bottom; // lowest row of the descenders
};

constexpr CellMetrics CELLS[SIZE_COUNT] = {
    {7, 12, 1, 9, 10},
    {13, 22, 1, 16, 20},
    {19, 31, 1, 23, 29},
    {26, 42, 1, 31, 39},
};

// Glyphs whose outlines are flat at cap height and on the baseline, and
// lowercase glyphs flat at the baseline: they pin the vertical metrics.
constexpr const char *FLAT_CAPITALS = "EFHILT";
constexpr const char *FLAT_LOWERCASE = "xz";
constexpr const char *DESCENDERS = "gjpqy";
constexpr const char *FLAT_DESCENDERS = "pq";

struct Cell {
    int w = 0, h = 0;
    std::vector<uint8_t> px; // w * h coverage, row-major
    int top = -1, bottom = -1; // first and last row with ink, -1 when empty
};

// Reports one broken rule of one glyph; always false.
__attribute__((format(printf, 3, 4))) bool fail(int size, int ch, const char *fmt, ...) {
    fprintf(stderr, "fontgen: size %d, glyph '%c' (0x%02X): ", size, ch, ch);
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fputc('\n', stderr);
    return false;
}

// How one size places the face's outlines in its cell, in pixels with y up
// and the baseline at 0.
struct Fit {
    double scale;      // pixels per font unit: flat capitals exactly cap rows tall
    double x_offset;   // centres the advance in the cell
    double cap;        // cap height
    double top_room;   // from the baseline up to the cell's top edge
    double desc_room;  // from the baseline down to the bottom of the descender row
    double cell_room;  // from the baseline down to the cell's bottom edge
    double desc_squeeze; // factor below the baseline that brings the deepest descender into its row
};

// Vertical placement of one glyph. Between the baseline and the cap height
// the face keeps its own shape, so capitals, x-height and the baseline land
// on the rows the cells prescribe. Above the capitals, a glyph that would
// leave the cell (tall ascenders, accents, brackets) is compressed just
// enough to end at the cell's top edge; below the baseline every glyph is
// compressed by the size's descender factor and then, if it still reaches
// past the cell's bottom edge, just enough to end there. A glyph that fits
// is drawn exactly as designed.
struct VerticalMap {
    double cap, top_factor, bottom_factor;
    double apply(double y) const {
        if (y > cap) return cap + (y - cap) * top_factor;
        if (y < 0.0) return y * bottom_factor;
        return y;
    }
};

VerticalMap vertical_map(const Fit &f, const FT_BBox &box) {
    VerticalMap v{f.cap, 1.0, f.desc_squeeze};
    const double top = box.yMax * f.scale;
    if (top > f.top_room) v.top_factor = (f.top_room - f.cap) / (top - f.cap);
    const double bottom = -box.yMin * f.scale * f.desc_squeeze;
    if (bottom > f.cell_room) v.bottom_factor *= f.cell_room / bottom;
    return v;
}

// Loads the outline of a character in font units (no hinting, no scaling:
// the tool places every point itself).
bool load_outline(FT_Face face, int ch, FT_BBox *box) {
    if (FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    FT_Outline_Get_CBox(&face->glyph->outline, box);
    return true;
}

// Renders one glyph into its cell. Returns false (with a message) when ink
// falls outside the cell or the face lacks the glyph.
bool render_glyph(FT_Face face, const CellMetrics &m, const Fit &f, int size, int ch, Cell *cell) {
    cell->w = m.w;
    cell->h = m.h;
    cell->px.assign(static_cast<size_t>(m.w) * m.h, 0);
    cell->top = cell->bottom = -1;
    if (ch == ' ') return true;

    FT_BBox box;
    if (!load_outline(face, ch, &box)) {
        fprintf(stderr, "fontgen: size %d: the face has no outline for 0x%02X\n", size, ch);
        return false;
    }

    // The scratch bitmap is the cell with a margin on every side; its
    // bottom-left corner is the outline origin, and the baseline sits
    // (h - baseline) rows above the cell's bottom edge.
    const int sw = m.w + 2 * MARGIN;
    const int sh = m.h + 2 * MARGIN;
    const double origin_x = MARGIN + f.x_offset;
    const double origin_y = MARGIN + (m.h - m.baseline);
    const VerticalMap v = vertical_map(f, box);
    FT_Outline *outline = &face->glyph->outline;
    for (int k = 0; k < outline->n_points; ++k) {
        FT_Vector &pt = outline->points[k];
        const double x = origin_x + pt.x * f.scale;
        const double y = origin_y + v.apply(pt.y * f.scale);
        pt.x = static_cast<FT_Pos>(std::lround(x * 64.0));
        pt.y = static_cast<FT_Pos>(std::lround(y * 64.0));
    }

    std::vector<uint8_t> scratch(static_cast<size_t>(sw) * sh, 0);
    FT_Bitmap bmp;
    FT_Bitmap_Init(&bmp);
    bmp.rows = static_cast<unsigned>(sh);
    bmp.width = static_cast<unsigned>(sw);
    bmp.pitch = sw;
    bmp.buffer = scratch.data();
    bmp.num_grays = 256;
    bmp.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(face->glyph->library, outline, &bmp) != 0) {
        fprintf(stderr, "fontgen: size %d: cannot rasterise 0x%02X\n", size, ch);
        return false;
    }

    bool inside = true;
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < sw; ++x) {
            const uint8_t c = scratch[static_cast<size_t>(y) * sw + x];
            if (c == 0) continue;
            const int cx = x - MARGIN;
            const int cy = y - MARGIN;
            if (cx < 0 || cx >= m.w || cy < 0 || cy >= m.h) {
                if (inside)
                    fprintf(stderr, "fontgen: size %d, glyph '%c' (0x%02X): ink at (%d, %d), outside the %dx%d cell\n",
                            size, ch, ch, cx, cy, m.w, m.h);
                inside = false;
                continue;
            }
            cell->px[static_cast<size_t>(cy) * m.w + cx] = c;
            if (cell->top < 0) cell->top = cy;
            cell->bottom = cy;
        }
    }
    return inside;
}

// Checks the cell metrics of one size against the rendered glyphs.
bool check_size(const CellMetrics &m, int size, const std::vector<Cell> &cells) {
    bool ok = true;
    for (int i = 0; i < GLYPH_COUNT; ++i) {
        const int ch = GLYPH_FIRST + i;
        const bool inked = cells[i].top >= 0;
        if (ch == ' ' && inked) ok = fail(size, ch, "the space must be empty, it has ink from row %d", cells[i].top);
        if (ch != ' ' && !inked) ok = fail(size, ch, "%s", "no ink");
    }
    auto cell_of = [&cells](char c) -> const Cell & { return cells[static_cast<size_t>(c - GLYPH_FIRST)]; };
    for (const char *p = FLAT_CAPITALS; *p; ++p) {
        const Cell &c = cell_of(*p);
        if (c.top != m.cap_top) ok = fail(size, *p, "capital starts at row %d, expected %d", c.top, m.cap_top);
        if (c.bottom != m.baseline - 1)
            ok = fail(size, *p, "capital ends at row %d, expected %d", c.bottom, m.baseline - 1);
    }
    for (const char *p = FLAT_LOWERCASE; *p; ++p) {
        const Cell &c = cell_of(*p);
        if (c.bottom != m.baseline - 1)
            ok = fail(size, *p, "lowercase ends at row %d, expected %d", c.bottom, m.baseline - 1);
    }
    char deepest = DESCENDERS[0];
    for (const char *p = DESCENDERS; *p; ++p)
        if (cell_of(*p).bottom > cell_of(deepest).bottom) deepest = *p;
    if (cell_of(deepest).bottom != m.desc_bottom)
        ok = fail(size, deepest, "the deepest descender reaches row %d, expected %d", cell_of(deepest).bottom,
                  m.desc_bottom);
    for (const char *p = FLAT_DESCENDERS; *p; ++p) {
        const Cell &c = cell_of(*p);
        if (c.bottom != m.desc_bottom)
            ok = fail(size, *p, "descender ends at row %d, expected %d", c.bottom, m.desc_bottom);
    }
    return ok;
}

bool generate(const char *font_path, std::vector<uint8_t> *table) {
    FT_Library lib;
    if (FT_Init_FreeType(&lib) != 0) {
        fprintf(stderr, "fontgen: cannot start FreeType\n");
        return false;
    }
    FT_Face face;
    if (FT_New_Face(lib, font_path, 0, &face) != 0) {
        fprintf(stderr, "fontgen: cannot open the face %s\n", font_path);
        FT_Done_FreeType(lib);
        return false;
    }

    bool ok = true;
    // The face's own cap height and advance, in font units.
    FT_Pos cap_height = 0, advance = 0;
    if (!FT_IS_SCALABLE(face) || !FT_IS_FIXED_WIDTH(face)) {
        fprintf(stderr, "fontgen: %s is not a scalable monospaced face\n", font_path);
        ok = false;
    } else if (FT_Load_Char(face, 'H', FT_LOAD_NO_SCALE) != 0) {
        fprintf(stderr, "fontgen: %s has no 'H'\n", font_path);
        ok = false;
    } else {
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        cap_height = box.yMax;
        advance = face->glyph->advance.x;
        if (cap_height <= 0 || advance <= 0) {
            fprintf(stderr, "fontgen: %s has an empty 'H'\n", font_path);
            ok = false;
        }
    }

    // The deepest descender of the face, in font units.
    FT_Pos desc_depth = 0;
    for (const char *p = DESCENDERS; ok && *p; ++p) {
        FT_BBox box;
        if (!load_outline(face, *p, &box)) {
            fprintf(stderr, "fontgen: %s has no '%c'\n", font_path, *p);
            ok = false;
        } else {
            desc_depth = std::max(desc_depth, -box.yMin);
        }
    }

    table->assign(TABLE_BYTES, 0);
    for (int s = 0; ok && s < SIZE_COUNT; ++s) {
        const CellMetrics &m = CELLS[s];
        const int size = s + 1;
        Fit f{};
        f.cap = m.baseline - m.cap_top;
        f.scale = f.cap / static_cast<double>(cap_height);
        const double adv = advance * f.scale;
        if (adv > m.w) {
            fprintf(stderr, "fontgen: size %d: the advance (%.2f px) is wider than the %d px cell\n", size, adv, m.w);
            ok = false;
            break;
        }
        f.x_offset = (m.w - adv) / 2.0;
        f.top_room = m.baseline;
        f.desc_room = m.desc_bottom + 1 - m.baseline;
        f.cell_room = m.h - m.baseline;
        const double depth = desc_depth * f.scale;
        f.desc_squeeze = depth > f.desc_room ? f.desc_room / depth : 1.0;

        // Render and check everything before giving up, so that one run
        // reports every glyph that does not fit.
        std::vector<Cell> cells(GLYPH_COUNT);
        for (int i = 0; i < GLYPH_COUNT; ++i)
            if (!render_glyph(face, m, f, size, GLYPH_FIRST + i, &cells[i])) ok = false;
        if (!check_size(m, size, cells)) ok = false;
        for (int i = 0; ok && i < GLYPH_COUNT; ++i) {
            uint8_t *slot = table->data() + (static_cast<size_t>(s) * GLYPH_COUNT + i) * GLYPH_BYTES;
            std::memcpy(slot, cells[i].px.data(), cells[i].px.size());
        }
    }

    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return ok;
}

int usage() {
    fprintf(stderr,
            "usage: brikfall-fontgen FACE.ttf OUT.bin      write the glyph table\n"
            "       brikfall-fontgen --check FACE.ttf TABLE.bin   compare TABLE.bin with a fresh table\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    const bool check = argc == 4 && std::strcmp(argv[1], "--check") == 0;
    if (!check && argc != 3) return usage();
    const char *face_path = argv[check ? 2 : 1];
    const char *table_path = argv[check ? 3 : 2];

    std::vector<uint8_t> table;
    if (!generate(face_path, &table)) {
        fprintf(stderr, "fontgen: no table made from %s\n", face_path);
        return 1;
    }

    if (check) {
        std::ifstream in(table_path, std::ios::binary);
        if (!in) {
            fprintf(stderr, "fontgen: cannot read %s\n", table_path);
            return 1;
        }
        const std::vector<uint8_t> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (old.size() != table.size()) {
            fprintf(stderr, "fontgen: %s has %zu bytes, a fresh table has %zu\n", table_path, old.size(), table.size());
            return 1;
        }
        for (size_t k = 0; k < table.size(); ++k) {
            if (old[k] != table[k]) {
                const size_t slot = k / GLYPH_BYTES;
                fprintf(stderr,
                        "fontgen: %s differs from a fresh table at byte %zu (size %zu, glyph 0x%02zX): %u, fresh %u\n",
                        table_path, k, slot / GLYPH_COUNT + 1, slot % GLYPH_COUNT + GLYPH_FIRST, old[k], table[k]);
                return 1;
            }
        }
        printf("fontgen: %s matches a fresh table (%zu bytes)\n", table_path, table.size());
        return 0;
    }

    // Write beside the target and rename, so a failed write never leaves a
    // half table behind.
    const std::string tmp = std::string(table_path) + ".tmp";
    FILE *out = fopen(tmp.c_str(), "wb");
    if (out == nullptr) {
        fprintf(stderr, "fontgen: cannot create %s\n", tmp.c_str());
        return 1;
    }
    const bool written = fwrite(table.data(), 1, table.size(), out) == table.size();
    if (fclose(out) != 0 || !written || std::rename(tmp.c_str(), table_path) != 0) {
        fprintf(stderr, "fontgen: cannot write %s\n", table_path);
        std::remove(tmp.c_str());
        return 1;
    }
    printf("fontgen: wrote %s (%zu bytes)\n", table_path, table.size());
    return 0;
}
