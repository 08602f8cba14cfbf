// Autoplay: the simulator plays the game by itself through the goggle keys,
// for demos and long runs. It reads the game record between the game's turns
// and answers with the key to hold: LEFT or RIGHT to bring the paddle under
// the ball that will come down first (where it will come down, walls
// included), MIDDLE when lined up (lasers fire while it is held), and short
// MIDDLE taps to start, launch and leave the game-over panel after a pause
// that lets each screen be seen.
#pragma once

#include <cstdint>

#include "src/game/game.h"

struct Autoplay {
    int last_state;
    int last_paused;
    uint32_t state_since_ms; // when the state or the pause last changed
    int catches;             // falling balls met, to vary the aim
    bool was_falling[GAME_MAX_BALLS];
};

constexpr uint32_t AUTOPLAY_TITLE_WAIT_MS = 1200;
constexpr uint32_t AUTOPLAY_SERVE_WAIT_MS = 400;
constexpr uint32_t AUTOPLAY_OVER_WAIT_MS = 2500;
constexpr uint32_t AUTOPLAY_TAP_DOWN_MS = 120; // two key polls and a bit
constexpr uint32_t AUTOPLAY_TAP_UP_MS = 200;
constexpr float AUTOPLAY_DEAD_BAND = 10.0f;

void autoplay_reset(Autoplay *a);
// The goggle KeyCode to hold at now_ms, or KEY_NONE.
int autoplay_step(Autoplay *a, const Game &g, uint32_t now_ms);
// Where a ball at (x, y) moving (vx, vy) with vy > 0 crosses the height of a
// ball resting on the paddle, bouncing off the side walls on the way.
float autoplay_landing_x(float x, float y, float vx, float vy);
