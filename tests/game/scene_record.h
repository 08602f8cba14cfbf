// The game record put into known scenes for drawing: the wall from a layout,
// balls, capsules and bolts placed by hand, the star field as at start-up.
// No test framework in here: the rendering tests and the benchmarks build
// their scenes from the same pieces, so that both draw the very same frames.
#pragma once

#include <cstdlib>

#include "src/game/game.h"
#include "src/game/render.h"

namespace render_test {

// The four level layouts, as the wall shows them.
constexpr const char *kLayout1 =
    "rrrrrrrrrr" "oooooooooo" "yyyyyyyyyy" "gggggggggg" "bbbbbbbbbb" "vvvvvvvvvv" ".........." "..........";
constexpr const char *kLayout2 =
    "S.S.S.S.S." ".r.r.r.r.r" "S.S.S.S.S." ".o.o.o.o.o" "S.S.S.S.S." ".y.y.y.y.y" ".........." "..........";
constexpr const char *kLayout3 =
    "G.rrrrrr.G" "G.r....r.G" "G.r.SS.r.G" "G.r.SS.r.G" "G.r....r.G" "G.yySSyy.G" ".........." "..........";
constexpr const char *kLayout4 =
    "bbb...o..o" "b..b...oo." "b..b...oo." "b.bb..o..o" ".bb...o..o" ".........." ".........." "..........";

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

// A level just cleared: a capsule still falling and a ball still moving.
inline void scene_level_clear() {
    scene_new_game();
    game.state = STATE_LEVEL_CLEAR;
    game.score = 6100;
    game.best = 12340;
    game.levels_cleared = 1;
    game.paddle_x = 590.0f;
    add_capsule(500.0f, 400.0f, 'P');
    add_ball(800.5f, 300.5f, 250.0f, 250.0f);
}

// Remaining bricks, a capsule and a bolt frozen in place, the last ball
// gone, and a final score that ties the best.
inline void scene_game_over() {
    scene_new_game();
    set_wall(kLayout4);
    game.bricks[0][0] = Brick{};
    game.bricks[4][6] = Brick{};
    game.state = STATE_GAME_OVER;
    game.lives = 0;
    game.score = 4210;
    game.best = 4210;
    game.level = 4;
    game.levels_cleared = 3;
    game.paddle_x = 880.0f;
    add_capsule(300.0f, 500.0f, 'D');
    add_bolt(700.0f, 200.0f);
}

} // namespace render_test
