// The glyph table's shape: for font.cpp, which fills the Font record with
// it, and for the tests and the bench, which walk the table themselves. The
// rest of the product reads the record only.
#pragma once

#include "src/display/font.h"

constexpr int FONT_GLYPH_COUNT = 95;
constexpr int FONT_GLYPH_BYTES = 1092;
constexpr int FONT_SIZES = 4;

// Bytes of the built-in glyph table: every size's slots (414960).
constexpr int FONT_TABLE_BYTES = FONT_SIZES * FONT_GLYPH_COUNT * FONT_GLYPH_BYTES;
