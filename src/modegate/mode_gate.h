// The start-up check of the goggles' video mode through the LT8668 video chip.
#pragma once

enum VideoMode : int {
    MODE_UNKNOWN = 0,
    MODE_NORMAL = 1,
    MODE_HDMI = 2,
    MODE_AV = 3,
};

VideoMode read_video_mode(int fd);
// 1 when the goggles are in the required mode, 0 when refused (a line was written).
int mode_gate(int required);
