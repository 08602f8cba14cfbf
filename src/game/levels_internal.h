// The layouts and the brick types behind the wall, for levels.cpp and its
// tests; the rest of the game loads a level and hits bricks through levels.h.
#pragma once

// Chance, in 100, that a destructible brick carries a capsule, and the letters
// it may carry (drawn with equal chance: rand() % LEVEL_CAPSULE_LETTER_COUNT).
// The title's capsule line and the emulated goggles' frame checker take the
// letters from here; each letter's effect is a case of apply_capsule
// (powerups.cpp).
constexpr int LEVEL_CAPSULE_PERCENT = 36;
constexpr char LEVEL_CAPSULE_LETTERS[] = "ESDP";
constexpr int LEVEL_CAPSULE_LETTER_COUNT = static_cast<int>(sizeof LEVEL_CAPSULE_LETTERS) - 1;

constexpr int LEVEL_LAYOUT_COUNT = 4;
constexpr int LEVEL_CELLS = 80; // 8 rows of 10 columns
// Four 80-character layouts, 8 rows of 10 columns, row 0 at the top; '.' empty.
extern const char *const LEVEL_LAYOUTS[LEVEL_LAYOUT_COUNT];

// Points for destroying a brick of this type (0 for gold and empty).
int brick_points(char type);
// Hits a fresh brick of this type needs (2 for silver, 1 for the others).
int brick_hits(char type);
// Whether a brick of this type counts toward clearing the level (all but gold).
bool brick_destructible(char type);
