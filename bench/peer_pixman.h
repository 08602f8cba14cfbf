// The peer rasteriser: every screen of the game drawn with pixman, the
// library a developer would otherwise reach for, into the same kind of page
// and in the same drawing order as game_render.
//
// What pixman is given, its strongest honest use:
// - rectangles are solid fills (PIXMAN_OP_SRC) of the very physical boxes
//   our canvas fills; the background is one fill of the page less the frame
//   bars and the bricks, so pixman clears no more than we do;
// - text and the logo are A8 masks made once, outside the timing, from our
//   own glyph table and logo (low logo coverage cut as ours), already scaled
//   the way our canvas scales (at 1080p one mask per glyph, size and parity
//   of the cell's position), composited OVER the page with a solid colour,
//   so pixman runs its fastest unscaled solid-over-A8 path (SIMD on the
//   host). Our renderer may keep no such glyph cache.
// - three ways of compositing the glyphs (PeerGlyphs); the suite times all
//   and the peer is the fastest of them on each screen.
// - pixman rounds its blend where we take the floor of each term, so its
//   pixels may differ from ours by one or two in a channel and nowhere else;
//   peer_compare measures that, and the suite refuses to time a peer that
//   draws anything else.
#pragma once

#include <cstdint>

#include "bench/bench_scenes.h"

namespace bench {

struct PixmanPeer;

enum class PeerGlyphs {
    each,    // one pixman_image_composite32 per glyph
    no_mask, // pixman's glyph cache, pixman_composite_glyphs_no_mask per text
    mask,    // pixman's glyph cache, pixman_composite_glyphs per text (through a mask)
};

// Builds the masks, the glyph cache and the destination images over the two
// pages (not timed).
PixmanPeer *peer_create(const Page &page, const Page &other, PeerGlyphs how);
void peer_destroy(PixmanPeer *peer);
// The whole frame for the current game record into page 0 or 1; advances
// the stars exactly as game_render does.
void peer_render(PixmanPeer *peer, int page, int32_t elapsed_ms);

// Pixel-by-pixel comparison of two visible pages: the largest difference of
// any colour channel, and the number of pixels that differ by more than
// `tolerance` in any channel (alpha included).
struct PageDiff {
    int max_channel_diff;
    long pixels_over_tolerance;
};
PageDiff peer_compare(const Page &a, const Page &b, int tolerance);

} // namespace bench
