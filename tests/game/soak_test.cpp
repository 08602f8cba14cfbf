// Long random play: thousands of frames with an auto-pilot and random inputs
// at varied frame times, the record's invariants checked after every step.
#include <algorithm>
#include <cmath>
#include <random>

#include "tests/game/game_fixture.h"

namespace {

// Recounts the wall from the brick types and never reads bricks_left, so check_invariants can hold
// the running counter against it. It reads the global game, which is the same record that the
// caller passes as g.
int destructible_in_wall() {
    int n = 0;
    for (auto &row : game.bricks)
        for (Brick &b : row) n += brick_destructible(b.type);
    return n;
}

// Steers under the lowest falling ball, else under the lowest capsule.
GameInput pilot(std::mt19937 &rng, bool lazy) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    GameInput in = no_input();
    float target = game.paddle_x;
    // -1 marks that nothing has been found yet. The capsule loop below runs only while it is still
    // negative, so one falling ball is enough to make the pilot ignore the capsules.
    float lowest = -1.0f;
    for (int i = 0; i < game.ball_count; ++i) {
        const Ball &b = game.balls[i];
        // y grows downwards, so a positive vy is a falling ball and the largest y is the one that
        // will reach the paddle's height first at equal speed.
        if (!b.stuck && b.vy > 0 && b.y > lowest) {
            lowest = b.y;
            target = b.x;
        }
    }
    if (lowest < 0)
        for (int i = 0; i < game.capsule_count; ++i)
            if (game.capsules[i].y > lowest) {
                lowest = game.capsules[i].y;
                target = game.capsules[i].x;
            }
    if (lazy) {
        const float r = unit(rng);
        // One draw picks the key: 30 % left, 30 % right, 10 % KEY_PLAY and 30 % none.
        in.held_key = r < 0.3f ? KEY_LEFT : (r < 0.6f ? KEY_RIGHT : (r < 0.7f ? KEY_PLAY : KEY_NONE));
    } else if (unit(rng) < 0.5f) {
        // About half of the careful frames steer by the axis, in proportion to the distance: 100
        // units to the right give 2.5, and from 160 units on the value stays at 4. The other half
        // use keys, with a band of 20 units on both sides where no key is held, so the paddle does
        // not jitter around its target.
        in.axis = std::clamp((target - game.paddle_x) / 40.0f, -4.0f, 4.0f);
    } else if (target < game.paddle_x - 20) {
        in.held_key = KEY_LEFT;
    } else if (target > game.paddle_x + 20) {
        in.held_key = KEY_RIGHT;
    }
    in.fire_pressed = unit(rng) < 0.04f;
    in.pause_pressed = unit(rng) < 0.005f;
    in.fire_held = unit(rng) < 0.4f;
    return in;
}

struct Counts {
    int level_clears = 0;
    int game_overs = 0;
    int bricks = 0;
    int catches = 0;
};

