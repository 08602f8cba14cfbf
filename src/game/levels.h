// The wall: the level load from the built-in layouts, the brick under a
// point and a hit on it, the ball speed and serving a ball.
#pragma once

#include <cstdint>

// Fills the wall for level number `level` (1 or more), assigns capsules from the
// random generator and puts one ball on the paddle; ends in STATE_SERVE, entered
// at monotonic time now_ms (the turn's).
void game_load_level(int level, int32_t now_ms);

// min(400 + 35 * levels_cleared, 620), times 0.72 while the slow effect runs.
float game_target_speed();
// The grid cell under the point (x, y), the same lookup for a ball centre and
// a laser bolt: true, with the cell, when the point lies over the grid and the
// cell holds a brick.
bool game_brick_at(float x, float y, int *col, int *row);
// One hit on the (non-empty) brick in that cell: damage, or points, the best
// score, its capsule set falling and the brick gone.
void game_hit_brick(int col, int row);
// One fresh ball resting on the paddle, the others cleared: at a level load
// and after a lost life.
void game_serve_ball();
