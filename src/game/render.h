// Drawing of every screen: star field, title, playfield, HUD and overlays.
#pragma once

#include <cstdint>

#include "src/display/canvas.h"
#include "src/display/font.h"

constexpr int STAR_COUNT = 70;

struct Star {
    float x, y, z; // x, y in -1..1 (direction), z in 0.05..1.0 (depth)
};

extern Star stars[STAR_COUNT];

// Places the 70 stars; called right after the generator is seeded.
void starfield_init();
// Draws the whole frame for the current game state and advances the stars.
void game_render(const Canvas *canvas, const Font *font, int32_t elapsed_ms);
