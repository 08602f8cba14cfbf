// The palette and the fixed pieces of every frame: colours, the texts of the
// bottom line, the star field's constants, the brick colours and the helpers
// that turn positions and times into what is drawn. The renderer draws with
// them, and so does the benchmark's peer rasteriser, which must draw the very
// same picture.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "src/display/canvas.h"
#include "src/game/game.h"
#include "src/game/levels_internal.h"
#include "src/game/render.h"
#include "src/game/render_internal.h"

// Colours: full 0xAARRGGBB words for rectangles and pixels, 0xRRGGBB for
// text and the logo (blended by coverage).
constexpr uint32_t RENDER_BACKGROUND = 0xFF05070Eu;
constexpr uint32_t RENDER_FRAME = 0xFF2AC8E8u;
constexpr uint32_t RENDER_RIVET = 0xFF806414u;
constexpr uint32_t RENDER_MARK = 0xFF8890A0u;
constexpr uint32_t RENDER_CAPSULE_BODY = 0xFFD84848u;
constexpr uint32_t RENDER_CAPSULE_LIGHT = 0xFFFF6C6Cu;
constexpr uint32_t RENDER_CAPSULE_DARK = 0xFF6C2424u;
constexpr uint32_t RENDER_BOLT = 0xFFFF4040u;
constexpr uint32_t RENDER_PADDLE_BODY = 0xFF37E8D8u;
constexpr uint32_t RENDER_PADDLE_LIGHT = 0xFF52FFFFu;
constexpr uint32_t RENDER_PADDLE_DARK = 0xFF1B746Cu;
constexpr uint32_t RENDER_CANNON_BODY = 0xFFE85050u;
constexpr uint32_t RENDER_CANNON_LIGHT = 0xFFFF7878u;
constexpr uint32_t RENDER_CANNON_DARK = 0xFF742828u;
constexpr uint32_t RENDER_BALL_BODY = 0xFFFFFFFFu;
constexpr uint32_t RENDER_BALL_DARK = 0xFF7F7F7Fu;
constexpr uint32_t RENDER_PANEL = 0xFF101828u;
constexpr uint32_t RENDER_PANEL_BORDER = 0xFF2AC8E8u;

constexpr uint32_t TEXT_WHITE = 0xFFFFFFu;
constexpr uint32_t TEXT_YELLOW = 0xFFE81Fu;
constexpr uint32_t TEXT_CYAN = 0x00DAE8u;
constexpr uint32_t TEXT_GREY = 0x8898A8u;
constexpr uint32_t TEXT_AMBER = 0xFFB347u;
constexpr uint32_t TEXT_RED = 0xE85050u;
constexpr uint32_t LOGO_COLOUR = 0xE8F0FFu;
constexpr unsigned LOGO_MIN_COVERAGE = 25;

constexpr const char *RENDER_WEB_ADDRESS = "norax.example/brikfall";
constexpr const char *RENDER_HELP_LINE =
    "LEFT/RIGHT or LEFT STICK move   MIDDLE or FIRE launch/fire   BACK or SELECT pause";
constexpr const char *RENDER_EXIT_LINE = "hold PLAY 3 s to exit";

// The title's capsule line, its letters those the wall draws from, spaced:
// "hold MIDDLE/FIRE to shoot - catch E S D P capsules".
constexpr char RENDER_CAPSULE_LINE_HEAD[] = "hold MIDDLE/FIRE to shoot - catch ";
constexpr char RENDER_CAPSULE_LINE_TAIL[] = " capsules";
struct RenderCapsuleLine {
    char text[sizeof RENDER_CAPSULE_LINE_HEAD + 2 * LEVEL_CAPSULE_LETTER_COUNT - 1 +
              sizeof RENDER_CAPSULE_LINE_TAIL - 1];
};
constexpr RenderCapsuleLine render_capsule_line() {
    RenderCapsuleLine line{};
    int n = 0;
    for (const char *p = RENDER_CAPSULE_LINE_HEAD; *p != '\0'; ++p) line.text[n++] = *p;
    for (int k = 0; k < LEVEL_CAPSULE_LETTER_COUNT; ++k) {
        if (k > 0) line.text[n++] = ' ';
        line.text[n++] = LEVEL_CAPSULE_LETTERS[k];
    }
    for (const char *p = RENDER_CAPSULE_LINE_TAIL; *p != '\0'; ++p) line.text[n++] = *p;
    line.text[n] = '\0';
    return line;
}
constexpr RenderCapsuleLine RENDER_CAPSULE_LINE = render_capsule_line();

