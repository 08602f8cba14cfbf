// The goggles' C library's random generator (glibc's rand with its default
// state: the additive feedback generator r[i] = r[i-3] + r[i-31] over 34
// words seeded by a Lehmer sequence, the first 310 outputs discarded). The
// sequence of srand(1337) decides the stars, the capsules and the launch
// angles, so a build on another C library must draw exactly this sequence.
#pragma once

#include <cstdint>

struct GlibcRand {
    int32_t r[31];
    int front; // glibc's fptr
    int rear;  // glibc's rptr
};

void glibc_rand_seed(GlibcRand *g, unsigned seed);
// 0 .. 2^31 - 1, as rand() returns it.
int glibc_rand_next(GlibcRand *g);
