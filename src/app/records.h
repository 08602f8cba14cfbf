// The records that start-up fills and the main loop draws and reads with: one
// static instance each, for the life of the process. Only app_main and
// main_loop name them; everything below receives them as arguments.
#pragma once

#include "src/display/canvas.h"
#include "src/display/font.h"
#include "src/input/controller.h"

extern Canvas app_canvas;
extern Font app_font;
extern ControllerLink app_link;
