// For the tests and the benchmarks only: the star field's record, which they
// set to draw chosen frames.
#pragma once

constexpr int STAR_COUNT = 70;

struct Star {
    float x, y, z; // x, y in -1..1 (direction), z in 0.05..1.0 (depth)
};

extern Star stars[STAR_COUNT];
