// Drawing of every screen: a star field moving towards the viewer behind
// everything, then either the title screen or the playfield (frame, bricks,
// capsules, laser bolts, paddle and cannons, balls), the head-up display
// along the top and bottom edges and the pause, serve, level-clear and
// game-over overlays.
//
// The frame is drawn from scratch into the back page each time, in virtual
// 1280x720 pixels, through the canvas primitives and the font. The renderer
// reads the game record and never changes it; the only state it owns is the
// star field, which moves one step per frame on every screen, also while the
// game is paused.
#include "src/game/render.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "assets/assets.h"
#include "src/game/game.h"
#include "src/game/render_internal.h"
#include "src/game/render_scene_internal.h"

Star stars[STAR_COUNT];

namespace {

// What every drawing function of a frame draws with: the canvas, the font
// and the frame's hole, a virtual rectangle [x0, x1) x [y0, y1) that the
// pieces drawn after the one pass leave alone (empty on most screens).
struct Frame {
    const Canvas *canvas;
    const Font *font;
    FontHole hole;
};

constexpr int TEXT_BUFFER = 64;

inline int live_count(int count, int capacity) {
    if (count < 0) return 0;
    return count > capacity ? capacity : count;
}

void text_centred(const Canvas *canvas, const Font *font, const char *text, int y, int size, uint32_t colour) {
    font_draw_text(canvas, font, text, 640 - font_text_width(font, text, size) / 2, y, size, colour);
}

void text_centred(const Canvas *canvas, const Font *font, const char *text, int y, int size, uint32_t colour,
                  const FontHole &hole) {
    font_draw_text_around(canvas, font, text, 640 - font_text_width(font, text, size) / 2, y, size, colour, hole);
}

void letter_at(const Canvas *canvas, const Font *font, char letter, int x, int y, int size, uint32_t colour) {
    const char text[2] = {letter, '\0'};
    font_draw_text(canvas, font, text, x, y, size, colour);
}

// The logo mask, every `step`-th pixel of every `step`-th row, w x h of them,
// with the low-coverage pixels skipped: one blend per pixel drawn.
void draw_logo(const Canvas *canvas, int x, int y, int w, int h, int step) {
    gfx_blend_mask(canvas, x, y, CanvasMask{brikfall_logo, ASSET_LOGO_W, w, h, step}, LOGO_MIN_COVERAGE, LOGO_COLOUR);
}

// The bottom line of every screen: web address, controls, exit hint.
void draw_bottom_line(const Canvas *canvas, const Font *font) {
    font_draw_text(canvas, font, RENDER_WEB_ADDRESS, 30, 702, 1, TEXT_GREY);
    text_centred(canvas, font, RENDER_HELP_LINE, 702, 1, TEXT_GREY);
    font_draw_text(canvas, font, RENDER_EXIT_LINE, 1250 - font_text_width(font, RENDER_EXIT_LINE, 1), 702, 1,
                   TEXT_AMBER);
}

void draw_title(const Canvas *canvas, const Font *font, int32_t elapsed_ms) {
    draw_logo(canvas, 589, 90, ASSET_LOGO_W, ASSET_LOGO_H, 1);
    text_centred(canvas, font, "NORAX X", 230, 3, TEXT_CYAN);
    constexpr const char *TITLE_WORD = "BRIKFALL";
    for (int k = 0; TITLE_WORD[k] != '\0'; ++k)
        letter_at(canvas, font, TITLE_WORD[k], 508 + 34 * k, 280, 4, TEXT_YELLOW);
    if (odd_period(elapsed_ms, 500)) text_centred(canvas, font, "PRESS MIDDLE or FIRE TO START", 420, 3, TEXT_WHITE);
    text_centred(canvas, font, RENDER_CAPSULE_LINE.text, 490, 2, TEXT_GREY);
    text_centred(canvas, font, "PHONE: NORAX X Companion - Gamepad: left stick, A/R1 fire, START go, SELECT pause",
                 528, 1, TEXT_GREY);
    text_centred(canvas, font, "RC mode: left stick moves, right stick 75% down = fire", 546, 1, TEXT_GREY);
    draw_bottom_line(canvas, font);
}

// The frame bars and the wall, in their drawing order, as the rectangles of
// one layered clear: the background, the bars and every brick's bevel,
// rivets and mark are stored line by line in one pass, each pixel once, the
// picture of the clear and the fills one after the other. The scene's wall
// is walked through this painter, which only collects the rectangles (a
// single block is a 1 x 1 rectangle, off the page like the block itself).
struct Layer {
    CanvasRect rects[3 + GAME_BRICK_ROWS * GAME_BRICK_COLS * 10 + 3];
    int count; // static storage starts at 0; each frame starts the list anew

