// The main loop's own steps and state, for the loop itself and its tests; the
// product calls main_loop only.
#pragma once

#include <cstdint>

#include "src/app/input_map.h"
#include "src/app/key_poll.h"
#include "src/app/link_log.h"
#include "src/display/canvas.h"
#include "src/display/font.h"
#include "src/input/controller.h"

struct LoopState {
    int32_t last_poll_ms;
    int32_t last_frame_ms;
    int frame_count;
    int poll_count; // key polls since the loop began
    KeyPoll keys;
    ControllerMemory controller;
    LinkLog link_log;
};

extern LoopState loop_state;

// Puts the loop state to its initial values with last_frame_ms = start_ms.
void loop_reset(int32_t start_ms);
// One key poll (debounce, press events, PLAY exit hold).
void loop_key_poll();
// One turn's work at loop time now: the key poll when 40 ms have passed since
// the last one, then the frame when 33 ms have passed since the last one.
// main_loop runs it once per turn between its sleeps; a host whose thread
// must not block (a browser page) calls it from its timer instead. Returns
// the milliseconds from now until the next poll or frame is due (0 or more).
int32_t loop_turn(Canvas *canvas, const Font *font, ControllerLink *link, int32_t now, int32_t start_ms);
// One frame at loop time now: poll the controller, step the game with this
// frame's input, draw it on canvas with font and show it.
void loop_frame(Canvas *canvas, const Font *font, ControllerLink *link, int32_t now, int32_t start_ms);
