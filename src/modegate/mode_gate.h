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

// The three LT8668 registers that tell the mode (bank 0xE0).
constexpr uint8_t LT8668_REG_B7 = 0xB7;
constexpr uint8_t LT8668_REG_AD = 0xAD;
constexpr uint8_t LT8668_REG_AC = 0xAC;

constexpr int MODE_GATE_READINGS = 3;          // at most, while the mode is unknown
constexpr unsigned MODE_GATE_RETRY_US = 600000; // between readings

// 1 when the goggles are in the required mode, 0 when refused (a line was written).
int mode_gate(int required);
