// brikfall-frame-check: a captured page of the emulated goggles checked
// against the drawing rules themselves, without the game's renderer.
//
//   brikfall-frame-check title|serve RAW PANEL
//
// RAW is a captured page (PANEL lines of 1920 little-endian 0xAARRGGBB words,
// as arfb copies it at a pan). The title screen, or the serve screen of a new
// game at level 1 (nothing pressed but the launch key: the paddle in the
// middle, the ball on it, score 0, best 0, three lives), is described here as
// the list of what is drawn, in drawing order, each with its place and colour
// in virtual 1280x720 pixels: solid rectangles and bevelled boxes (a body,
// two light lines at the top and left, two dark ones at the bottom and right),
// and texts and the logo, of which only the box is known (cells of the font's
// size from the text's place) and the colour. The page must then hold, in
// every virtual pixel:
//   - under a solid piece, exactly its colour;
//   - under a text or the logo, what was under it, or the text's colour
//     blended over that by some coverage (the canvas's blend rule, channel by
//     channel); a text that must be there has ink in its first and last
//     letter's cells;
//   - anywhere else the background 0xFF05070E or a star (an opaque grey of 30
//     to 235).
// On the 1920x1080 panel each virtual pixel must be one uniform block of the
// physical pixels v * 1.5 + 0.5 (truncated) up to the next; on the 1280x720
// panel the columns 1280 to 1919 of each line must never have been written.
// So a piece in the wrong place or colour, a text of the wrong size, colour
// or place, or a wrong scaling shows, whoever drew it.
//
// Exit status 0 when the page is as the rules draw it; 1 with the first
// differences otherwise; 2 for a bad command line.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The capsule letters that the wall draws from, which the title names: data,
// not drawing, and one constant so that a letter added there shows here too.
#include "src/game/levels_internal.h"

namespace {

constexpr int LINE_PIXELS = 1920;
constexpr int VW = 1280, VH = 720;
constexpr uint32_t BACKGROUND = 0xFF05070E;

// The font's cells (width, height) for sizes 1 to 4.
constexpr int CELL_W[5] = {0, 7, 13, 19, 26};
constexpr int CELL_H[5] = {0, 12, 22, 31, 42};

enum Kind { SOLID, INK };

struct Piece {
    std::string name;
    Kind kind;
    int x, y, w, h;
    uint32_t colour;    // SOLID: the whole ARGB word; INK: 0xRRGGBB
    bool need_ink;      // INK: must have ink (first and last cells for a text)
    int cell_w;         // INK of a text: its cell width (0: the logo)
    int first_cell = 0; // the cells that hold the first and last letters
    int last_cell = 0;
};

struct Frame {
    std::vector<Piece> pieces;
    void solid(const std::string &name, int x, int y, int w, int h, uint32_t c) {
        pieces.push_back({name, SOLID, x, y, w, h, c, false, 0});
    }
    // draw_bevel: body, light top and left lines, dark bottom and right lines.
    void bevel(const std::string &name, int x, int y, int w, int h, uint32_t body, uint32_t light, uint32_t dark) {
        solid(name, x, y, w, h, body);
        solid(name + " (light)", x, y, w, 2, light);
        solid(name + " (light)", x, y, 2, h, light);
        solid(name + " (dark)", x, y + h - 2, w, 2, dark);
        solid(name + " (dark)", x + w - 2, y, 2, h, dark);
    }
    void text(const std::string &t, int x, int y, int size, uint32_t rgb, bool must = true) {
        const int w = static_cast<int>(t.size()) * CELL_W[size];
        Piece p{"'" + t + "'", INK, x, y, w, CELL_H[size], rgb, must, CELL_W[size]};
        p.first_cell = static_cast<int>(t.find_first_not_of(' '));
        p.last_cell = static_cast<int>(t.find_last_not_of(' '));
        pieces.push_back(p);
    }
    void centred(const std::string &t, int y, int size, uint32_t rgb, bool must = true) {
        text(t, 640 - static_cast<int>(t.size()) * CELL_W[size] / 2, y, size, rgb, must);
    }
    void logo(const std::string &name, int x, int y, int w, int h) {
        pieces.push_back({name, INK, x, y, w, h, 0xE8F0FF, true, 0});
    }
};

uint32_t channel_scale(uint32_t argb, int num, int den) {
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t c = (argb >> shift & 0xFF) * static_cast<uint32_t>(num) / static_cast<uint32_t>(den);
        if (c > 255) c = 255;
        out |= c << shift;
    }
    return out;
}

