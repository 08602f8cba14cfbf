// The goggles' own buttons, read through one ADC channel: each key pulls the
// line to its own voltage, so one conversion tells which key is down.
#pragma once

#include <cstdint>

// KeyCode: 0..7 one key each, 8 no key; keys_read returns -1 on a failed sample.
constexpr int KEY_LEFT = 2;
constexpr int KEY_RIGHT = 3;
constexpr int KEY_PLAY = 6;
constexpr int KEY_BACK = 7;
constexpr int KEY_NONE = 8;

// Maps the ADC page out of /dev/mem; 0 on success, -1 with nothing left open.
int keys_open();
// One sample: 0..7 a key, KEY_NONE no key (or not opened), -1 when the
// converter's set-up changed during the sample (callers treat it as no key).
int keys_read();
