// The pixman peer: game_render's drawing, step for step, done with pixman
// fills and A8-mask composites (see peer_pixman.h for what is given to it).
#include "bench/peer_pixman.h"

#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/assets.h"
#include "src/game/render_scene_internal.h"

namespace bench {

namespace {

// Draws the frame for the current game record by turning each drawing step into pixman fills and
// mask composites on one of two page images. Masks are scaled once in peer_create, one per glyph
// or logo and position parity, so a frame only picks a mask and blends it. peer_render selects the
// page, stores the background, then runs the screen's steps in order, with later ones covering
// earlier ones. All positions stay in virtual coordinates until phys maps them at the last moment.
// The peer holds the masks, solid colours and glyph cache from peer_create until peer_destroy.
constexpr int FONT_FIRST_CHAR = 0x20;
// Upper limit on the distinct text and logo colours one peer can meet, since solid keeps an image
// for each until the peer is destroyed.
constexpr int MAX_SOLIDS = 32;

// One prepared A8 mask: the pixels of one glyph (or the logo) as the canvas
// would scale them for a cell whose top-left corner has the given parity.
struct Mask {
    pixman_image_t *image = nullptr; // nullptr: nothing to draw (the space)
    // The pixman image reads this buffer in place and does not own it, so the buffer has to
    // outlive the image. A copied Mask shares both pointers, and only the copy kept in the peer's
    // arrays is freed.
    uint8_t *bits = nullptr;
    int width = 0, height = 0; // of the mask image
    int cells_w = 0, cells_h = 0; // virtual pixels it covers
};

} // namespace

// Everything one peer needs between frames. It keeps a pointer to the first page and draws
// straight into the memory of both, so the pages have to outlive it.
struct PixmanPeer {
    const Page *page = nullptr;
    pixman_image_t *dst = nullptr; // the page being drawn, one of dsts
    pixman_image_t *dsts[2] = {nullptr, nullptr};
    bool hd = false;
    PeerGlyphs how = PeerGlyphs::each;
    // Filled whichever way of compositing is chosen, but read only by the two cached ways in text.
    pixman_glyph_cache_t *cache = nullptr;
    // [size][glyph][x parity][y parity]; at 720 only parity (0, 0) is used.
    Mask glyphs[FONT_SIZES][FONT_GLYPH_COUNT][2][2];
    // [0] full-size logo, [1] half size; [x parity][y parity].
    Mask logos[2][2][2];
    // Looked up by the exact 32-bit value, so two values differing only in their top byte take two
    // slots, though both become the same opaque colour.
    struct Solid {
        uint32_t rgb;
        pixman_image_t *image;
    } solids[MAX_SOLIDS];
    int solid_count = 0;
    // Scratch space overwritten by each cached text call; nothing in it is carried from one text
    // to the next.
    pixman_glyph_t run[256]; // the glyphs of one text
};

namespace {

// The canvas's virtual-to-physical mapping: trunc(v * 1.5 + 0.5), which is
// (3v + 1) / 2 with truncating division, or the identity at 720.
inline long long phys(const PixmanPeer *p, long long v) { return p->hd ? (3 * v + 1) / 2 : v; }

// Widens 8-bit channels to pixman's 16 bits. Multiplying by 257 repeats the byte, so 0x00 stays 0,
// 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF, full scale. Colour is not multiplied by alpha here.
pixman_color_t colour16(uint32_t argb) {
    pixman_color_t c;
    c.alpha = static_cast<uint16_t>(((argb >> 24) & 0xFFu) * 257u);
    c.red = static_cast<uint16_t>(((argb >> 16) & 0xFFu) * 257u);
    c.green = static_cast<uint16_t>(((argb >> 8) & 0xFFu) * 257u);
    c.blue = static_cast<uint16_t>((argb & 0xFFu) * 257u);
    return c;
}

// A mask from a w x h coverage source (row pitch `pitch`, every `step`-th
// pixel), low values cut to 0, scaled like the canvas for a cell at parity
// (px, py).
Mask make_mask(const PixmanPeer *p, const uint8_t *src, int pitch, int step, int w, int h, unsigned cut, int px,
               int py) {
    Mask m;
    m.cells_w = w;
    m.cells_h = h;
    bool ink = false;
    // A source with no pixel left after the cut gets no image and no buffer, only its cell size.
    // composite and the cached path of text test for the null image, so blanks cost no pixman
    // call.
    for (int r = 0; r < h && !ink; ++r)
        for (int j = 0; j < w; ++j)
            if (src[r * step * pitch + j * step] >= cut && src[r * step * pitch + j * step] != 0) ink = true;
    if (!ink) return m;
    // The size is a difference of mapped edges, not a scaled width, so it depends on parity. At
    // 1080p a 51-pixel row is 77 wide from an even start (77 - 0) but 76 from an odd one (78 - 2).
    m.width = static_cast<int>(phys(p, px + w) - phys(p, px));
    m.height = static_cast<int>(phys(p, py + h) - phys(p, py));
    // pixman wants row strides in whole 32-bit words, so the byte width is rounded up to a
    // multiple of four: 77 becomes 80. calloc leaves the padding zero.
    const int stride = (m.width + 3) & ~3;
    m.bits = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(stride) * static_cast<size_t>(m.height), 1));
    for (int r = 0; r < h; ++r) {
        // Each source pixel fills the box between its own mapped edges, relative to the mask's
        // corner. At 1080p the edges run 0, 2, 3, 5, so an even virtual pixel covers two physical
        // ones and an odd one covers one, with no gap or overlap between neighbours.
        const int y0 = static_cast<int>(phys(p, py + r) - phys(p, py));
        const int y1 = static_cast<int>(phys(p, py + r + 1) - phys(p, py));
        for (int j = 0; j < w; ++j) {
            unsigned c = src[r * step * pitch + j * step];
            if (c < cut) c = 0;
            const int x0 = static_cast<int>(phys(p, px + j) - phys(p, px));
            const int x1 = static_cast<int>(phys(p, px + j + 1) - phys(p, px));
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) m.bits[y * stride + x] = static_cast<uint8_t>(c);
        }
    }
    m.image = pixman_image_create_bits(PIXMAN_a8, m.width, m.height, reinterpret_cast<uint32_t *>(m.bits), stride);
    return m;
}