// The bottom line, on the title and the game screens alike. The left text
// (the product's web address) is the implementer's: only its start, size and
// colour are known, so its box reaches up to the middle text.
void bottom_line(Frame *f) {
    const std::string middle = "LEFT/RIGHT or LEFT STICK move   MIDDLE or FIRE launch/fire   BACK or SELECT pause";
    const int middle_x = 640 - static_cast<int>(middle.size()) * CELL_W[1] / 2;
    Piece web{"the web-address line", INK, 30, 702, middle_x - 30, CELL_H[1], 0x8898A8, true, CELL_W[1]};
    web.first_cell = 0;
    web.last_cell = 0;
    f->pieces.push_back(web);
    f->text(middle, middle_x, 702, 1, 0x8898A8);
    const std::string right = "hold PLAY 3 s to exit";
    f->text(right, 1250 - static_cast<int>(right.size()) * CELL_W[1], 702, 1, 0xFFB347);
}

Frame title_frame() {
    Frame f;
    f.logo("the logo", 589, 90, 103, 100);
    f.centred("NORAX X", 230, 3, 0x00DAE8);
    const char *word = "BRIKFALL";
    for (int k = 0; k < 8; ++k) f.text(std::string(1, word[k]), 508 + 34 * k, 280, 4, 0xFFE81F);
    f.centred("PRESS MIDDLE or FIRE TO START", 420, 3, 0xFFFFFF, false); // blinks
    std::string letters;
    for (int k = 0; k < LEVEL_CAPSULE_LETTER_COUNT; ++k)
        letters += std::string(k > 0 ? " " : "") + LEVEL_CAPSULE_LETTERS[k];
    f.centred("hold MIDDLE/FIRE to shoot - catch " + letters + " capsules", 490, 2, 0x8898A8);
    f.centred("PHONE: NORAX X Companion - Gamepad: left stick, A/R1 fire, START go, SELECT pause", 528, 1, 0x8898A8);
    f.centred("RC mode: left stick moves, right stick 75% down = fire", 546, 1, 0x8898A8);
    bottom_line(&f);
    return f;
}

constexpr uint32_t PADDLE_BODY = 0xFF37E8D8, PADDLE_LIGHT = 0xFF52FFFF, PADDLE_DARK = 0xFF1B746C;

Frame serve_frame() {
    Frame f;
    const uint32_t bar = 0xFF2AC8E8;
    f.solid("the top frame bar", 140, 70, 1000, 6, bar);
    f.solid("the left frame bar", 140, 70, 6, 620, bar);
    f.solid("the right frame bar", 1134, 70, 6, 620, bar);
    // Level 1: rows of red, orange, yellow, green, blue and violet bricks.
    const uint32_t bodies[6] = {0xFFE84040, 0xFFE88A2A, 0xFFE8D82A, 0xFF3AD84A, 0xFF3A6AE8, 0xFF9A4AE8};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 10; ++c)
            f.bevel("the brick at row " + std::to_string(r) + " column " + std::to_string(c), 144 + 100 * c,
                    113 + 36 * r, 92, 30, bodies[r], channel_scale(bodies[r], 3, 2), channel_scale(bodies[r], 1, 2));
    // The paddle in the middle (640 - 110 / 2), its cannons over both ends,
    // the ball resting on it at (640, 633).
    f.bevel("the paddle", 585, 640, 110, 16, PADDLE_BODY, PADDLE_LIGHT, PADDLE_DARK);
    f.bevel("the left cannon", 577, 636, 10, 8, 0xFFE85050, 0xFFFF7878, 0xFF742828);
    f.bevel("the right cannon", 693, 636, 10, 8, 0xFFE85050, 0xFFFF7878, 0xFF742828);
    f.bevel("the ball", 635, 628, 10, 10, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF7F7F7F);
    f.text("SCORE 000000", 30, 10, 3, 0xFFFFFF);
    f.text("HI 000000", 270, 14, 2, 0xFFE81F);
    f.text("LVL 1.1", 470, 14, 2, 0x00DAE8);
    f.text("LIVES", 620, 14, 2, 0x8898A8);
    for (int k = 0; k < 3; ++k)
        f.bevel("life " + std::to_string(k + 1), 700 + 46 * k, 16, 38, 10, PADDLE_BODY, PADDLE_LIGHT, PADDLE_DARK);
    f.logo("the small logo", 1169, 6, 51, 50);
    bottom_line(&f);
    f.centred("MIDDLE/FIRE: LAUNCH", 560, 2, 0xFFB347, false); // blinks
    return f;
}

