// The one game record, its program-start values and the score.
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

} // namespace

Game game = GAME_START;

void game_reset() { game = GAME_START; }

void game_add_score(int points) {
    Game &g = game;
    g.score = g.score > INT_MAX - points ? INT_MAX : g.score + points;
}

void game_raise_best() {
    if (game.score > game.best) game.best = game.score;
}
