// The peer rasteriser: every screen of the game drawn with pixman, the
// library a developer would otherwise reach for, into the same kind of page
// and in the same drawing order as game_render.
//
// What pixman is given:
// - rectangles are solid fills (PIXMAN_OP_SRC) of the very physical boxes
//   our canvas fills, one call per rectangle as in our renderer;
// - text and the logo are A8 masks made from our own glyph table and logo
//   (low logo coverage cut as ours), composited OVER the page with a solid
//   colour, one composite per glyph. At 1080p in two ways:
//   - scaled at run time, like for like: the masks stay at virtual size and
//     pixman scales them while compositing, with a nearest-filter transform
//     of 1.5 that lands each virtual pixel on exactly the block our canvas
//     gives it. This is the same work our renderer does, and the comparison
//     the verdict uses.
//   - pre-scaled, pixman's best case: the masks are made before timing
//     already scaled the way our canvas scales (one per glyph, size and
//     parity of the cell's position), so pixman runs its fastest unscaled
//     solid-over-A8 path (SIMD on the host). Our renderer may not keep such a
//     glyph cache; it scales every covered pixel in every frame.
//   At 720p there is nothing to scale and the two are the same.
// - pixman rounds its blend where we take the floor of each term, so its
//   pixels may differ from ours by one or two in a channel and nowhere else;
//   peer_compare measures that, and the suite refuses to time a peer that
//   draws anything else.
#pragma once

#include <cstdint>

#include "bench/bench_scenes.h"

namespace bench {

struct PixmanPeer;

// Builds the masks and the destination image over the page (not timed).
// scale_at_run_time: at 1080p the masks stay at virtual size and pixman scales
// them while compositing (a nearest-filter transform of 1.5), as our canvas
// must; otherwise they are made already scaled.
PixmanPeer *peer_create(const Page &page, bool scale_at_run_time);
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
