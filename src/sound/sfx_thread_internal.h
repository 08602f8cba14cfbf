// The sound thread's cadence, for sfx_thread.cpp, its tests and the browser
// build's sound pump, which follows the thread step for step.
#pragma once

// An empty queue is looked at every 8 ms, and every tone is followed by
// 12 ms of silence.
constexpr unsigned SFX_IDLE_US = 8000;
constexpr unsigned SFX_GAP_US = 12000;
