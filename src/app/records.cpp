// The process's records of the page, the font and the controller link
// (records.h says who uses them).
#include "src/app/records.h"

Canvas app_canvas;
Font app_font;
ControllerLink app_link;
