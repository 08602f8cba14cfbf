// PLACEHOLDER: temporary definitions until the game modules land; each is
// removed as its real module is written.
#include "game/game.h"
#include "game/hiscore.h"
#include "game/state.h"

Game game = {STATE_TITLE, 0, PADDLE_START_X, PADDLE_NARROW, 0, 0, 0, 0, 0, 0, 0, {}, {}, 0, 0, {}, 0, {}, 0, 0.0f,
             0.0f, false, 0.0f};

void game_reset() {}
void game_step(const GameInput *, float, int32_t) {}
void hiscore_load() {}
