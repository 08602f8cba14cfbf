// The backend a run of the device table (device_table_test.cpp) calls through
// the seam (src/os/os.h): the stand-in backend of the tests and the simulator,
// or the page's. Each provides these.
#pragma once

#include <cstdint>

// "stand-in" or "page", for the failure messages.
const char *table_backend();
// Every device as the backend starts it, nothing open.
void table_reset();
// The framebuffer as its driver loads with a panel of `panel` lines, this
// virtual height and this start line; false when the backend cannot.
bool table_fb_load(uint32_t panel, uint32_t yres_virtual, uint32_t yoffset);
