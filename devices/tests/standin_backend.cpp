// The device table on the stand-in backend (sim/).
#include "devices/fb_rules.h"
#include "devices/tests/table_backend.h"
#include "sim/fake_fb.h"
#include "sim/standin.h"

const char *table_backend() { return "stand-in"; }

void table_reset() { standin_reset(); }

bool table_fb_load(uint32_t panel, uint32_t yres_virtual, uint32_t yoffset) {
    return fbr_load(&fakefb().var, &fakefb().fix, panel, yres_virtual, yoffset);
}
