// PLACEHOLDER: temporary definitions until the renderer lands.
#include "display/canvas.h"
#include "game/render.h"

Star stars[STAR_COUNT];
void starfield_init() {}
void game_render(const Canvas *canvas, const Font *, int32_t) { gfx_clear(canvas, 0xFF05070Eu); }
