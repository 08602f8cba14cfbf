// The screen state machine: title, serve, play, level clear and game over,
// with pause beside serve and play. game_step runs the current state's
// handler once per displayed frame, before the frame is drawn. Every change
// of state goes through game_set_state (game.cpp, with the entry actions);
// these are all of them:
//
//   from          trigger                      to            made by
//   title         fire                         serve         step_title: new game, game_load_level(1)
//   serve         fire                         play          step_serve: game_launch
//   play          last ball lost, lives left   serve         game_update (physics.cpp)
//   play          last ball lost, no life left game over     game_update: best score saved
//   play          no destructible brick left   level clear   game_update: 1000 points
//   level clear   more than 1600 ms in it      serve         step_level_clear: game_load_level
//   game over     fire                         title         step_game_over
#include "src/game/state.h"

#include "src/game/game.h"
#include "src/game/levels.h"
#include "src/game/physics.h"
#include "src/game/powerups.h"
#include "src/game/state_internal.h"
#include "src/input/keys.h"
#include "src/os/clock.h"

namespace {

constexpr int STATE_LEVEL_CLEAR_MS = 1600; // the field keeps moving this long
constexpr int STATE_NEW_GAME_LIVES = 3;

void step_title(const GameInput *in, float, int32_t now_ms) {
    if (!in->fire_pressed) return; // pause means nothing here
    Game &g = game;
    g.lives = STATE_NEW_GAME_LIVES;
    g.score = 0;
    g.level = 1;
    g.levels_cleared = 0;
    g.laser_time = STATE_LASER_SECONDS;
    game_load_level(1, now_ms); // leaves the machine in STATE_SERVE
}

void step_serve(const GameInput *in, float dt, int32_t now_ms) {
    Game &g = game;
    if (in->fire_pressed) {
        // Launches even while paused; the game then stays paused, the ball
        // waiting in the air until it is resumed.
        game_launch(now_ms);
    } else if (in->pause_pressed) {
        g.paused = !g.paused;
    }
    if (!g.paused) game_update(in->held_key, dt, in->axis, now_ms);
}

void step_play(const GameInput *in, float dt, int32_t now_ms) {
    Game &g = game;
    if (in->pause_pressed) {
        g.paused = !g.paused; // a fire press in the same frame does not resume
    } else if (g.paused && in->fire_pressed) {
        g.paused = 0;
    }
    if (g.paused) return;
    if (g.laser_time > 0.0f && in->fire_held) game_fire_laser(now_ms);
    game_update(in->held_key, dt, in->axis, now_ms);
}

void step_level_clear(const GameInput *, float dt, int32_t now_ms) {
    Game &g = game;
    // The field keeps moving, the paddle does not, nothing can be lost.
    game_update(KEY_NONE, dt, 0.0f, now_ms);
    if (ms_diff(now_ms, g.state_since_ms) > STATE_LEVEL_CLEAR_MS) {
        g.level++;
        game_load_level(g.level, now_ms);
    }
}

void step_game_over(const GameInput *in, float, int32_t now_ms) {
    // The best score was saved when the game ended.
    if (in->fire_pressed) game_set_state(STATE_TITLE, now_ms);
}

using StateHandler = void (*)(const GameInput *, float, int32_t);

constexpr StateHandler STATE_HANDLERS[GAME_STATE_COUNT] = {
    step_title,       // STATE_TITLE
    step_serve,       // STATE_SERVE
    step_play,        // STATE_PLAY
    step_level_clear, // STATE_LEVEL_CLEAR
    step_game_over,   // STATE_GAME_OVER
};

} // namespace

void game_step(const GameInput *input, float dt, int32_t now_ms) {
    const int s = game.state;
    if (input == nullptr || s < 0 || s >= GAME_STATE_COUNT) return;
    STATE_HANDLERS[s](input, dt, now_ms);
}