// The star field: a fixed step towards the viewer per frame and a pinhole
// projection with a 560 px focal length around the page centre.
constexpr float STAR_STEP = 0.003795f;
constexpr float STAR_NEAR = 0.05f;
constexpr float STAR_FOCAL = 560.0f;

// One direction coordinate of a star, -1..1, from one draw of the generator.
inline float star_direction() { return static_cast<float>((rand() & 0x7FFF) - 16384) / 16384.0f; }

// Truncation toward zero of a position to whole virtual pixels. Values far
// off the page are pinned well outside it, so that the conversion is defined
// for any float and the integer arithmetic after it cannot overflow.
constexpr int to_px(float v) {
    constexpr float LIMIT = 100000.0f;
    if (!(v > -LIMIT)) return -static_cast<int>(LIMIT); // also not-a-number
    if (v > LIMIT) return static_cast<int>(LIMIT);
    return static_cast<int>(v);
}

constexpr bool odd_period(int32_t elapsed_ms, int32_t period_ms) { return (elapsed_ms / period_ms) % 2 != 0; }

constexpr uint32_t brick_body(char type) {
    switch (type) {
    case 'r': return 0xFFE84040u;
    case 'o': return 0xFFE88A2Au;
    case 'y': return 0xFFE8D82Au;
    case 'g': return 0xFF3AD84Au;
    case 'b': return 0xFF3A6AE8u;
    case 'v': return 0xFF9A4AE8u;
    case 'S': return 0xFFB8C0C8u;
    case 'G': return 0xFFC8A428u;
    default: return 0;
    }
}

// Each colour channel times 3/2 (capped at 255) or halved, opaque.
constexpr uint32_t channel_light(uint32_t c) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t v = ((c >> shift) & 0xFFu) * 3u / 2u;
        out |= (v > 255u ? 255u : v) << shift;
    }
    return out;
}

constexpr uint32_t channel_dark(uint32_t c) { return 0xFF000000u | ((c >> 1) & 0x007F7F7Fu); }

// The box style of every solid object as the five rectangles of its rule,
// in order, through a painter's fill_rect (for painters that only have
// rectangles: the layered clear's list, a clip around the game-over panel).
template <typename Painter>
void bevel_rects(Painter &paint, int x, int y, int w, int h, uint32_t body, uint32_t light, uint32_t dark) {
    paint.fill_rect(x, y, w, h, body);
    paint.fill_rect(x, y, w, 2, light);
    paint.fill_rect(x, y, 2, h, light);
    paint.fill_rect(x, y + h - 2, w, 2, dark);
    paint.fill_rect(x + w - 2, y, 2, h, dark);
}

// ---- pieces of the scene, drawn through any painter --------------------------
//
// A painter has fill_rect(x, y, w, h, colour), put_block(x, y, colour) and
// bevel(x, y, w, h, body, light, dark) in virtual pixels; the renderer's
// draws on the canvas, the benchmark's peer with pixman. The calls, their
// order and their arithmetic are the same for both.

// One step of every star towards the viewer, and the block of each one on
// the page. A star that has passed the viewer restarts far away in a new
// direction (two draws of the generator) and is not drawn this frame.
template <typename Painter> void scene_stars(Painter &paint) {
    for (Star &s : stars) {
        s.z -= STAR_STEP;
        if (s.z <= STAR_NEAR) {
            s.z = 1.0f;
            s.x = star_direction();
            s.y = star_direction();
            continue;
        }
        const int sx = static_cast<int>(s.x * STAR_FOCAL / s.z + 640.0f);
        const int sy = static_cast<int>(s.y * STAR_FOCAL / s.z + 360.0f);
        // Off screen: keep flying until the depth runs out.
        if (sx < 0 || sx >= CANVAS_VIRTUAL_W || sy < 0 || sy >= CANVAS_VIRTUAL_H) continue;
        int b = static_cast<int>((1.0f - 0.85f * s.z) * 235.0f);
        if (b < 30) b = 30;
        const uint32_t grey = static_cast<uint32_t>(b);
        paint.put_block(static_cast<unsigned>(sx), static_cast<unsigned>(sy),
                        0xFF000000u | grey << 16 | grey << 8 | grey);
    }
}