// Drops the image before the buffer it points into. An empty mask passes through unchanged, and
// the reset leaves no stale pointers behind.
void free_mask(Mask &m) {
    if (m.image != nullptr) pixman_image_unref(m.image);
    std::free(m.bits);
    m = Mask{};
}

// Returns the opaque source image for a colour, creating it at first use. The search comes before
// the capacity test, so a full table still serves colours it knows, and only a new one beyond
// MAX_SOLIDS aborts. The peer owns the result; callers do not unref it.
pixman_image_t *solid(PixmanPeer *p, uint32_t rgb) {
    for (int k = 0; k < p->solid_count; ++k)
        if (p->solids[k].rgb == rgb) return p->solids[k].image;
    if (p->solid_count == MAX_SOLIDS) std::abort();
    const pixman_color_t c = colour16(0xFF000000u | rgb);
    pixman_image_t *image = pixman_image_create_solid_fill(&c);
    p->solids[p->solid_count++] = {rgb, image};
    return image;
}

// ---- the primitives, as pixman calls ---------------------------------------------

void fill_rect(PixmanPeer *p, int x, int y, int w, int h, uint32_t colour) {
    if (w < 1 || h < 1) return;
    // Both edges are mapped and then clipped to the page, so rectangles that touch in virtual
    // space also touch in physical space. At 1080p x = 1, w = 1 gives 2 to 3, one pixel, while x =
    // 0, w = 1 gives 0 to 2. The sums are done in long long so that x + w cannot overflow an int.
    const long long x0 = phys(p, x) < 0 ? 0 : phys(p, x);
    const long long y0 = phys(p, y) < 0 ? 0 : phys(p, y);
    long long x1 = phys(p, static_cast<long long>(x) + w);
    long long y1 = phys(p, static_cast<long long>(y) + h);
    if (x1 > p->page->canvas.width) x1 = p->page->canvas.width;
    if (y1 > p->page->canvas.height) y1 = p->page->canvas.height;
    if (x0 >= x1 || y0 >= y1) return;
    const pixman_box32_t box = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                                static_cast<int32_t>(y1)};
    const pixman_color_t c = colour16(colour);
    // SRC replaces the stored pixel, alpha included, instead of blending with it.
    pixman_image_fill_boxes(PIXMAN_OP_SRC, p->dst, &c, 1, &box);
}

