// The two steps behind keys_read, for keys.cpp and its tests.
#pragma once

#include <cstdint>

// Raw counts to millivolts (1020 counts = 1800 mV, truncated).
uint32_t keys_counts_to_mv(uint32_t counts);
// Millivolts to a KeyCode: windows of +-100 mV around each key's level,
// KEY_NONE outside them.
int keys_classify_mv(uint32_t mv);
