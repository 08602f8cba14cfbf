// Capsules, power-ups and paddle lasers.
#pragma once

constexpr float POWER_CAPSULE_FALL_SPEED = 170.0f; // px/s downward
constexpr float POWER_CATCH_TOP = 630.0f;          // catch band of the capsule centre
constexpr float POWER_CATCH_BOTTOM = 664.0f;
constexpr int POWER_CATCH_MARGIN = 23;             // half a capsule beyond the paddle half width
constexpr float POWER_CAPSULE_GONE_Y = 750.0f;
constexpr int POWER_CAPSULE_POINTS = 500;
constexpr float POWER_WIDE_SECONDS = 25.0f;        // E
constexpr float POWER_SLOW_SECONDS = 20.0f;        // S
constexpr float POWER_SPLIT_ANGLE = 0.45f;         // D: copies turned this far either way

constexpr float POWER_BOLT_START_Y = 632.0f;
constexpr int POWER_BOLT_INSET = 6;                // cannon column inside each paddle end
constexpr float POWER_BOLT_SPEED = 950.0f;         // px/s upward
constexpr float POWER_BOLT_END_Y = 76.0f;          // the top bar
constexpr int POWER_LASER_COOLDOWN_MS = 280;
constexpr int POWER_LASER_BUSY = 2;                // more bolts than this in flight: no shot

// Tries to shoot one pair of bolts (cool-down 280 ms, no shot while more than
// two bolts are in flight).
void game_fire_laser();
// Step 9 of game_update: bolts move up and hit bricks.
void game_update_lasers(float dt);
// Step 10 of game_update: capsules fall and are caught; half_width is the
// paddle half width from the start of the step.
void game_update_capsules(float dt, int half_width);