void put_block(PixmanPeer *p, unsigned x, unsigned y, uint32_t colour) {
    // The coordinates are unsigned, so a negative position wraps to a huge value and this one test
    // per axis rejects it too.
    if (x >= CANVAS_VIRTUAL_W || y >= CANVAS_VIRTUAL_H) return;
    fill_rect(p, static_cast<int>(x), static_cast<int>(y), 1, 1, colour);
}

// Blends a mask with its corner at the mapped position. The caller has to pass the mask made for
// the parity of this very x and y, or its pixels would not line up with the canvas's scaling.
// Parts beyond the page are clipped by pixman.
void composite(PixmanPeer *p, const Mask &m, uint32_t rgb, int x, int y) {
    if (m.image == nullptr) return;
    const int32_t dx = static_cast<int32_t>(phys(p, x)), dy = static_cast<int32_t>(phys(p, y));
    pixman_image_composite32(PIXMAN_OP_OVER, solid(p, rgb), m.image, p->dst, 0, 0, 0, 0, dx, dy, m.width, m.height);
}

// Which of the pre-scaled masks a cell at virtual coordinate v takes.
int mask_parity(const PixmanPeer *p, int v) { return p->hd ? (v & 1) : 0; }

// Sizes count from 1 and table rows from 0; sizes out of range take the nearest end, so 0 gives
// the first row.
int size_index(int size) { return size < 1 ? 0 : size > FONT_SIZES ? FONT_SIZES - 1 : size - 1; }

// The glyph cache's two keys of a prepared mask: glyph and size, parities.
void *glyph_key(int size_index, int glyph) {
    return reinterpret_cast<void *>(static_cast<uintptr_t>(1 + size_index * FONT_GLYPH_COUNT + glyph));
}
// Gives 1 to 4, for example 3 for parity (1, 0), so no two parities share a key and none is a null
// pointer. Insertion and lookup both go through these helpers and have to agree.
void *parity_key(int px, int py) { return reinterpret_cast<void *>(static_cast<uintptr_t>(1 + px * 2 + py)); }

// Draws one line of fixed-width cells from the top-left corner. A character outside the font draws
// nothing but still moves x on by a cell, which keeps text_width correct. The x parity is worked
// out again for each character, since an odd cell width flips it at every step; the y parity holds
// for the whole line.
void text(PixmanPeer *p, const char *s, int x, int y, int size, uint32_t rgb) {
    const Font &font = p->page->font;
    const int si = size_index(size);
    const int w = font.cell_widths[si];
    const int y_parity = mask_parity(p, y);
    if (p->how == PeerGlyphs::each) {
        for (const unsigned char *c = reinterpret_cast<const unsigned char *>(s); *c != 0; ++c, x += w) {
            if (*c < FONT_FIRST_CHAR || *c >= FONT_FIRST_CHAR + FONT_GLYPH_COUNT) continue;
            composite(p, p->glyphs[si][*c - FONT_FIRST_CHAR][mask_parity(p, x)][y_parity], rgb, x, y);
        }
        return;
    }
    // The glyph cache: one call per text with every inked glyph of it.
    int n = 0;
    // The limit counts glyphs gathered, not characters read: blanks take no slot in run, and inked
    // glyphs past the 256th are not drawn.
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(s); *c != 0 && n < 256; ++c, x += w) {
        if (*c < FONT_FIRST_CHAR || *c >= FONT_FIRST_CHAR + FONT_GLYPH_COUNT) continue;
        const int g = *c - FONT_FIRST_CHAR;
        // Blank glyphs were never put in the cache, so they have to be skipped before the lookup.
        // Testing parity (0, 0) is enough, because whether a glyph has ink does not depend on
        // parity.
        if (p->glyphs[si][g][0][0].image == nullptr) continue;
        p->run[n++] = {static_cast<int>(phys(p, x)), static_cast<int>(phys(p, y)),
                       pixman_glyph_cache_lookup(p->cache, glyph_key(si, g), parity_key(mask_parity(p, x), y_parity))};
    }
    if (n == 0) return;
    if (p->how == PeerGlyphs::no_mask)
        pixman_composite_glyphs_no_mask(PIXMAN_OP_OVER, solid(p, rgb), p->dst, 0, 0, 0, 0, p->cache, n, p->run);
    else
        pixman_composite_glyphs(PIXMAN_OP_OVER, solid(p, rgb), p->dst, PIXMAN_a8, 0, 0, 0, 0, 0, 0,
                                p->page->canvas.width, p->page->canvas.height, p->cache, n, p->run);
}

