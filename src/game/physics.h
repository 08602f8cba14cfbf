// Ball, paddle and brick physics.
#pragma once

#include "src/game/game.h"

// Paddle motion: digital steering speed, the analog axis unit, the cap.
constexpr float PHYS_PADDLE_KEY_SPEED = 640.0f;
constexpr float PHYS_PADDLE_AXIS_UNIT = 640.0f;
constexpr float PHYS_PADDLE_MAX_SPEED = 2560.0f;
constexpr int PHYS_PADDLE_WIDTH_STEP = 6;     // px per update toward the target width
constexpr float PHYS_PADDLE_MIN_X = 146.0f;   // inner edges of the side bars
constexpr float PHYS_PADDLE_MAX_X = 1134.0f;

constexpr float PHYS_SUBSTEP_PX = 10.0f;      // a sub-step moves at most about this far

constexpr float PHYS_BALL_HALF = 5.0f;        // the ball is a 10 x 10 square
constexpr float PHYS_PADDLE_BAND_TOP = 635.0f;
constexpr float PHYS_PADDLE_BAND_BOTTOM = 656.0f;
constexpr float PHYS_PADDLE_BOUNCE_Y = 634.0f;
constexpr float PHYS_MAX_BOUNCE_ANGLE = 1.0471975f; // 60 degrees at the paddle ends
constexpr float PHYS_DEG_TO_RAD = 0.01745f;
constexpr int PHYS_LAUNCH_SPREAD_DEG = 15;    // launch angle -15 .. 14 degrees

constexpr int PHYS_LEVEL_BONUS = 1000;

// Releases every ball resting on the paddle and switches to STATE_PLAY.
void game_launch();
// One simulation step: key is the goggle KeyCode held now, dt the frame time in
// seconds, axis the analog paddle axis as a multiple of 640 px/s.
void game_update(int key, float dt, float axis);
