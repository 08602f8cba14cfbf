// The overlay framebuffer's rules (see fb_rules.h), in the order the kernel
// takes its steps: the ioctl, the framebuffer core's fb_set_var or
// fb_pan_display, the driver's check_var and set_par.
#include "devices/fb_rules.h"

#include <cerrno>
#include <cstring>

namespace {

// The lines the memory holds.
uint32_t memory_lines(const fb_fix_screeninfo &fix) {
    return fix.line_length == 0 ? 0 : fix.smem_len / fix.line_length;
}

// Every field the overlay hardware fixes, whatever the caller asked for.
void fixed_fields(fb_var_screeninfo *var, uint32_t xres, uint32_t yres) {
    var->xres = xres;
    var->yres = yres;
    var->xres_virtual = FBR_LINE_PIXELS;
    var->xoffset = 0;
    var->bits_per_pixel = 32;
    var->grayscale = 0;
    var->red = fb_bitfield{16, 8, 0};
    var->green = fb_bitfield{8, 8, 0};
    var->blue = fb_bitfield{0, 8, 0};
    var->transp = fb_bitfield{24, 8, 0};
    var->nonstd = 0;
    var->vmode = FB_VMODE_NONINTERLACED;
}

// The driver's check_var: the panel and the format are the hardware's.
int check_var(const fb_var_screeninfo &cur, const fb_fix_screeninfo &fix, fb_var_screeninfo *var) {
    if (var->xres != cur.xres || var->yres != cur.yres) return EINVAL;
    if (var->bits_per_pixel != 32) return EINVAL;
    if (var->yres_virtual < var->yres || var->yres_virtual > memory_lines(fix)) return EINVAL;
    if ((var->vmode & FB_VMODE_YWRAP) != 0) return EINVAL;
    fixed_fields(var, cur.xres, cur.yres);
    if (var->yoffset > var->yres_virtual - var->yres) return EINVAL;
    return 0;
}

bool product_overflows(uint32_t a, uint32_t b) { return static_cast<uint64_t>(a) * b > UINT32_MAX; }

// The video mode two records describe, as the core compares modes.
bool same_mode(const fb_var_screeninfo &a, const fb_var_screeninfo &b) {
    return a.xres == b.xres && a.yres == b.yres && a.pixclock == b.pixclock && a.hsync_len == b.hsync_len &&
           a.vsync_len == b.vsync_len && a.left_margin == b.left_margin && a.right_margin == b.right_margin &&
           a.upper_margin == b.upper_margin && a.lower_margin == b.lower_margin && a.sync == b.sync &&
           (a.vmode & FB_VMODE_MASK) == (b.vmode & FB_VMODE_MASK);
}

} // namespace

bool fbr_load(fb_var_screeninfo *var, fb_fix_screeninfo *fix, uint32_t panel, uint32_t yres_virtual,
              uint32_t yoffset) {
    if (panel != 720 && panel != 1080) return false;
    if (yres_virtual < panel || yres_virtual > FBR_MAX_LINES || yoffset > yres_virtual - panel) return false;
    memset(fix, 0, sizeof *fix);
    memcpy(fix->id, "arfb", 4);
    fix->smem_len = FBR_MEM_BYTES;
    fix->type = FB_TYPE_PACKED_PIXELS;
    fix->visual = FB_VISUAL_TRUECOLOR;
    fix->xpanstep = 0;
    fix->ypanstep = 1;
    fix->ywrapstep = 0;
    fix->line_length = FBR_LINE_BYTES;
    fix->accel = FB_ACCEL_NONE;
    memset(var, 0, sizeof *var);
    fixed_fields(var, panel == 1080 ? 1920 : 1280, panel);
    var->yres_virtual = yres_virtual;
    var->yoffset = yoffset;
    var->activate = FB_ACTIVATE_NOW;
    var->height = UINT32_MAX; // -1: the size in millimetres is not known
    var->width = UINT32_MAX;
    return true;
}

int fbr_put_var(fb_var_screeninfo *cur, const fb_fix_screeninfo &fix, fb_var_screeninfo *want, bool *set) {
    if (set != nullptr) *set = false;
    fb_var_screeninfo var = *want;
    // Only for the kernel's own use.
    var.activate &= ~static_cast<uint32_t>(FB_ACTIVATE_KD_TEXT);
    // A request to forget a mode from the mode list: never the current one.
    if ((var.activate & FB_ACTIVATE_INV_MODE) != 0) {
        if (same_mode(var, *cur)) return EINVAL;
        *want = var;
        return 0;
    }
    // The very record the device has: nothing to do.
    if ((var.activate & FB_ACTIVATE_FORCE) == 0 && memcmp(cur, &var, sizeof var) == 0) {
        *want = var;
        return 0;
    }
    if (var.xres < 8 || var.yres < 8) return EINVAL;
    if (product_overflows(var.xres, var.yres) || product_overflows(var.xres_virtual, var.yres_virtual)) return EINVAL;
    if (const int error = check_var(*cur, fix, &var)) return error;
    if (var.xres_virtual < var.xres || var.yres_virtual < var.yres) return EINVAL;
    *want = var;
    if ((var.activate & FB_ACTIVATE_MASK) != FB_ACTIVATE_NOW) return 0;
    // set_par has nothing to program (the scan-out follows the start line);
    // the core then pans to the record's own offsets, which check_var has
    // just placed inside it.
    *cur = var;
    if (set != nullptr) *set = true;
    return 0;
}

int fbr_pan(fb_var_screeninfo *cur, const fb_fix_screeninfo &fix, const fb_var_screeninfo &want, int driver_error) {
    uint32_t yres = cur->yres;
    bool bad = false;
    if (want.yoffset > 0) {
        if ((want.vmode & FB_VMODE_YWRAP) != 0) {
            if (fix.ywrapstep == 0 || want.yoffset % fix.ywrapstep != 0)
                bad = true;
            else
                yres = 0;
        } else if (fix.ypanstep == 0 || want.yoffset % fix.ypanstep != 0) {
            bad = true;
        }
    }
    if (want.xoffset > 0 && (fix.xpanstep == 0 || want.xoffset % fix.xpanstep != 0)) bad = true;
    // The device's own sizes, in its unsigned arithmetic.
    if (bad || want.yoffset > cur->yres_virtual - yres || want.xoffset > cur->xres_virtual - cur->xres) return EINVAL;
    if (driver_error != 0) return driver_error;
    cur->xoffset = want.xoffset;
    cur->yoffset = want.yoffset;
    if ((want.vmode & FB_VMODE_YWRAP) != 0)
        cur->vmode |= FB_VMODE_YWRAP;
    else
        cur->vmode &= ~static_cast<uint32_t>(FB_VMODE_YWRAP);
    return 0;
}

int fbr_mmap(const fb_fix_screeninfo &fix, size_t len, int64_t offset) {
    if (len == 0 || offset < 0 || offset % static_cast<int64_t>(FBR_MAP_PAGE) != 0) return EINVAL;
    // The mapping is whole pages; the memory is whole pages too.
    const uint64_t pages = (static_cast<uint64_t>(len) + FBR_MAP_PAGE - 1) / FBR_MAP_PAGE;
    const uint64_t end = static_cast<uint64_t>(offset) + pages * FBR_MAP_PAGE;
    const uint64_t mem = (static_cast<uint64_t>(fix.smem_len) + FBR_MAP_PAGE - 1) / FBR_MAP_PAGE * FBR_MAP_PAGE;
    return end > mem ? EINVAL : 0;
}