int text_width(const PixmanPeer *p, const char *s, int size) {
    return static_cast<int>(std::strlen(s)) * p->page->font.cell_widths[size_index(size)];
}

// 640 is the middle of the 1280-wide virtual screen. The half width is truncated, so a text 101
// wide starts at 590.
void text_centred(PixmanPeer *p, const char *s, int y, int size, uint32_t rgb) {
    text(p, s, 640 - text_width(p, s, size) / 2, y, size, rgb);
}

void letter_at(PixmanPeer *p, char letter, int x, int y, int size, uint32_t rgb) {
    const char s[2] = {letter, '\0'};
    text(p, s, x, y, size, rgb);
}

void logo(PixmanPeer *p, int which, int x, int y) {
    composite(p, p->logos[which][mask_parity(p, x)][mask_parity(p, y)], LOGO_COLOUR, x, y);
}

// The order decides the corners: the dark edges come last, so the bottom-left and top-right 2 x 2
// corners end up dark, not light.
void bevel(PixmanPeer *p, int x, int y, int w, int h, uint32_t body, uint32_t light, uint32_t dark) {
    fill_rect(p, x, y, w, h, body);
    fill_rect(p, x, y, w, 2, light);
    fill_rect(p, x, y, 2, h, light);
    fill_rect(p, x, y + h - 2, w, 2, dark);
    fill_rect(p, x + w - 2, y, 2, h, dark);
}

// ---- the game's drawing, in game_render's order ----------------------------------

// The scene pieces' painter on the peer.
struct PeerPainter {
    PixmanPeer *peer;
    void fill_rect(int x, int y, int w, int h, uint32_t colour) { bench::fill_rect(peer, x, y, w, h, colour); }
    void put_block(unsigned x, unsigned y, uint32_t colour) { bench::put_block(peer, x, y, colour); }
    void bevel(int x, int y, int w, int h, uint32_t body, uint32_t light, uint32_t dark) {
        bench::bevel(peer, x, y, w, h, body, light, dark);
    }
};

void stars_step(PixmanPeer *p) {
    PeerPainter paint{p};
    scene_stars(paint);
}

void bottom_line(PixmanPeer *p) {
    const char *exit_line = RENDER_EXIT_LINE;
    text(p, RENDER_WEB_ADDRESS, 30, 702, 1, TEXT_GREY);
    text_centred(p, RENDER_HELP_LINE, 702, 1,
                 TEXT_GREY);
    // Right-aligned: the line ends at 1250, the same 30-pixel margin the first text has on the
    // left.
    text(p, exit_line, 1250 - text_width(p, exit_line, 1), 702, 1, TEXT_AMBER);
}

void title(PixmanPeer *p, int32_t elapsed_ms) {
    // x is odd and y even, so at 1080p this takes the logo mask of parity (1, 0).
    logo(p, 0, 589, 90);
    text_centred(p, "NORAX X", 230, 3, TEXT_CYAN);
    const char *word = "BRIKFALL";
    // Letters are placed 34 apart instead of by cell width, from 508 to 746 for the eighth. The
    // step is even, so all of them use even x parity.
    for (int k = 0; word[k] != '\0'; ++k) letter_at(p, word[k], 508 + 34 * k, 280, 4, TEXT_YELLOW);
    if (odd_period(elapsed_ms, 500)) text_centred(p, "PRESS MIDDLE or FIRE TO START", 420, 3, TEXT_WHITE);
    text_centred(p, "hold MIDDLE/FIRE to shoot - catch E S D P capsules", 490, 2, TEXT_GREY);
    text_centred(p, "PHONE: NORAX X Companion - Gamepad: left stick, A/R1 fire, START go, SELECT pause", 528, 1,
                 TEXT_GREY);
    text_centred(p, "RC mode: left stick moves, right stick 75% down = fire", 546, 1, TEXT_GREY);
    bottom_line(p);
}

