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

constexpr uint64_t KEYS_ADC_PHYS = 0x60632000u; // ADC register page
constexpr unsigned KEYS_ADC_PAGE = 4096;
constexpr unsigned KEYS_REG_CTRL = 0x018;    // written 6; must read back 6
constexpr unsigned KEYS_REG_MODE = 0x038;    // low byte kept at 6
constexpr unsigned KEYS_REG_CLOCK = 0x040;   // written 140
constexpr unsigned KEYS_REG_CHANNEL = 0x800; // written 6
constexpr unsigned KEYS_REG_SAMPLE = 0x810;  // conversion result, raw counts

struct KeyLevel {
    int32_t code;
    int32_t nominal_mv;
};

// Maps the ADC page out of /dev/mem; 0 on success, -1 with nothing left open.
int keys_open();
// One sample: 0..7 a key, KEY_NONE no key (or not opened), -1 when the
// converter's set-up changed during the sample (callers treat it as no key).
int keys_read();
