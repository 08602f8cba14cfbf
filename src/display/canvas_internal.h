// For the tests only: the product never changes this.
#pragma once

// Whether a whole-page clear lets the canvas take its whole-block shortcut
// (Canvas::whole_blocks). The tests turn it off to draw the same frames by
// the per-pixel rule and compare.
extern bool canvas_whole_block_shortcut;
