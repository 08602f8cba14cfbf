// The four built-in wall layouts and the level load.
#pragma once

constexpr int LEVEL_LAYOUT_COUNT = 4;
// Four 80-character layouts, 8 rows of 10 columns, row 0 at the top; '.' empty.
extern const char *const LEVEL_LAYOUTS[LEVEL_LAYOUT_COUNT];

// Fills the wall for level number `level` (1 or more), assigns capsules from the
// random generator and puts one ball on the paddle; ends in STATE_SERVE.
void game_load_level(int level);
// Points for destroying a brick of this type (0 for gold and empty).
int brick_points(char type);