// Painted back to front: wall, capsules, bolts, paddle, balls. Capsules and balls are centred on
// their positions, hence the offsets of half their size, 23 and 10 for the 46 x 20 capsule.
void playfield(PixmanPeer *p) {
    PeerPainter paint{p};
    scene_wall(paint);
    for (int k = 0; k < game.capsule_count; ++k) {
        const int cx = to_px(game.capsules[k].x);
        const int cy = to_px(game.capsules[k].y);
        bevel(p, cx - 23, cy - 10, 46, 20, RENDER_CAPSULE_BODY, RENDER_CAPSULE_LIGHT, RENDER_CAPSULE_DARK);
        letter_at(p, game.capsules[k].letter, cx - 4, cy - 6, 2, TEXT_WHITE);
    }
    for (int k = 0; k < game.laser_count; ++k)
        fill_rect(p, to_px(game.lasers[k].x) - 1, to_px(game.lasers[k].y), 3, 14, RENDER_BOLT);
    scene_paddle(paint);
    for (int k = 0; k < game.ball_count; ++k)
        bevel(p, to_px(game.balls[k].x) - 5, to_px(game.balls[k].y) - 5, 10, 10, RENDER_BALL_BODY, RENDER_BALL_BODY,
              RENDER_BALL_DARK);
}

void hud(PixmanPeer *p) {
    char s[64];
    snprintf(s, sizeof s, "SCORE %06d", game.score);
    text(p, s, 30, 10, 3, TEXT_WHITE);
    snprintf(s, sizeof s, "HI %06d", game.best);
    text(p, s, 270, 14, 2, TEXT_YELLOW);
    snprintf(s, sizeof s, "LVL %d.%d", game.level, game.levels_cleared + 1);
    text(p, s, 470, 14, 2, TEXT_CYAN);
    text(p, "LIVES", 620, 14, 2, TEXT_GREY);
    for (int k = 0; k < game.lives; ++k) bevel(p, 700 + 46 * k, 16, 38, 10, RENDER_PADDLE_BODY, RENDER_PADDLE_LIGHT, RENDER_PADDLE_DARK);
    int timer_x = 960;
    if (game.wide_time > 0.0f) {
        snprintf(s, sizeof s, "E%d ", to_px(game.wide_time) + 1);
        text(p, s, timer_x, 14, 2, TEXT_AMBER);
        // The slow timer moves right only while the wide timer is shown; alone, it takes the first
        // place at 960.
        timer_x = 1016;
    }
    if (game.slow_time > 0.0f) {
        snprintf(s, sizeof s, "S%d ", to_px(game.slow_time) + 1);
        text(p, s, timer_x, 14, 2, TEXT_AMBER);
    }
    logo(p, 1, 1169, 6);
    bottom_line(p);
}

void overlays(PixmanPeer *p, int32_t elapsed_ms) {
    char s[64];
    if (game.paused) {
        fill_rect(p, 440, 320, 400, 80, RENDER_PANEL);
        fill_rect(p, 440, 320, 400, 3, RENDER_PANEL_BORDER);
        // 397 is 320 + 80 - 3, which puts the lower border on the panel's last three rows.
        fill_rect(p, 440, 397, 400, 3, RENDER_PANEL_BORDER);
        text_centred(p, "PAUSED", 344, 3, TEXT_CYAN);
        text_centred(p, "BACK or SELECT to resume", 368, 1, TEXT_GREY);
    }
    if (game.state == STATE_SERVE && !game.paused && odd_period(elapsed_ms, 400))
        text_centred(p, "MIDDLE/FIRE: LAUNCH", 560, 2, TEXT_AMBER);
    if (game.state == STATE_LEVEL_CLEAR) {
        text_centred(p, "LEVEL CLEAR!", 330, 4, TEXT_YELLOW);
        text_centred(p, "+1000", 390, 2, TEXT_GREY);
    }
    if (game.state == STATE_GAME_OVER) {
        PeerPainter paint{p};
        scene_game_over_panel(paint);
        text_centred(p, "GAME OVER", 285, 4, TEXT_RED);
        snprintf(s, sizeof s, "SCORE %d", game.score);
        text_centred(p, s, 350, 3, TEXT_WHITE);
        // A score equal to the best also counts as new.
        snprintf(s, sizeof s, "BEST %d%s", game.best, game.score >= game.best ? "  NEW!" : "");
        text_centred(p, s, 390, 2, TEXT_YELLOW);
        if (odd_period(elapsed_ms, 500)) text_centred(p, "MIDDLE/FIRE TO RESTART", 425, 2, TEXT_CYAN);
    }
}

} // namespace

