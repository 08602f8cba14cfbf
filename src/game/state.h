// The screen state machine: one game_step per displayed frame.
#pragma once

#include <cstdint>

struct GameInput {
    bool fire_pressed;   // a fire press happened since the last frame
    bool pause_pressed;  // a pause press happened since the last frame
    bool fire_held;      // fire is held now
    int held_key;        // goggle KeyCode held now, KEY_NONE when none
    float axis;          // analog paddle axis, multiple of 640 px/s
};

// Runs the handler of the current state once; dt is the frame time in seconds
// (at most 0.1), now_ms the monotonic time of the frame.
void game_step(const GameInput *input, float dt, int32_t now_ms);
