// PLACEHOLDER: temporary definition until the font lands.
#include "display/font.h"

void font_init(Font *font) { *font = Font{}; }