    void fill_rect(int x, int y, int w, int h, uint32_t colour) { rects[count++] = {x, y, w, h, colour}; }
    void put_block(unsigned x, unsigned y, uint32_t colour) {
        fill_rect(static_cast<int>(x), static_cast<int>(y), 1, 1, colour);
    }
    void bevel(int x, int y, int w, int h, uint32_t body, uint32_t light, uint32_t dark) {
        bevel_rects(*this, x, y, w, h, body, light, dark);
    }
};
static_assert(sizeof(Layer::rects) / sizeof(CanvasRect) <= CANVAS_LAYER_RECTS);

// Fixed storage, main thread only; a plain record, so that it needs no
// initialisation at start-up (and no guard: a function-local object would
// pull the guard machinery into the target).
Layer layer;
static_assert(std::is_trivially_default_constructible_v<Layer>);

// The game-over panel as the frame's hole. On the game-over
// screen the panel goes into the one pass as well, after the wall, and
// everything the drawing order puts between the wall and the panel is left
// out inside it instead of being stored and then stored over: the stars,
// the capsules with their letters, the bolts, the balls and a pause panel.
// The paddle, its cannons and the head-up display stand at fixed lines
// above or below it (y < 60, 636 to 656, 702 on), so they never reach it.
constexpr FontHole PANEL_HOLE = {GAME_OVER_PANEL[0], GAME_OVER_PANEL[1], GAME_OVER_PANEL[0] + GAME_OVER_PANEL[2],
                                 GAME_OVER_PANEL[1] + GAME_OVER_PANEL[3]};
constexpr FontHole NO_HOLE = {0, 0, 0, 0};
// The pause panel in play, the same way: it goes into the one pass after
// the wall, and the stars, capsules, bolts, paddle and balls are left out
// inside it (the paddle's lines, 636 to 656, and the head-up display never
// reach it). Paused on the game-over screen, the game-over panel stays the
// hole and the pause panel is drawn over the frame as before.
constexpr FontHole PAUSE_HOLE = {PAUSE_PANEL[0], PAUSE_PANEL[1], PAUSE_PANEL[0] + PAUSE_PANEL[2],
                                 PAUSE_PANEL[1] + PAUSE_PANEL[3]};

// The pause panel is part of the one pass (PAUSE_HOLE).
inline bool pause_in_pass() { return game.paused && game.state != STATE_GAME_OVER; }

inline bool in_hole(const FontHole &o, int x, int y) { return x >= o.x0 && x < o.x1 && y >= o.y0 && y < o.y1; }

void lay_frame_and_wall(Canvas *canvas) {
    layer.count = 0;
    scene_wall(layer);
    if (game.state == STATE_GAME_OVER) scene_game_over_panel(layer);
    else if (pause_in_pass()) scene_pause_panel(layer);
    gfx_clear_layered(canvas, RENDER_BACKGROUND, layer.rects, layer.count);
}

// gfx_fill_rect of what lies outside the frame's hole: the rectangle less
// the hole is up to four rectangles (above, below, left, right of it).
void fill(const Frame &f, int x, int y, int w, int h, uint32_t colour) {
    if (w < 1 || h < 1) return;
    const Canvas *canvas = f.canvas;
    const FontHole &o = f.hole;
    const long long x1 = static_cast<long long>(x) + w, y1 = static_cast<long long>(y) + h;
    const long long ix0 = x > o.x0 ? x : o.x0, ix1 = x1 < o.x1 ? x1 : o.x1;
    const long long iy0 = y > o.y0 ? y : o.y0, iy1 = y1 < o.y1 ? y1 : o.y1;
    if (ix0 >= ix1 || iy0 >= iy1) {
        gfx_fill_rect(canvas, x, y, w, h, colour);
        return;
    }
    const int top = static_cast<int>(iy0), bottom = static_cast<int>(iy1);
    const int left = static_cast<int>(ix0), right = static_cast<int>(ix1);
    gfx_fill_rect(canvas, x, y, w, top - y, colour);
    gfx_fill_rect(canvas, x, bottom, w, static_cast<int>(y1 - bottom), colour);
    gfx_fill_rect(canvas, x, top, left - x, bottom - top, colour);
    gfx_fill_rect(canvas, right, top, static_cast<int>(x1 - right), bottom - top, colour);
}

// The scene pieces' painter on the canvas outside the frame's hole (all of
// the canvas when there is none).
struct HolePainter {
    const Frame &f;
    void fill_rect(int x, int y, int w, int h, uint32_t colour) const { fill(f, x, y, w, h, colour); }
    void put_block(unsigned x, unsigned y, uint32_t colour) const {
        if (!in_hole(f.hole, static_cast<int>(x), static_cast<int>(y))) gfx_put_block(f.canvas, x, y, colour);
    }
    void bevel(int x, int y, int w, int h, uint32_t body, uint32_t light, uint32_t dark) const {
        bevel_rects(*this, x, y, w, h, body, light, dark);
    }
};

// True when the virtual pixel lies under the frame bars, a brick or the
// frame's hole: a star there is drawn over by the layered clear's
// rectangles in the drawing order, so it is not drawn at all.
bool under_frame_or_wall(const FontHole &hole, int x, int y) {
    if (in_hole(hole, x, y)) return true;
    for (const auto &bar : FRAME_BARS)
        if (x >= bar[0] && x < bar[0] + bar[2] && y >= bar[1] && y < bar[1] + bar[3]) return true;
    if (x < BRICK_BOX_X || y < BRICK_BOX_Y) return false;
    const int c = (x - BRICK_BOX_X) / BRICK_CELL_W, r = (y - BRICK_BOX_Y) / BRICK_CELL_H;
    if (c >= GAME_BRICK_COLS || r >= GAME_BRICK_ROWS) return false;
    return x - BRICK_BOX_X - BRICK_CELL_W * c < BRICK_BOX_W && y - BRICK_BOX_Y - BRICK_CELL_H * r < BRICK_BOX_H &&
           brick_body(game.bricks[r][c].type) != 0;
}

// The stars through this painter on the game screens: none under the frame
// bars or the wall, which are already stored and would be stored over them.
struct StarPainter {
    const Frame &f;
    bool behind_wall;
    void put_block(unsigned x, unsigned y, uint32_t colour) const {
        if (behind_wall && under_frame_or_wall(f.hole, static_cast<int>(x), static_cast<int>(y))) return;
        gfx_put_block(f.canvas, x, y, colour);
    }
};

// The scene pieces' painter straight on the canvas.
struct CanvasPainter {
    const Canvas *canvas;
    void fill_rect(int x, int y, int w, int h, uint32_t colour) const { gfx_fill_rect(canvas, x, y, w, h, colour); }
};

// The playfield over the frame and the wall (lay_frame_and_wall), outside
// the frame's hole.
void draw_playfield(const Frame &f) {
    HolePainter paint{f};

    const int capsules = live_count(game.capsule_count, GAME_MAX_CAPSULES);
    for (int k = 0; k < capsules; ++k) {
        const Capsule &cap = game.capsules[k];
        const int cx = to_px(cap.x);
        const int cy = to_px(cap.y);
        paint.bevel(cx - 23, cy - 10, 46, 20, RENDER_CAPSULE_BODY, RENDER_CAPSULE_LIGHT, RENDER_CAPSULE_DARK);
        const char letter[2] = {cap.letter, '\0'};
        font_draw_text_around(f.canvas, f.font, letter, cx - 4, cy - 6, 2, TEXT_WHITE, f.hole);
    }

    const int bolts = live_count(game.laser_count, GAME_MAX_LASERS);
    for (int k = 0; k < bolts; ++k)
        paint.fill_rect(to_px(game.lasers[k].x) - 1, to_px(game.lasers[k].y), 3, 14, RENDER_BOLT);

    scene_paddle(paint);

    const int balls = live_count(game.ball_count, GAME_MAX_BALLS);
    for (int k = 0; k < balls; ++k)
        paint.bevel(to_px(game.balls[k].x) - 5, to_px(game.balls[k].y) - 5, 10, 10, RENDER_BALL_BODY,
                    RENDER_BALL_BODY, RENDER_BALL_DARK);
}

void draw_hud(const Canvas *canvas, const Font *font) {
    char text[TEXT_BUFFER];
    snprintf(text, sizeof text, "SCORE %06d", game.score);
    font_draw_text(canvas, font, text, 30, 10, 3, TEXT_WHITE);
    snprintf(text, sizeof text, "HI %06d", game.best);
    font_draw_text(canvas, font, text, 270, 14, 2, TEXT_YELLOW);
    snprintf(text, sizeof text, "LVL %d.%d", game.level, game.levels_cleared + 1);
    font_draw_text(canvas, font, text, 470, 14, 2, TEXT_CYAN);
    font_draw_text(canvas, font, "LIVES", 620, 14, 2, TEXT_GREY);
    const int lives = live_count(game.lives, GAME_MAX_LIVES);
    const CanvasPainter paint{canvas};
    for (int k = 0; k < lives; ++k)
        bevel_rects(paint, 700 + 46 * k, 16, 38, 10, RENDER_PADDLE_BODY, RENDER_PADDLE_LIGHT, RENDER_PADDLE_DARK);

    // Effect timers show one more than the whole seconds left; the second
    // one moves right when both run.
    int timer_x = 960;
    if (game.wide_time > 0.0f) {
        snprintf(text, sizeof text, "E%d ", to_px(game.wide_time) + 1);
        font_draw_text(canvas, font, text, timer_x, 14, 2, TEXT_AMBER);
        timer_x = 1016;
    }
    if (game.slow_time > 0.0f) {
        snprintf(text, sizeof text, "S%d ", to_px(game.slow_time) + 1);
        font_draw_text(canvas, font, text, timer_x, 14, 2, TEXT_AMBER);
    }

    draw_logo(canvas, 1169, 6, 51, 50, 2);
    draw_bottom_line(canvas, font);
}

void draw_overlays(const Frame &f, int32_t elapsed_ms) {
    const Canvas *canvas = f.canvas;
    const Font *font = f.font;
    char text[TEXT_BUFFER];
    if (game.paused) {
        // In play the panel went into the one pass (lay_frame_and_wall) and
        // is the frame's hole, which its own texts are not left out of.
        const bool in_pass = pause_in_pass();
        if (!in_pass) {
            HolePainter paint{f};
            scene_pause_panel(paint);
        }
        const FontHole &hole = in_pass ? NO_HOLE : f.hole;
        text_centred(canvas, font, "PAUSED", 344, 3, TEXT_CYAN, hole);
        text_centred(canvas, font, "BACK or SELECT to resume", 368, 1, TEXT_GREY, hole);
    }
    if (game.state == STATE_SERVE && !game.paused && odd_period(elapsed_ms, 400))
        text_centred(canvas, font, "MIDDLE/FIRE: LAUNCH", 560, 2, TEXT_AMBER);
    if (game.state == STATE_LEVEL_CLEAR) {
        text_centred(canvas, font, "LEVEL CLEAR!", 330, 4, TEXT_YELLOW);
        text_centred(canvas, font, "+1000", 390, 2, TEXT_GREY);
    }
    if (game.state == STATE_GAME_OVER) {
        // The panel and its borders went into the one pass (lay_frame_and_wall).
        text_centred(canvas, font, "GAME OVER", 285, 4, TEXT_RED);
        snprintf(text, sizeof text, "SCORE %d", game.score);
        text_centred(canvas, font, text, 350, 3, TEXT_WHITE);
        snprintf(text, sizeof text, "BEST %d%s", game.best, game.score >= game.best ? "  NEW!" : "");
        text_centred(canvas, font, text, 390, 2, TEXT_YELLOW);
        if (odd_period(elapsed_ms, 500)) text_centred(canvas, font, "MIDDLE/FIRE TO RESTART", 425, 2, TEXT_CYAN);
    }
}

} // namespace

