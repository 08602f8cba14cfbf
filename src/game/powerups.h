// Capsules, power-ups and paddle lasers.
#pragma once

#include <cstdint>

// Tries to shoot one pair of bolts at monotonic time now_ms, the turn's
// (cool-down 280 ms, no shot while more than two bolts are in flight).
void game_fire_laser(int32_t now_ms);
// Step 9 of game_update: bolts move up and hit bricks.
void game_update_lasers(float dt);
// Step 10 of game_update: capsules fall and are caught; half_width is the
// paddle half width from the start of the step.
void game_update_capsules(float dt, int half_width);
