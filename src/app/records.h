// The records that start-up fills and the main loop draws and reads with: one
// static instance each, for the life of the process, defined in records.cpp
// so that app.cpp (which fills them) and main_loop.cpp (which hands them to
// each frame) both see them and neither depends on the other. Below src/app
// nothing names them: every module receives them as arguments.
//
// Two users outside the product name them too, both because they run the
// product's own start-up or loop and need the very records it uses:
// - the simulator (sim/frontend) waits on app_link's socket for a bridge
//   datagram that loopback has not delivered yet, since on its manual clock
//   game time runs far ahead of real time;
// - the whole-program input tests (tests/app) fill them as start-up would and
//   run loop_frame on them.
#pragma once

#include "src/display/canvas.h"
#include "src/display/font.h"
#include "src/input/controller.h"

extern Canvas app_canvas;
extern Font app_font;
extern ControllerLink app_link;
