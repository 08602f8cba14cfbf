// The process's canvas, font and controller link (globals.h says who uses
// them).
#include "src/app/globals.h"

Canvas app_canvas;
Font app_font;
ControllerLink app_link;
