// The rules that turn the goggle keys and the controller into the game's
// input for one frame. A pure function: everything it remembers from one
// frame to the next goes in and comes out as a ControllerMemory.
#pragma once

#include "src/game/state.h"
#include "src/input/controller.h"

// The RC launch is an edge of the right stick, and only counts when the RC
// transmitter was already the active controller at the previous frame.
struct ControllerMemory {
    bool was_active;
    int prev_type;          // ControllerType at the last active frame
    bool rc_stick_was_down;
};

struct MappedInput {
    GameInput input;
    ControllerMemory memory; // for the next frame
};

// key_event: the goggle key pressed since the last frame (KEY_NONE: none);
// held_key: the goggle key held now; link and link_active: the controller
// after this frame's poll; before: what the previous frame left.
MappedInput input_map(int key_event, int held_key, const ControllerLink &link, bool link_active,
                      const ControllerMemory &before);
