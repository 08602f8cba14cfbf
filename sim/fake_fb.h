// Stand-in for the goggles' overlay framebuffer /dev/fb0: settable geometry,
// memory of its own, a record of every ioctl made and switches that make any
// ioctl or the mapping fail.
#pragma once

#include <linux/fb.h>

#include <cstdint>
#include <functional>
#include <vector>

enum FakeFbCall { FAKEFB_GET_VAR = 0, FAKEFB_PUT_VAR, FAKEFB_GET_FIX, FAKEFB_PAN, FAKEFB_MMAP, FAKEFB_CALLS };

struct FakeFbIoctl {
    unsigned long request;
    fb_var_screeninfo var; // the record passed (PUT and PAN) or returned (GET_VAR)
    int result;
};

struct FakeFb {
    bool present;                 // false: /dev/fb0 does not exist (ENOENT)
    fb_var_screeninfo var;
    fb_fix_screeninfo fix;
    std::vector<uint32_t> mem;    // smem_len bytes, allocated at open
    // ok_calls[k]: how many calls of kind k succeed before every later one
    // fails with fail_errno; -1 never fails.
    int ok_calls[FAKEFB_CALLS];
    int calls[FAKEFB_CALLS];
    int fail_errno;
    bool put_ignores_yres_virtual; // the driver accepts PUT but keeps its height
    std::function<void(fb_var_screeninfo &)> on_put; // driver's own changes after PUT
    std::vector<FakeFbIoctl> log;
    int open_count;
    int close_count;
    bool is_open;
};

FakeFb &fakefb();
// Sets the goggles' own layout for a 1280x720 (720) or 1920x1080 (1080) panel:
// arfb, ARGB8888, 7680-byte lines, yres_virtual 3240, smem 24883200, yoffset 0.
void fakefb_set_panel(int panel);
// The page the display is panned to (var.yoffset), as pixels with stride 1920.
const uint32_t *fakefb_shown_page();
// Number of logged ioctls with this request number.
int fakefb_count(unsigned long request);