// The caller owns the result and passes it to peer_destroy. Both destination images take their
// size from the first page, so the second has to have the same dimensions. A width of 1920 selects
// the 1.5 scaling; any other width is drawn unscaled.
PixmanPeer *peer_create(const Page &page, const Page &other, PeerGlyphs how) {
    auto *p = new PixmanPeer;
    p->page = &page;
    p->hd = page.canvas.width == 1920;
    p->how = how;
    for (int k = 0; k < 2; ++k)
        p->dsts[k] = pixman_image_create_bits(PIXMAN_a8r8g8b8, page.canvas.width, page.canvas.height,
                                              (k == 0 ? page : other).mem,
                                              PAGE_STRIDE * static_cast<int>(sizeof(uint32_t)));
    p->dst = p->dsts[0];
    p->cache = pixman_glyph_cache_create();
    // pixman accepts insertions only while the cache is frozen, so the freeze has to span the
    // whole glyph loop.
    pixman_glyph_cache_freeze(p->cache);
    const int parities = p->hd ? 2 : 1;
    for (int s = 0; s < FONT_SIZES; ++s) {
        const int w = page.font.cell_widths[s];
        const int h = page.font.cell_heights[s];
        for (int g = 0; g < FONT_GLYPH_COUNT; ++g) {
            // Each glyph has a fixed slot of FONT_GLYPH_BYTES whatever its size, while the rows
            // inside it are packed at the cell width. That is why make_mask gets w as the pitch.
            const uint8_t *glyph = page.font.glyphs + (static_cast<size_t>(s) * FONT_GLYPH_COUNT + g) * FONT_GLYPH_BYTES;
            for (int px = 0; px < parities; ++px)
                for (int py = 0; py < parities; ++py) {
                    Mask &m = p->glyphs[s][g][px][py] = make_mask(p, glyph, w, 1, w, h, 1, px, py);
                    if (m.image != nullptr)
                        pixman_glyph_cache_insert(p->cache, glyph_key(s, g), parity_key(px, py), 0, 0, m.image);
                }
        }
    }
    pixman_glyph_cache_thaw(p->cache);
    for (int px = 0; px < parities; ++px) {
        for (int py = 0; py < parities; ++py) {
            p->logos[0][px][py] = make_mask(p, brikfall_logo, ASSET_LOGO_W, 1, ASSET_LOGO_W, ASSET_LOGO_H,
                                            LOGO_MIN_COVERAGE, px, py);
            // Half size takes every second column and row of the full logo, columns 0 to 100 and
            // rows 0 to 98, without averaging.
            p->logos[1][px][py] = make_mask(p, brikfall_logo, ASSET_LOGO_W, 2, 51, 50, LOGO_MIN_COVERAGE, px, py);
        }
    }
    return p;
}

void peer_destroy(PixmanPeer *p) {
    if (p == nullptr) return;
    // Walks all parities, also at 720 where only (0, 0) was made; the others are still empty masks
    // and free_mask does nothing for them.
    for (auto &size : p->glyphs)
        for (auto &glyph : size)
            for (auto &column : glyph)
                for (Mask &m : column) free_mask(m);
    for (auto &which : p->logos)
        for (auto &column : which)
            for (Mask &m : column) free_mask(m);
    for (int k = 0; k < p->solid_count; ++k) pixman_image_unref(p->solids[k].image);
    pixman_glyph_cache_destroy(p->cache);
    for (pixman_image_t *d : p->dsts) pixman_image_unref(d);
    delete p;
}

