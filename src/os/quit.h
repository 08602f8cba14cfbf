// The process-wide quit flag and the signals that set it.
//
// It sits at the bottom of the layers because both threads look at it: the
// main loop after every turn, the sound thread after every sleep. SIGTERM and
// SIGINT, the PLAY exit hold and shutdown set it; nothing clears it in the
// product.
#pragma once

#include <atomic>

// 1 = leave the main loop and let the sound thread finish.
extern std::atomic<int> quit_requested;
static_assert(std::atomic<int>::is_always_lock_free, "the quit flag is touched by a signal handler");

// Installs the handler of SIGTERM and SIGINT (on_quit_signal in quit.cpp),
// which sets the flag and nothing else.
void quit_catch_signals();
