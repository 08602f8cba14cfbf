// Ball, paddle and brick physics.
#pragma once

#include "src/game/game.h"

#include <cstdint>

// Releases every ball resting on the paddle and switches to STATE_PLAY at
// monotonic time now_ms (the turn's, from game_step).
void game_launch(int32_t now_ms);
// One simulation step: key is the goggle KeyCode held now, dt the frame time in
// seconds, axis the analog paddle axis as a multiple of 640 px/s, now_ms the
// turn's monotonic time, which a change of state it makes notes.
void game_update(int key, float dt, float axis, int32_t now_ms);
