// For the tests and the benchmarks only: the product never uses these.
#pragma once

#include "src/display/font.h"

// Bytes of the built-in glyph table: every size's slots (414960).
constexpr int FONT_TABLE_BYTES = FONT_SIZES * FONT_GLYPH_COUNT * FONT_GLYPH_BYTES;
