// Shared pieces of the rendering tests: a page of our own (stride 1920) for
// either panel, the game record put into known scenes, a plain sky, and
// checks that a region of the page shows a given text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/canvas.h"
#include "display/font.h"
#include "game/game.h"
#include "game/render.h"

namespace render_test {

constexpr uint32_t kSky = 0xFF05070Eu;        // the cleared page
constexpr uint32_t kPanel = 0xFF101828u;      // pause and game-over panels
constexpr uint32_t kUntouched = 0xDEADBEEFu;  // what the page holds before a frame

// The four level layouts, as the wall shows them.
constexpr const char *kLayout1 =
    "rrrrrrrrrr" "oooooooooo" "yyyyyyyyyy" "gggggggggg" "bbbbbbbbbb" "vvvvvvvvvv" ".........." "..........";
constexpr const char *kLayout2 =
    "S.S.S.S.S." ".r.r.r.r.r" "S.S.S.S.S." ".o.o.o.o.o" "S.S.S.S.S." ".y.y.y.y.y" ".........." "..........";
constexpr const char *kLayout3 =
    "G.rrrrrr.G" "G.r....r.G" "G.r.SS.r.G" "G.r.SS.r.G" "G.r....r.G" "G.yySSyy.G" ".........." "..........";
constexpr const char *kLayout4 =
    "bbb...o..o" "b..b...oo." "b..b...oo." "b.bb..o..o" ".bb...o..o" ".........." ".........." "..........";

struct RenderPage {
    explicit RenderPage(int panel_lines = 720)
        : panel(panel_lines), mem(1920u * 1080u, kUntouched),
          canvas{mem.data(), 1920, panel_lines == 720 ? 1280 : 1920, panel_lines, panel_lines == 720 ? 1.0 : 1.5} {
        font_init(&font);
    }
    uint32_t at(int x, int y) const { return mem[static_cast<size_t>(y) * 1920u + static_cast<size_t>(x)]; }
    void render(int32_t elapsed_ms) { game_render(&canvas, &font, elapsed_ms); }

    int panel;
    std::vector<uint32_t> mem;
    Canvas canvas;
    Font font;
};

// The record as at program start, with a best score from the file.
inline void scene_reset() {
    game = Game{};
    game.state = STATE_TITLE;
    game.paddle_x = 640.0f;
    game.paddle_width = 110;
}

// A game in progress: the fields a new game sets.
inline void scene_new_game() {
    scene_reset();
    game.lives = 3;
    game.level = 1;
    game.laser_time = 1.0e9f;
}

// Fills the wall from an 80-character layout ('.' empty; silver takes two
// hits), without capsules.
inline void set_wall(const char *layout) {
    game.bricks_left = 0;
    for (int r = 0; r < GAME_BRICK_ROWS; ++r) {
        for (int c = 0; c < GAME_BRICK_COLS; ++c) {
            const char t = layout[r * GAME_BRICK_COLS + c];
            Brick &b = game.bricks[r][c];
            b = Brick{};
            if (t == '.') continue;
            b.type = t;
            b.hits = t == 'S' ? 2 : 1;
            if (t != 'G') game.bricks_left++;
        }
    }
}

inline void add_ball(float x, float y, float vx, float vy, int stuck = 0) {
    game.balls[game.ball_count++] = Ball{x, y, vx, vy, stuck};
}
inline void add_capsule(float x, float y, char letter) { game.capsules[game.capsule_count++] = Capsule{x, y, letter}; }
inline void add_bolt(float x, float y) { game.lasers[game.laser_count++] = LaserBolt{x, y}; }

// The star field as at start-up.
inline void seed_stars() {
    srand(1337);
    starfield_init();
}

// Every star far outside the view, so that the sky is plain for a few
// hundred frames.
inline void clear_sky() {
    for (Star &s : stars) s = Star{4.0f, 4.0f, 1.0f};
}

// True when every pixel of the virtual rectangle (at 720, one pixel each) is
// `colour`.
inline ::testing::AssertionResult is_plain(const RenderPage &page, int x, int y, int w, int h, uint32_t colour) {
    for (int py = y; py < y + h; ++py)
        for (int px = x; px < x + w; ++px)
            if (page.at(px, py) != colour)
                return ::testing::AssertionFailure() << "pixel (" << px << ", " << py << ") is 0x" << std::hex
                                                     << page.at(px, py) << ", not 0x" << colour;
    return ::testing::AssertionSuccess();
}

// True when the cells of `text` at (x, y) hold exactly what font_draw_text
// blends over a plain `background` (720 page).
inline ::testing::AssertionResult shows_text(const RenderPage &page, int x, int y, const char *text, int size,
                                             uint32_t colour, uint32_t background) {
    RenderPage expected(720);
    gfx_clear(&expected.canvas, background);
    font_draw_text(&expected.canvas, &expected.font, text, x, y, size, colour);
    const int w = font_text_width(&page.font, text, size);
    const int s = size < 1 ? 0 : size > 4 ? 3 : size - 1;
    const int h = page.font.cell_heights[s];
    for (int py = y; py < y + h; ++py)
        for (int px = x; px < x + w; ++px)
            if (page.at(px, py) != expected.at(px, py))
                return ::testing::AssertionFailure()
                       << "\"" << text << "\" at (" << x << ", " << y << "): pixel (" << px << ", " << py << ") is 0x"
                       << std::hex << page.at(px, py) << ", expected 0x" << expected.at(px, py);
    return ::testing::AssertionSuccess();
}

inline int centred_x(const RenderPage &page, const char *text, int size) {
    return 640 - font_text_width(&page.font, text, size) / 2;
}

} // namespace render_test
