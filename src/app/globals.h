// The three globals of the process: the canvas on the overlay's pages, the
// font and the controller link. Start-up (app.cpp) fills them and the main
// loop (main_loop.cpp) hands them to every frame; one static instance each,
// for the life of the process, defined in globals.cpp so that both see them
// and neither depends on the other. Below src/app nothing names them: every
// module receives them as arguments.
//
// Users outside the product name them too, because they run the product's
// own start-up or loop and need the very objects it uses:
// - the simulator (sim/frontend) waits on app_link's socket for a bridge
//   datagram that loopback has not delivered yet, since on its manual clock
//   game time runs far ahead of real time;
// - the browser page (web/web_app.cpp) runs the loop's turns on them from its
//   timer and shows the page what the link makes of the controller;
// - the whole-program input tests (tests/app) fill them as start-up would and
//   run loop_frame on them.
#pragma once

#include "src/display/canvas.h"
#include "src/display/font.h"
#include "src/input/controller.h"

extern Canvas app_canvas;
extern Font app_font;
extern ControllerLink app_link;
