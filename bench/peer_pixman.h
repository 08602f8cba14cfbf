// The peer rasteriser: every screen of the game drawn with pixman, the
// library a developer would otherwise reach for, into the same kind of page
// and in the same drawing order as game_render.
//
// What pixman is given, and why that is fair to it (if anything, generous):
// - rectangles are solid fills (PIXMAN_OP_SRC) of the very physical boxes
//   our canvas fills, one call per rectangle as in our renderer;
// - text and the logo are A8 masks composited OVER a page with a solid
//   colour, one composite per glyph. The masks are built before timing from
//   our own glyph table and logo, already scaled for 1080p the way our canvas
//   scales (blocks of 2, 1, 2, 1 ... pixels, one mask per glyph, size and
//   parity of the cell's position), so pixman runs its fastest unscaled
//   solid-over-A8 path (SIMD on the host) and never scales anything at run
//   time. Our renderer is not allowed such a glyph cache: it scales every
//   covered pixel in every frame.
// - pixman rounds its blend where we take the floor of each term, so its
//   pixels may differ from ours by one or two in a channel and nowhere else;
//   peer_compare measures that, and the suite refuses to time a peer that
//   draws anything else.
#pragma once

#include <cstdint>

#include "bench_scenes.h"

namespace bench {

struct PixmanPeer;

// Builds the masks and the destination image over the page (not timed).
PixmanPeer *peer_create(const Page &page);
void peer_destroy(PixmanPeer *peer);
// The whole frame for the current game record; advances the stars exactly
// as game_render does.
void peer_render(PixmanPeer *peer, int32_t elapsed_ms);

// Pixel-by-pixel comparison of two visible pages: the largest difference of
// any colour channel, and the number of pixels that differ by more than
// `tolerance` in any channel (alpha included).
struct PageDiff {
    int max_channel_diff;
    long pixels_over_tolerance;
};
PageDiff peer_compare(const Page &a, const Page &b, int tolerance);

} // namespace bench