void starfield_init() {
    for (Star &s : stars) {
        // Three draws per star, in this order: x, y, depth.
        s.x = star_direction();
        s.y = star_direction();
        s.z = STAR_NEAR + static_cast<float>(rand() & 0x7FFF) / 32768.0f * 0.95f;
    }
}

void game_render(Canvas *canvas, const Font *font, int32_t elapsed_ms) {
    // The clear, and on the game screens the frame bars and the wall with
    // it in one pass; the stars then where those leave them visible. The
    // same picture as the clear, the stars, the bars and the wall in turn.
    const bool title = game.state == STATE_TITLE;
    const Frame f{canvas, font, game.state == STATE_GAME_OVER ? PANEL_HOLE : pause_in_pass() ? PAUSE_HOLE : NO_HOLE};
    if (title)
        gfx_clear(canvas, RENDER_BACKGROUND);
    else
        lay_frame_and_wall(canvas);
    StarPainter stars_paint{f, !title};
    scene_stars(stars_paint);
    if (title) {
        draw_title(canvas, font, elapsed_ms);
        return;
    }
    draw_playfield(f);
    draw_hud(canvas, font);
    // The texts of the pause and game-over panels lie on the panel: their
    // blends onto it come from the panel's tables (Canvas::ground).
    if (game.paused || game.state == STATE_GAME_OVER) canvas->ground = RENDER_PANEL;
    draw_overlays(f, elapsed_ms);
}
