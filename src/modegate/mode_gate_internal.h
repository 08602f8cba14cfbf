// The gate's decision rule, for mode_gate.cpp and its tests; the product
// calls mode_gate only.
#pragma once

#include <cstdint>

#include "src/modegate/mode_gate.h"

// The decision rule: B7 2, AD 2, AC 1 is AV; B7 2 otherwise HDMI; B7 1 NORMAL;
// anything else unknown.
VideoMode mode_decode(uint8_t b7, uint8_t ad, uint8_t ac);
