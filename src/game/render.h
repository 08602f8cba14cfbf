// Drawing of every screen: star field, title, playfield, HUD and overlays.
#pragma once

#include <cstdint>

#include "src/display/canvas.h"
#include "src/display/font.h"

// Places the 70 stars; called right after the generator is seeded.
void starfield_init();
// Draws the whole frame for the current game state and advances the stars.
// The canvas learns what the frame's clear tells it of the page.
void game_render(Canvas *canvas, const Font *font, int32_t elapsed_ms);