// An ASSERT in here returns from this function only, so the caller has to ask HasFatalFailure
// after the call.
void check_invariants(const Game &before, const Game &g, bool new_game, float dt, Counts *counts) {
    ASSERT_GE(g.state, STATE_TITLE);
    ASSERT_LE(g.state, STATE_GAME_OVER);
    ASSERT_GE(g.ball_count, 0);
    ASSERT_LE(g.ball_count, GAME_MAX_BALLS);
    ASSERT_GE(g.capsule_count, 0);
    ASSERT_LE(g.capsule_count, GAME_MAX_CAPSULES);
    ASSERT_GE(g.laser_count, 0);
    ASSERT_LE(g.laser_count, GAME_MAX_LASERS);
    ASSERT_EQ(g.bricks_left, destructible_in_wall());
    ASSERT_LE(g.lives, GAME_MAX_LIVES);
    ASSERT_GE(g.paddle_width, PADDLE_NARROW);
    ASSERT_LE(g.paddle_width, PADDLE_WIDE);
    ASSERT_TRUE(std::isfinite(g.paddle_x));
    if (g.state == STATE_SERVE || g.state == STATE_PLAY) {
        ASSERT_GE(g.ball_count, 1);
    }

    for (int i = 0; i < g.ball_count; ++i) {
        const Ball &b = g.balls[i];
        ASSERT_TRUE(std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.vx) && std::isfinite(b.vy)) << i;
        ASSERT_GE(b.x, BALL_MIN_X) << i;
        ASSERT_LE(b.x, BALL_MAX_X) << i;
        ASSERT_GE(b.y, BALL_MIN_Y) << i;
        ASSERT_LT(b.y, BALL_LOST_Y) << i;
    }
    for (int i = 0; i < g.capsule_count; ++i) ASSERT_LT(g.capsules[i].y, 750.0f);
    for (int i = 0; i < g.laser_count; ++i) ASSERT_GT(g.lasers[i].y, 76.0f);

    // The title screen keeps the last score, so a comparison with the record before the step would
    // fail at the start of a new game.
    if (new_game) {
        ASSERT_EQ(g.score, 0);
        return;
    }
    ASSERT_GE(g.score, before.score) << "the score never falls within a game";
    // Loading a level refills the wall, which makes the change of bricks_left meaningless for that
    // step.
    const bool loaded = g.level != before.level;
    const bool destroyed = !loaded && g.bricks_left < before.bricks_left;
    counts->bricks += destroyed ? before.bricks_left - g.bricks_left : 0;
    // Adds 1 only on the step that enters the state, not on the later steps spent in it.
    counts->level_clears += g.state == STATE_LEVEL_CLEAR && before.state != STATE_LEVEL_CLEAR;
    counts->game_overs += g.state == STATE_GAME_OVER && before.state != STATE_GAME_OVER;
    if (destroyed) {
        // Every destroyed brick raises best to the score; only capsules
        // caught later in the same step (500 each) can put it behind.
        int could_catch = 0;
        // Counts capsules that could reach y 630 within this step at 170 units per second: with dt
        // 0.1 one at y 615 gets to 632 and counts. The paddle's x is left out, so the count can be
        // too high, which only loosens the bound.
        for (int i = 0; i < before.capsule_count; ++i)
            could_catch += before.capsules[i].y + 170.0f * dt >= 630.0f;
        ASSERT_GE(g.best, g.score - 500 * could_catch);
    }
    // A catch is inferred from the score. A rise without a destroyed brick and without a change of
    // state, which rules out the level-clear bonus, is taken as capsules of 500, so a rise of 1000
    // counts as two.
    if (g.best == before.best && g.score > before.score && !destroyed && g.state == before.state)
        counts->catches += (g.score - before.score) / 500;
}

class SoakSeedTest : public GameTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(SoakSeedTest, RandomPlayKeepsTheRecordSound) {
    // The game's own generator gets the seed too, so each run builds other
    // capsule patterns and launch angles.
    srand(GetParam());
    // The pilot draws from its own generator, so its draws do not shift the sequence the game
    // takes from rand.
    std::mt19937 rng(GetParam());
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Counts counts;
    for (int frame = 0; frame < 50000; ++frame) {
        // Mostly frames of 33..40 ms, sometimes a stall (0.1 s), sometimes tiny.
        const float r = unit(rng);
        // unit stays below 1, so the casts give 1 to 10 ms for the tiny frames and 33 to 40 ms for
        // the usual ones.
        const int ms = r < 0.05f ? 100
                                 : (r < 0.1f ? 1 + static_cast<int>(unit(rng) * 10)
                                             : 33 + static_cast<int>(unit(rng) * 8));
        const float dt = static_cast<float>(ms) / 1000.0f;
        // Frames 2100 to 2799 of every 2800 are the careless ones.
        const bool lazy = (frame / 700) % 4 == 3; // now and then a careless player
        const GameInput in = pilot(rng, lazy);

        const Game before = game;
        // The clock moves by the same ms that dt stands for, before the step, so timers on the
        // clock and motion by dt stay together.
        advance_ms(ms);
        game_step(&in, dt, monotonic_ms());
        take_tones();
        const bool new_game = before.state == STATE_TITLE && game.state == STATE_SERVE;
        check_invariants(before, game, new_game, dt, &counts);
        // Stops at the first bad step; otherwise a broken record could report again on thousands
        // of later frames.
        if (HasFatalFailure()) {
            ADD_FAILURE() << "at frame " << frame << ", state " << before.state << " -> " << game.state;
            return;
        }
    }
    // The run reached the events it is meant to exercise.
    EXPECT_GT(counts.bricks, 100);
    EXPECT_GT(counts.level_clears, 0);
    EXPECT_GT(counts.game_overs, 0);
    EXPECT_GT(counts.catches, 0);
    RecordProperty("level_clears", counts.level_clears);
    RecordProperty("game_overs", counts.game_overs);
}

INSTANTIATE_TEST_SUITE_P(Soak, SoakSeedTest, ::testing::Values(1337u, 7u, 20240601u));

} // namespace