// The three frame bars around the playfield: x, y, w, h.
constexpr int FRAME_BARS[3][4] = {{140, 70, 1000, 6}, {140, 70, 6, 620}, {1134, 70, 6, 620}};

// The frame bars and the wall: every brick bevelled in its colour, gold ones
// with four rivets, a silver one still needing two hits with its mark.
template <typename Painter> void scene_wall(Painter &paint) {
    for (const auto &bar : FRAME_BARS) paint.fill_rect(bar[0], bar[1], bar[2], bar[3], RENDER_FRAME);
    for (int r = 0; r < GAME_BRICK_ROWS; ++r) {
        for (int c = 0; c < GAME_BRICK_COLS; ++c) {
            const Brick &brick = game.bricks[r][c];
            const uint32_t body = brick_body(brick.type);
            if (body == 0) continue;
            const int x = BRICK_BOX_X + BRICK_CELL_W * c;
            const int y = BRICK_BOX_Y + BRICK_CELL_H * r;
            paint.bevel(x, y, BRICK_BOX_W, BRICK_BOX_H, body, channel_light(body), channel_dark(body));
            if (brick.type == 'G') {
                paint.put_block(static_cast<unsigned>(x + 6), static_cast<unsigned>(y + 6), RENDER_RIVET);
                paint.put_block(static_cast<unsigned>(x + 85), static_cast<unsigned>(y + 6), RENDER_RIVET);
                paint.put_block(static_cast<unsigned>(x + 6), static_cast<unsigned>(y + 23), RENDER_RIVET);
                paint.put_block(static_cast<unsigned>(x + 85), static_cast<unsigned>(y + 23), RENDER_RIVET);
            }
            if (brick.hits == 2) paint.fill_rect(x + 45, y + 5, 2, 20, RENDER_MARK);
        }
    }
}

// The paddle, and while the lasers are armed its two cannons, which overlap
// each paddle end by 2 px and stick out 8 px.
template <typename Painter> void scene_paddle(Painter &paint) {
    const int w = game.paddle_width;
    const int left = to_px(game.paddle_x) - w / 2;
    paint.bevel(left, PADDLE_TOP, w, PADDLE_HEIGHT, RENDER_PADDLE_BODY, RENDER_PADDLE_LIGHT, RENDER_PADDLE_DARK);
    if (game.laser_time > 0.0f) {
        paint.bevel(left - 8, 636, 10, 8, RENDER_CANNON_BODY, RENDER_CANNON_LIGHT, RENDER_CANNON_DARK);
        paint.bevel(left + w - 2, 636, 10, 8, RENDER_CANNON_BODY, RENDER_CANNON_LIGHT, RENDER_CANNON_DARK);
    }
}

// The game-over panel, x, y, w, h, and its two borders along the top and
// bottom edges, drawn over the field behind it.
constexpr int GAME_OVER_PANEL[4] = {380, 260, 520, 200};

// The pause panel: its body and its top and bottom borders.
constexpr int PAUSE_PANEL[4] = {440, 320, 400, 80};

template <typename Painter> void scene_pause_panel(Painter &paint) {
    const int x = PAUSE_PANEL[0], y = PAUSE_PANEL[1], w = PAUSE_PANEL[2], h = PAUSE_PANEL[3];
    paint.fill_rect(x, y, w, h, RENDER_PANEL);
    paint.fill_rect(x, y, w, 3, RENDER_PANEL_BORDER);
    paint.fill_rect(x, y + h - 3, w, 3, RENDER_PANEL_BORDER);
}

template <typename Painter> void scene_game_over_panel(Painter &paint) {
    const int x = GAME_OVER_PANEL[0], y = GAME_OVER_PANEL[1], w = GAME_OVER_PANEL[2], h = GAME_OVER_PANEL[3];
    paint.fill_rect(x, y, w, h, RENDER_PANEL);
    paint.fill_rect(x, y, w, 3, RENDER_PANEL_BORDER);
    paint.fill_rect(x, y + h - 3, w, 3, RENDER_PANEL_BORDER);
}
