// The single loop of the main thread: key polls every 40 ms, frames every
// 33 ms, a 2 ms sleep per turn, no timers.
#pragma once

#include <cstdint>

struct LoopState {
    int32_t last_poll_ms;
    int32_t last_frame_ms;
    int frame_count;
    int held_key;
    int debounce_key;
    int debounce_count;
    int stable_key;
    int key_event;
    int32_t hold_start_ms;   // -1: no PLAY hold
    int32_t hold_last_ms;    // -1: no PLAY hold
    int logged_link_state;
    bool logged_link_active;
    int logged_link_type;
    bool ctl_was_active;
    int ctl_prev_type;
    bool rc_stick_was_down;
    // hold_start_ms / hold_last_ms are -1 outside a hold; with a wrapping
    // clock -1 is also a real time stamp, so the hold is tracked by a flag.
    bool hold_active;
};

extern LoopState loop_state;

// Puts the loop state to its initial values with last_frame_ms = start_ms.
void loop_reset(int32_t start_ms);
// One key poll (debounce, press events, PLAY exit hold).
void loop_key_poll();
// One frame at loop time now.
void loop_frame(int32_t now, int32_t start_ms);
// Runs until quit_requested after a turn's sleep or the time limit.
void main_loop(int seconds_limit, int32_t start_ms);