// The canvas's blend of one channel: coverage a of src over dst.
uint32_t blend(uint32_t rgb, uint32_t under, uint32_t a) {
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t s = rgb >> shift & 0xFF, d = under >> shift & 0xFF;
        out |= (a * s / 255 + (255 - a) * d / 255) << shift;
    }
    return out;
}

bool is_star(uint32_t p) {
    const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return (p >> 24) == 0xFF && r == g && g == b && r >= 30 && r <= 235;
}

bool is_background(uint32_t p) { return p == BACKGROUND || is_star(p); }

// Is p the text colour blended over something the pixel could hold below?
bool inked_over(uint32_t p, uint32_t rgb, const std::vector<uint32_t> &below_solid, bool below_background) {
    for (uint32_t a = 1; a <= 255; ++a) {
        for (uint32_t u : below_solid)
            if (blend(rgb, u, a) == p) return true;
        if (below_background && blend(rgb, BACKGROUND, a) == p) return true;
    }
    if (below_background) // over a star: rare, so tried last
        for (uint32_t g = 30; g <= 235; ++g)
            for (uint32_t a = 1; a <= 255; ++a)
                if (blend(rgb, 0xFF000000 | g << 16 | g << 8 | g, a) == p) return true;
    return false;
}

int phys(int v, double scale) { return static_cast<int>(v * scale + 0.5); }

