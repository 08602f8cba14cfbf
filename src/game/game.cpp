// The one game record, its program-start values, the state changes and the
// score.
#include "src/game/game.h"

#include <climits>

#include "src/game/game_internal.h"

namespace {

// Title screen, not paused, a narrow paddle in the middle, no game yet; every
// array empty. `best` is filled by hiscore_load at start-up.
constexpr Game GAME_START = {
    .state = STATE_TITLE,
    .paused = 0,
    .paddle_x = PADDLE_START_X,
    .paddle_width = PADDLE_NARROW,
    .score = 0,
    .best = 0,
    .lives = 0,
    .level = 0,
    .levels_cleared = 0,
    .state_since_ms = 0,
    .ball_count = 0,
    .balls = {},
    .bricks = {},
    .bricks_left = 0,
    .capsule_count = 0,
    .capsules = {},
    .laser_count = 0,
    .lasers = {},
    .last_shot_ms = 0,
    .laser_time = 0.0f,
    .slow_time = 0.0f,
    .wide = false,
    .wide_time = 0.0f,
};

// The states whose entry notes the time in state_since_ms: serve, level
// clear and game over (the level clear's pause counts from it).
constexpr bool STATE_ENTRY_STAMPS_TIME[GAME_STATE_COUNT] = {
    false, // STATE_TITLE
    true,  // STATE_SERVE
    false, // STATE_PLAY
    true,  // STATE_LEVEL_CLEAR
    true,  // STATE_GAME_OVER
};

} // namespace

Game game = GAME_START;

void game_reset() { game = GAME_START; }

void game_set_state(GameState next, int32_t now_ms) {
    Game &g = game;
    g.state = next;
    if (next >= 0 && next < GAME_STATE_COUNT && STATE_ENTRY_STAMPS_TIME[next]) g.state_since_ms = now_ms;
}

void game_add_score(int points) {
    Game &g = game;
    g.score = g.score > INT_MAX - points ? INT_MAX : g.score + points;
}

void game_raise_best() {
    if (game.score > game.best) game.best = game.score;
}
