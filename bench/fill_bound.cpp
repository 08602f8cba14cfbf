// The fill bound (see bench_scenes.h): the plain loop, vectorised by the
// compiler (this file is built with -O3), out of line so that repeated calls
// cannot be folded.
#include "bench/bench_scenes.h"

namespace bench {

void fill_bound(uint32_t *pixels, int width, int height, uint32_t colour) {
    for (int y = 0; y < height; ++y) {
        uint32_t *row = pixels + static_cast<ptrdiff_t>(y) * PAGE_STRIDE;
        for (int x = 0; x < width; ++x) row[x] = colour;
    }
}

} // namespace bench