// The background, stored no more than ours is: on the game screens not
// under the frame bars, the bricks and the game-over panel, which are
// stored over it at once.
void background(PixmanPeer *p) {
    const pixman_color_t sky = colour16(RENDER_BACKGROUND);
    pixman_region32_t region;
    pixman_region32_init_rect(&region, 0, 0, static_cast<unsigned>(p->page->canvas.width),
                              static_cast<unsigned>(p->page->canvas.height));
    // Removes a virtual box from the region, with the same edge mapping as fill_rect. The top bar,
    // 1000 x 6 at (140, 70), becomes 1500 x 9 at (210, 105) at 1080p. Whatever is cut has to be
    // painted later in the frame, or the page's old pixels would show there.
    auto cut = [&](int x, int y, int w, int h) {
        pixman_region32_t box;
        pixman_region32_init_rect(&box, static_cast<int>(phys(p, x)), static_cast<int>(phys(p, y)),
                                  static_cast<unsigned>(phys(p, x + w) - phys(p, x)),
                                  static_cast<unsigned>(phys(p, y + h) - phys(p, y)));
        pixman_region32_subtract(&region, &region, &box);
        pixman_region32_fini(&box);
    };
    if (game.state != STATE_TITLE) {
        cut(140, 70, 1000, 6);
        cut(140, 70, 6, 620);
        cut(1134, 70, 6, 620);
        for (int r = 0; r < GAME_BRICK_ROWS; ++r)
            for (int c = 0; c < GAME_BRICK_COLS; ++c)
                if (brick_body(game.bricks[r][c].type) != 0)
                    cut(BRICK_BOX_X + BRICK_CELL_W * c, BRICK_BOX_Y + BRICK_CELL_H * r, BRICK_BOX_W, BRICK_BOX_H);
    }
    if (game.state == STATE_GAME_OVER) cut(GAME_OVER_PANEL[0], GAME_OVER_PANEL[1], GAME_OVER_PANEL[2], GAME_OVER_PANEL[3]);
    int n = 0;
    const pixman_box32_t *boxes = pixman_region32_rectangles(&region, &n);
    // boxes points into the region's own storage, so the region is released only after the fill.
    pixman_image_fill_boxes(PIXMAN_OP_SRC, p->dst, &sky, n, boxes);
    pixman_region32_fini(&region);
}

// Only the low bit of page counts, so a running frame number alternates the two pages. The
// background has to come first, because text and logo are blended over what is already stored. The
// title screen ends early and has no playfield, score line or overlays.
void peer_render(PixmanPeer *p, int page, int32_t elapsed_ms) {
    p->dst = p->dsts[page & 1];
    background(p);
    stars_step(p);
    if (game.state == STATE_TITLE) {
        title(p, elapsed_ms);
        return;
    }
    playfield(p);
    hud(p);
    overlays(p, elapsed_ms);
}

// The size is taken from a alone, so b has to be at least as large. Pixels between the visible
// width and the stride are not looked at.
PageDiff peer_compare(const Page &a, const Page &b, int tolerance) {
    PageDiff d{0, 0};
    for (int y = 0; y < a.canvas.height; ++y) {
        for (int x = 0; x < a.canvas.width; ++x) {
            const uint32_t pa = a.mem[static_cast<size_t>(y) * PAGE_STRIDE + static_cast<size_t>(x)];
            const uint32_t pb = b.mem[static_cast<size_t>(y) * PAGE_STRIDE + static_cast<size_t>(x)];
            int worst = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int ca = static_cast<int>((pa >> shift) & 0xFFu);
                const int cb = static_cast<int>((pb >> shift) & 0xFFu);
                const int diff = ca > cb ? ca - cb : cb - ca;
                if (diff > worst) worst = diff;
            }
            if (worst > d.max_channel_diff) d.max_channel_diff = worst;
            // A pixel counts once, by its worst channel, and a difference equal to the tolerance
            // passes: with tolerance 2, channels 0x10 and 0x12 are accepted, 0x10 and 0x13 are
            // not.
            if (worst > tolerance) d.pixels_over_tolerance++;
        }
    }
    return d;
}

} // namespace bench
