// Ball, paddle and brick physics.
#pragma once

#include "src/game/game.h"

// Releases every ball resting on the paddle and switches to STATE_PLAY.
void game_launch();
// One simulation step: key is the goggle KeyCode held now, dt the frame time in
// seconds, axis the analog paddle axis as a multiple of 640 px/s.
void game_update(int key, float dt, float axis);
