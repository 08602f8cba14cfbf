// Shared fixture of the game tests: a fresh game record, an empty sound queue,
// the manual clock and the generator seeded as at start-up; helpers to build
// a wall, place balls and read out the tones pushed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/game/game.h"
#include "src/game/game_internal.h"
#include "src/game/levels.h"
#include "src/game/levels_internal.h"
#include "src/game/physics.h"
#include "src/game/powerups.h"
#include "src/game/state.h"
#include "src/game/state_internal.h"
#include "src/input/keys.h"
#include "src/os/clock.h"
#include "tests/sound/sfx_fixture.h"

inline void advance_ms(int ms) { standin_clock_advance_us(static_cast<uint64_t>(ms) * 1000u); }

inline void clear_wall() {
    for (auto &row : game.bricks)
        for (Brick &b : row) b = Brick{};
    game.bricks_left = 0;
}

inline void set_brick(int row, int col, char type, char capsule = 0) {
    Brick &b = game.bricks[row][col];
    if (brick_destructible(b.type)) game.bricks_left--;
    b.type = type;
    b.hits = static_cast<uint8_t>(brick_hits(type));
    b.capsule = capsule;
    if (brick_destructible(type)) game.bricks_left++;
}

inline Ball &add_ball(float x, float y, float vx, float vy, int stuck = 0) {
    Ball &b = game.balls[game.ball_count++];
    b = Ball{x, y, vx, vy, stuck};
    return b;
}

inline void add_capsule(float x, float y, char letter) {
    game.capsules[game.capsule_count++] = Capsule{x, y, letter};
}

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin_reset();
        standin_clock_manual(true);
        game_reset();
        sfx_queue_reset();
        srand(1337);
    }
    void TearDown() override {
        standin_reset();
        sfx_queue_reset();
    }

    // A game in play with no ball yet, a wall holding one red brick in the top
    // left corner (so that the level is not cleared by accident) and lasers
    // armed.
    void start_play() {
        game.lives = 3;
        game.level = 1;
        game.levels_cleared = 0;
        game.laser_time = STATE_LASER_SECONDS;
        game.state = STATE_PLAY;
        game.ball_count = 0;
        clear_wall();
        set_brick(0, 0, 'r');
    }
};

inline GameInput no_input() { return GameInput{false, false, false, KEY_NONE, 0.0f}; }
inline GameInput fire_press() {
    GameInput in = no_input();
    in.fire_pressed = true;
    return in;
}
inline GameInput pause_press() {
    GameInput in = no_input();
    in.pause_pressed = true;
    return in;
}
