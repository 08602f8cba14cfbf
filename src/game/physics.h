// Ball, paddle and brick physics.
#pragma once

#include "game/game.h"

// min(400 + 35 * levels_cleared, 620), times 0.72 while the slow effect runs.
float game_target_speed();
// Releases every ball resting on the paddle and switches to STATE_PLAY.
void game_launch();
// One simulation step: key is the goggle KeyCode held now, dt the frame time in
// seconds, axis the analog paddle axis as a multiple of 640 px/s.
void game_update(int key, float dt, float axis);
// One hit on the (non-empty) brick in that cell.
void game_hit_brick(int col, int row);
