// The game record put into known scenes for drawing: the wall from a layout,
// balls, capsules and bolts placed by hand, the star field as at start-up.
// No test framework in here: the rendering tests and the benchmarks build
// their scenes from the same pieces, so that both draw the very same frames.
#pragma once

#include <cstdlib>

#include "src/game/game.h"
#include "src/game/render.h"
#include "src/game/render_internal.h"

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

inline void scene_title() {
    scene_reset();
    game.best = 12340;
}

inline void scene_serve() {
    scene_new_game();
    game.best = 12340;
    set_wall(kLayout1);
    add_ball(640.0f, 633.0f, 0.0f, 0.0f, 1);
    game.state = STATE_SERVE;
}

// Every brick type, silver both whole and cracked, two balls, the wide
// paddle and both effect timers.
inline void scene_play_full_wall() {
    scene_new_game();
    set_wall("rrrrrrrrrr" "oooooooooo" "yyyyyyyyyy" "gggggggggg" "bbbbbbbbbb" "vvvvvvvvvv" "SSSSSSSSSS"
             "GGGGGGGGGG");
    for (int c = 1; c < GAME_BRICK_COLS; c += 2) game.bricks[6][c].hits = 1;
    game.state = STATE_PLAY;
    game.score = 123456;
    game.best = 234567;
    game.level = 3;
    game.levels_cleared = 2;
    game.lives = 4;
    game.paddle_x = 655.4f;
    game.paddle_width = 170;
    game.wide = true;
    game.wide_time = 18.4f;
    game.slow_time = 7.9f;
    add_ball(702.6f, 500.3f, 180.0f, -240.0f);
    add_ball(400.9f, 420.1f, -200.0f, 150.0f);
}

// Capsules of every letter and four bolts in flight over a broken wall,
// three balls, the paddle against the left wall, the slow effect alone in
// its last second and six lives.
inline void scene_play_capsules_bolts() {
    scene_new_game();
    set_wall(kLayout3);
    game.bricks[0][3] = Brick{};
    game.bricks[0][4] = Brick{};
    game.bricks[2][4].hits = 1;
    game.bricks[5][2] = Brick{};
    game.state = STATE_PLAY;
    game.score = 1234567;
    game.best = 1234567;
    game.level = 7;
    game.levels_cleared = 6;
    game.lives = 6;
    game.paddle_x = 210.0f;
    game.slow_time = 0.4f;
    add_capsule(290.0f, 161.0f, 'E');
    add_capsule(490.5f, 300.2f, 'S');
    add_capsule(690.0f, 455.7f, 'D');
    add_capsule(236.0f, 600.0f, 'P');
    add_bolt(163.0f, 580.0f);
    add_bolt(257.0f, 580.0f);
    add_bolt(163.0f, 350.0f);
    add_bolt(257.0f, 350.0f);
    add_ball(560.2f, 380.8f, 150.0f, -300.0f);
    add_ball(812.7f, 250.1f, -150.0f, -300.0f);
    add_ball(980.0f, 600.4f, 300.0f, 200.0f);
}

inline void scene_pause() {
    scene_new_game();
    set_wall(kLayout2);
    game.state = STATE_PLAY;
    game.paused = 1;
    game.score = 2480;
    game.best = 12340;
    game.level = 2;
    game.levels_cleared = 1;
    game.paddle_x = 702.0f;
    add_ball(655.0f, 350.0f, 120.0f, -300.0f);
}

struct Scene {
    const char *name;
    void (*setup)();
    int32_t elapsed_ms; // chosen so that every blinking text is shown
};

// The golden scenes: every screen of the game, as the golden frame test
// (docs/frames) and the browser build's scene page draw them.
inline constexpr Scene kScenes[] = {
    {"title", scene_title, 1500},
    {"serve", scene_serve, 1200},
    {"play-full-wall", scene_play_full_wall, 2000},
    {"play-capsules-bolts", scene_play_capsules_bolts, 3333},
    {"pause", scene_pause, 900},
    {"level-clear", scene_level_clear, 1700},
    {"game-over", scene_game_over, 2600},
};

} // namespace render_test
