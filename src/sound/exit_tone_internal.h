// The exit-hold tone's pitch rule, for exit_tone.cpp and its tests.
#pragma once

#include <cstdint>

// The pitch for a hold of held_ms (capped at 3000 ms).
uint32_t exit_tone_freq(uint32_t held_ms);
