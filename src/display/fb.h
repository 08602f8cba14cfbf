// The goggles' overlay framebuffer (/dev/fb0): acceptance of its one supported
// layout, stretching it to three 1080-line pages, mapping it, and double
// buffering between the pages at lines 1080 and 2160 by panning. The page at
// line 0 belongs to whatever the goggles show without the game.
#pragma once

#include <linux/fb.h>

#include <cstdint>

#include "src/display/canvas.h"

enum FbOpenResult { FB_OPENED = 0, FB_PROBE_DONE = 1, FB_FAILED = 2 };

struct FbState {
    int fb_fd;                        // -1 until the device passed every check
    uint8_t *fb_map;                  // the whole framebuffer memory
    fb_var_screeninfo var;            // as last read
    fb_fix_screeninfo fix;            // as last read
    fb_var_screeninfo restore_var;    // taken right after mapping (yres_virtual 3240)
    int overlay_page_rows[2];         // {1080, 2160}
    int shown_slot;                   // slot on screen; the other one is drawn next
    int drawn_row;                    // first line of the page chosen by canvas_set_page
    bool overlay_panned;              // a flip has succeeded at least once
    unsigned start_yoffset;           // pan offset found at start
};

extern FbState fb_state;

FbOpenResult fb_overlay_open(bool probe, Canvas *canvas);
// Chooses the first page from the start offset; returns the "first-back" line.
int fb_choose_first_page();
// Points the canvas at the off-screen page; returns its first line.
int canvas_set_page(Canvas *canvas);
// 0 when the pan worked; -1 (the ioctl's errno, EPERM after
// fb_emergency_home) when it did not, and then nothing changed.
int fb_flip();
void fb_restore();
// fb_restore for a signal handler: the same pan to line 0 when the device is
// open and a flip may have moved the display (one was asked for, and not
// every one so far was refused), from records prepared at start-up, with
// nothing but the ioctl. Stops every later flip for good first, and waits (a
// bounded time) for one under way on another thread, so the pan home is the
// last pan. Async-signal-safe; may run on any thread, while the main thread
// is anywhere.
void fb_emergency_home();
// Closes the descriptor if it is open (the failure path of start-up).
void fb_close();
