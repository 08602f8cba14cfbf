// The single loop of the main thread: key polls every 40 ms, frames every
// 33 ms, a 2 ms sleep per turn, no timers.
#pragma once

#include <cstdint>

// Runs until quit_requested after a turn's sleep or the time limit
// (seconds_limit 0: none), on the globals that start-up filled (globals.h).
void main_loop(int seconds_limit, int32_t start_ms);
