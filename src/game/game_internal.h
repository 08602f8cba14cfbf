// What only the game's tests need of the game record.
#pragma once

#include "src/game/game.h"

// Puts the record back to its program-start values (start-up relies on static
// initialisation).
void game_reset();
