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

// Ball speed: 400 px/s, 35 more per level cleared, at most 620; 72 % while slow.
constexpr int PHYS_SPEED_BASE = 400;
constexpr int PHYS_SPEED_PER_LEVEL = 35;
constexpr int PHYS_SPEED_MAX = 620;
constexpr float PHYS_SLOW_FACTOR = 0.72f;
constexpr float PHYS_SUBSTEP_PX = 10.0f;      // a sub-step moves at most about this far

constexpr float PHYS_BALL_HALF = 5.0f;        // the ball is a 10 x 10 square
constexpr float PHYS_PADDLE_BAND_TOP = 635.0f;
constexpr float PHYS_PADDLE_BAND_BOTTOM = 656.0f;
constexpr float PHYS_PADDLE_BOUNCE_Y = 634.0f;
constexpr float PHYS_MAX_BOUNCE_ANGLE = 1.0471975f; // 60 degrees at the paddle ends
constexpr float PHYS_DEG_TO_RAD = 0.01745f;
constexpr int PHYS_LAUNCH_SPREAD_DEG = 15;    // launch angle -15 .. 14 degrees

constexpr int PHYS_LEVEL_BONUS = 1000;

// min(400 + 35 * levels_cleared, 620), times 0.72 while the slow effect runs.
float game_target_speed();
// One fresh ball resting on the paddle, the others cleared: at a level load
// and after a lost life.
void game_serve_ball();
// Releases every ball resting on the paddle and switches to STATE_PLAY.
void game_launch();
// One simulation step: key is the goggle KeyCode held now, dt the frame time in
// seconds, axis the analog paddle axis as a multiple of 640 px/s.
void game_update(int key, float dt, float axis);
// One hit on the (non-empty) brick in that cell.
void game_hit_brick(int col, int row);

// The grid cell under the point (x, y), the same lookup for a ball centre and
// a laser bolt: true, with the cell, when the point lies over the grid and the
// cell holds a brick.
bool game_brick_at(float x, float y, int *col, int *row);
// Adds points to the score (it stops at the largest int instead of wrapping).
void game_add_score(int points);
// Raises best to the score if the score is higher.
void game_raise_best();
