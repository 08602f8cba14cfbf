// Monotonic milliseconds as the whole program uses them.
//
// A time stamp is seconds * 1000 + nanoseconds / 1000000 of CLOCK_MONOTONIC in
// a signed 32-bit integer. It wraps (after about 24.8 days of uptime it goes
// negative), so only differences of two stamps mean anything, and those are
// always taken with ms_diff, which is exact across the wrap.
#pragma once

#include <cstdint>

int32_t monotonic_ms();

// a - b in milliseconds, computed modulo 2^32 and read as signed: never
// overflows, correct for any two stamps less than 24.8 days apart.
inline int32_t ms_diff(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
