// The start-up check of the goggles' video mode through the LT8668 video chip.
// The game runs only in the mode it was built for; the gate reads three chip
// registers, derives the mode and refuses (with one line) when it differs.
#pragma once

#include <cstdint>

enum VideoMode : int {
    MODE_UNKNOWN = 0,
    MODE_NORMAL = 1,
    MODE_HDMI = 2,
    MODE_AV = 3,
};

// 1 when the goggles are in the required mode, 0 when refused (a line was written).
int mode_gate(int required);