struct Report {
    int problems = 0;
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (problems++ >= 12) return;
        va_list ap;
        va_start(ap, fmt);
        vprintf(fmt, ap);
        va_end(ap);
        putchar('\n');
    }
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 4 || (strcmp(argv[1], "title") != 0 && strcmp(argv[1], "serve") != 0)) {
        fprintf(stderr, "Usage: brikfall-frame-check title|serve RAW PANEL\n");
        return 2;
    }
    const int panel = atoi(argv[3]);
    if (panel != 720 && panel != 1080) {
        fprintf(stderr, "brikfall-frame-check: panel %s: 720 or 1080\n", argv[3]);
        return 2;
    }
    const int width = panel == 720 ? 1280 : 1920;
    const double scale = width / 1280.0;
    std::vector<uint32_t> page(static_cast<size_t>(panel) * LINE_PIXELS);
    FILE *in = fopen(argv[2], "rb");
    if (!in || fread(page.data(), 4, page.size(), in) != page.size()) {
        fprintf(stderr, "brikfall-frame-check: %s is not a page of %d lines of %d pixels\n", argv[2], panel,
                LINE_PIXELS);
        if (in) fclose(in);
        return 1;
    }
    fclose(in);
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pages are little-endian words");

    Report report;
    // The page in virtual pixels, each a uniform physical block.
    std::vector<uint32_t> v(static_cast<size_t>(VW) * VH);
    for (int y = 0; y < VH; ++y) {
        for (int x = 0; x < VW; ++x) {
            const uint32_t first = page[static_cast<size_t>(phys(y, scale)) * LINE_PIXELS + phys(x, scale)];
            v[static_cast<size_t>(y) * VW + x] = first;
            for (int py = phys(y, scale); py < phys(y + 1, scale); ++py)
                for (int px = phys(x, scale); px < phys(x + 1, scale); ++px)
                    if (page[static_cast<size_t>(py) * LINE_PIXELS + px] != first)
                        report.add("virtual pixel (%d, %d) is no uniform block: physical (%d, %d) is 0x%08x, "
                                   "(%d, %d) 0x%08x",
                                   x, y, phys(x, scale), phys(y, scale), first, px, py,
                                   page[static_cast<size_t>(py) * LINE_PIXELS + px]);
        }
    }
    for (int y = 0; y < panel && width < LINE_PIXELS; ++y)
        for (int x = width; x < LINE_PIXELS; ++x)
            if (page[static_cast<size_t>(y) * LINE_PIXELS + x] != 0) {
                report.add("physical pixel (%d, %d), beyond the panel's width, was written (0x%08x)", x, y,
                           page[static_cast<size_t>(y) * LINE_PIXELS + x]);
                y = panel;
                break;
            }

    const Frame frame = strcmp(argv[1], "title") == 0 ? title_frame() : serve_frame();
    const int pieces = static_cast<int>(frame.pieces.size());
    std::vector<int> ink_first(pieces, 0), ink_last(pieces, 0), ink(pieces, 0);
    for (int y = 0; y < VH && report.problems < 1000; ++y) {
        for (int x = 0; x < VW; ++x) {
            const uint32_t p = v[static_cast<size_t>(y) * VW + x];
            // The pieces over this pixel, the last drawn on top.
            int top = -1;
            for (int i = 0; i < pieces; ++i) {
                const Piece &q = frame.pieces[i];
                if (x >= q.x && x < q.x + q.w && y >= q.y && y < q.y + q.h) top = i;
            }
            if (top < 0) {
                if (!is_background(p)) report.add("pixel (%d, %d) is 0x%08x where only the background or a star may be", x, y, p);
                continue;
            }
            const Piece &q = frame.pieces[top];
            if (q.kind == SOLID) {
                if (p != q.colour) report.add("pixel (%d, %d) of %s is 0x%08x, not 0x%08x", x, y, q.name.c_str(), p, q.colour);
                continue;
            }
            // A text or the logo: what lies below is the last solid piece, else the background.
            std::vector<uint32_t> below;
            bool below_background = true;
            for (int i = top - 1; i >= 0; --i) {
                const Piece &b = frame.pieces[i];
                if (b.kind == SOLID && x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) {
                    below.push_back(b.colour);
                    below_background = false;
                    break;
                }
            }
            const bool plain = below_background ? is_background(p) : p == below[0];
            if (plain) continue;
            if (!inked_over(p, q.colour, below, below_background)) {
                report.add("pixel (%d, %d) in the box of %s is 0x%08x, not 0x%06x blended over what lies below", x, y,
                           q.name.c_str(), p, q.colour);
                continue;
            }
            ink[top]++;
            if (q.cell_w > 0) {
                const int cell = (x - q.x) / q.cell_w;
                if (cell == q.first_cell) ink_first[top]++;
                if (cell == q.last_cell) ink_last[top]++;
            }
        }
    }
    int texts = 0, solids = 0;
    for (int i = 0; i < pieces; ++i) {
        const Piece &q = frame.pieces[i];
        if (q.kind == SOLID) {
            solids++;
            continue;
        }
        texts++;
        if (!q.need_ink) continue;
        if (ink[i] == 0)
            report.add("%s at (%d, %d) has no ink in its box", q.name.c_str(), q.x, q.y);
        else if (q.cell_w > 0 && (ink_first[i] == 0 || ink_last[i] == 0))
            report.add("%s at (%d, %d) has no ink in the cell of its %s letter: placed or sized otherwise",
                       q.name.c_str(), q.x, q.y, ink_first[i] == 0 ? "first" : "last");
    }
    if (report.problems > 0) {
        printf("%s frame at %dx%d: %d difference(s) from the drawing rules\n", argv[1], width, panel,
               report.problems);
        return 1;
    }
    printf("%s frame at %dx%d: %d solid pieces and %d texts and logos placed and coloured as the drawing rules say, "
           "every other pixel background or a star\n",
           argv[1], width, panel, solids, texts);
    return 0;
}
