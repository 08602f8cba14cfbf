// The overlay framebuffer's rules: what /dev/fb0 of the goggles accepts and
// what it leaves, as the kernel's framebuffer core and the goggles' overlay
// driver apply them together.
//
// The overlay is a 32-bit ARGB plane with lines of 1920 pixels (7680 bytes)
// whatever the panel (1280x720 or 1920x1080), and memory for three 1080-line
// pages. The panel size, the pixel format and the virtual width are the
// hardware's; the virtual height can be set up to what the memory holds;
// panning moves the start line (ypanstep 1), never sideways, never wrapping.
//
// The functions work on the device's own records (var and fix), so a stand-in
// that lets a test bend them (a smaller memory, an odd virtual height) keeps
// applying the same rules to what it has. They return 0 or the errno of the
// system call; nothing here blocks, allocates or takes a lock (a pan comes
// from the program's fatal-signal handler too).
#pragma once

#include <linux/fb.h>

#include <cstddef>
#include <cstdint>

constexpr uint32_t FBR_LINE_BYTES = 7680;
constexpr uint32_t FBR_LINE_PIXELS = 1920;
constexpr uint32_t FBR_PAGE_LINES = 1080;
constexpr uint32_t FBR_MAX_LINES = 3u * FBR_PAGE_LINES;
constexpr uint32_t FBR_MEM_BYTES = FBR_LINE_BYTES * FBR_MAX_LINES;
constexpr size_t FBR_MAP_PAGE = 4096; // mmap's granule
// The virtual height the goggles come up with: two pages.
constexpr uint32_t FBR_BOOT_VIRTUAL_LINES = 2 * FBR_PAGE_LINES;

// The records as the driver leaves them at load, for a 720 or 1080 panel, a
// virtual height from the panel's to the memory's and a start line that fits
// both. false (and nothing written) when they do not fit: the driver refuses
// to load.
bool fbr_load(fb_var_screeninfo *var, fb_fix_screeninfo *fix, uint32_t panel,
              uint32_t yres_virtual = FBR_BOOT_VIRTUAL_LINES, uint32_t yoffset = 0);

// FBIOPUT_VSCREENINFO with *want, the caller's record. The core's checks,
// then the driver's: the panel size and 32 bits per pixel or EINVAL, a
// virtual height from the panel's to the memory's, no wrap, a start line
// inside the new virtual height; the driver overwrites every field the
// hardware fixes. On success *want holds what the device made of it (the
// call copies it back to the caller), and, when the request was to take
// effect now, *cur is that record: the display shows the request's start line
// at once. A request equal to *cur changes nothing; one with
// FB_ACTIVATE_TEST only says whether it would be taken. *set (may be null):
// whether the mode was set.
int fbr_put_var(fb_var_screeninfo *cur, const fb_fix_screeninfo &fix, fb_var_screeninfo *want, bool *set = nullptr);

// FBIOPAN_DISPLAY with the caller's record: the core checks the offsets
// against the device's own virtual size (the caller's sizes are not looked
// at) and the pan steps, EINVAL when they do not fit; then the driver pans,
// or refuses with `driver_error` (not 0: a display engine still busy), and
// the device keeps its offsets.
int fbr_pan(fb_var_screeninfo *cur, const fb_fix_screeninfo &fix, const fb_var_screeninfo &want, int driver_error = 0);

// A mapping of the memory: len bytes from a page-aligned offset, all inside
// it, or EINVAL.
int fbr_mmap(const fb_fix_screeninfo &fix, size_t len, int64_t offset);
