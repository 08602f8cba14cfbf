// The device table on the page's backend (web/os_web.cpp).
#include "devices/tests/table_backend.h"
#include "web/os_web.h"

const char *table_backend() { return "page"; }

void table_reset() { os_web_reset(); }

bool table_fb_load(uint32_t panel, uint32_t yres_virtual, uint32_t yoffset) {
    return os_web_load_fb(static_cast<int>(panel), yres_virtual, yoffset);
}
