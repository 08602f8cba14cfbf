// The paddle's travel, for physics.cpp and the soak's invariants; the rest of
// the game moves the paddle through game_update.
#pragma once

constexpr float PHYS_PADDLE_MIN_X = 146.0f; // inner edges of the side bars
constexpr float PHYS_PADDLE_MAX_X = 1134.0f;
