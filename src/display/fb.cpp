// The goggles' overlay framebuffer: exactly one layout is accepted (driver
// "arfb", ARGB8888, 7680-byte lines, a 1280x720 or 1920x1080 panel), stretched
// to three 1080-line pages and double-buffered between lines 1080 and 2160 by
// panning. The page at line 0 is the goggles' own; we never draw there and pan
// back to it at exit, but only if we ever moved the display away from it.
#include "src/display/fb.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include "src/display/fb_internal.h"
#include "src/os/exit_gate.h"
#include "src/os/os.h"

namespace {

// The one layout (fb_internal.h): 1920-pixel lines of 4 bytes on both
// panels, and a virtual screen of three 1080-line pages, the goggles' own at
// line 0 and the game's two after it.
constexpr unsigned LINE_PIXELS = FB_LINE_LENGTH / 4;
constexpr int OVERLAY_PAGE_0 = FB_PAGE_LINES;     // slot 0
constexpr int OVERLAY_PAGE_1 = 2 * FB_PAGE_LINES; // slot 1
constexpr unsigned MIN_VIRTUAL_HEIGHT = 2 * FB_PAGE_LINES; // what the layout check admits before the resize
struct PanelSize {
    unsigned xres, yres;
};
constexpr PanelSize PANELS[] = {{1920, 1080}, {1280, 720}};

} // namespace

FbState fb_state = {
    -1, nullptr, {}, {}, {}, {OVERLAY_PAGE_0, OVERLAY_PAGE_1}, 1, OVERLAY_PAGE_0, false, 0,
};

namespace {

// What fb_emergency_home needs, ready before any signal handler can run: the
// pan record to line 0 (taken with restore_var), the descriptor (published
// after it) and whether a flip may have moved the display. That last one is
// set before a pan is asked for, not after it returned: a signal that lands
// between the driver's pan and the return must still find it set. A pan home
// from a page that was home already changes nothing.
fb_var_screeninfo emergency_home;
std::atomic<int> emergency_fd{-1};
std::atomic<bool> emergency_panned{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read from a signal handler");
// Every flip passes through it; the fatal-signal handler shuts it before its
// pan home, so that no flip of the main thread can come after that pan.
ExitGate flip_gate;

// Reads both screen-information records; false (errno set) when either fails.
bool read_info(int fd, fb_var_screeninfo *var, fb_fix_screeninfo *fix) {
    if (os_ioctl(fd, FBIOGET_VSCREENINFO, var) < 0) return false;
    if (os_ioctl(fd, FBIOGET_FSCREENINFO, fix) < 0) return false;
    return true;
}

bool pan_offset_known(unsigned yoffset) {
    return yoffset == 0 || yoffset == OVERLAY_PAGE_0 || yoffset == OVERLAY_PAGE_1;
}

bool fb_layout_ok(const fb_fix_screeninfo *fix, const fb_var_screeninfo *var) {
    bool panel = false;
    for (const PanelSize &p : PANELS) panel = panel || (var->xres == p.xres && var->yres == p.yres);
    if (!panel) return false;
    if (strncmp(fix->id, "arfb", sizeof fix->id) != 0) return false;
    if (fix->type != FB_TYPE_PACKED_PIXELS) return false;
    if (var->bits_per_pixel != 32) return false;
    if (var->xoffset != 0) return false;
    if (var->vmode & FB_VMODE_YWRAP) return false;
    if (var->xres_virtual < var->xres || var->xres_virtual > LINE_PIXELS) return false;
    if (var->yres_virtual < MIN_VIRTUAL_HEIGHT) return false;
    if (fix->line_length != FB_LINE_LENGTH) return false;
    if (var->red.offset != 16 || var->green.offset != 8 || var->blue.offset != 0 || var->transp.offset != 24)
        return false;
    if (var->red.length != 8 || var->green.length != 8 || var->blue.length != 8 || var->transp.length != 8)
        return false;
    if (var->red.msb_right || var->green.msb_right || var->blue.msb_right || var->transp.msb_right) return false;
    return true;
}

void fb_layout_report(const fb_fix_screeninfo *fix, const fb_var_screeninfo *var) {
    fprintf(stderr,
            "unsupported fb0 layout: id=%.16s %ux%u virt=%ux%u bpp=%u stride=%u smem=%u "
            "(need arfb, 1280x720 or 1920x1080, stride=7680, yvirt>=2160, ARGB8888)\n",
            fix->id, var->xres, var->yres, var->xres_virtual, var->yres_virtual, var->bits_per_pixel,
            fix->line_length, fix->smem_len);
}

bool fb_recheck(const fb_fix_screeninfo *fix, const fb_var_screeninfo *var) {
    if (!fb_layout_ok(fix, var)) {
        fb_layout_report(fix, var);
        return false;
    }
    if (fix->smem_len < FB_MIN_SMEM) {
        fprintf(stderr, "refusing: fb0 too small for two overlay pages (smem=%u)\n", fix->smem_len);
        return false;
    }
    if (!pan_offset_known(var->yoffset)) {
        fprintf(stderr, "refusing: unknown pan offset (yoffset=%d)\n", static_cast<int>(var->yoffset));
        return false;
    }
    return true;
}

} // namespace

FbOpenResult fb_overlay_open(bool probe, Canvas *canvas) {
    FbState &s = fb_state;
    const int fd = os_open("/dev/fb0", O_RDWR);
    if (fd < 0) {
        perror("fb0");
        return FB_FAILED;
    }
    if (!read_info(fd, &s.var, &s.fix)) {
        perror("ioctl");
        os_close(fd);
        return FB_FAILED;
    }
    fprintf(stderr, "fb0: stride=%u smem=%u yres=%u yvirt=%u yoff=%u\n", s.fix.line_length, s.fix.smem_len,
            s.var.yres, s.var.yres_virtual, s.var.yoffset);
    if (probe) {
        os_close(fd);
        return FB_PROBE_DONE;
    }
    if (!fb_recheck(&s.fix, &s.var)) {
        os_close(fd);
        return FB_FAILED;
    }
    if (s.var.yres_virtual != FB_VIRTUAL_HEIGHT) {
        fb_var_screeninfo want = s.var;
        want.yres_virtual = FB_VIRTUAL_HEIGHT;
        if (os_ioctl(fd, FBIOPUT_VSCREENINFO, &want) != 0) {
            fprintf(stderr, "FBIOPUT yvirt=3240 failed errno=%d\n", errno);
            os_close(fd);
            return FB_FAILED;
        }
        if (!read_info(fd, &s.var, &s.fix)) {
            fprintf(stderr, "post-PUT re-GET failed \u2014 refusing\n");
            os_close(fd);
            return FB_FAILED;
        }
        if (s.var.yres_virtual != FB_VIRTUAL_HEIGHT) {
            fprintf(stderr, "post-PUT yvirt!=3240 \u2014 refusing\n");
            os_close(fd);
            return FB_FAILED;
        }
        if (!fb_recheck(&s.fix, &s.var)) {
            os_close(fd);
            return FB_FAILED;
        }
    }
    s.fb_fd = fd;
    void *map = os_mmap(nullptr, s.fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        perror("mmap");
        fb_close();
        return FB_FAILED;
    }
    s.fb_map = static_cast<uint8_t *>(map);
    s.restore_var = s.var;
    emergency_home = s.restore_var;
    emergency_home.yoffset = 0;
    emergency_panned.store(s.overlay_panned, std::memory_order_relaxed);
    emergency_fd.store(fd, std::memory_order_release);
    s.start_yoffset = s.var.yoffset;
    if (s.var.yoffset != 0) fprintf(stderr, "WARNING: yoffset=%u at start (another overlay running?)\n", s.var.yoffset);

    canvas->pixels = nullptr;
    canvas->stride = LINE_PIXELS;
    canvas->width = static_cast<int>(s.var.xres);
    canvas->height = static_cast<int>(s.var.yres);
    canvas->scale = s.var.xres / 1280.0;
    return FB_OPENED;
}

int fb_choose_first_page() {
    FbState &s = fb_state;
    // Draw first into the page that is not on screen.
    s.shown_slot = s.start_yoffset == static_cast<unsigned>(OVERLAY_PAGE_0) ? 0 : 1;
    s.drawn_row = s.overlay_page_rows[s.shown_slot ^ 1];
    return s.drawn_row;
}

int canvas_set_page(Canvas *canvas) {
    FbState &s = fb_state;
    s.drawn_row = s.overlay_page_rows[s.shown_slot ^ 1];
    canvas->whole_blocks = false; // nothing is known of this page yet
    canvas->pixels = s.fb_map == nullptr
                         ? nullptr
                         : reinterpret_cast<uint32_t *>(s.fb_map + static_cast<size_t>(s.fix.line_length) *
                                                                       static_cast<size_t>(s.drawn_row));
    return s.drawn_row;
}

int fb_flip() {
    FbState &s = fb_state;
    int slot = 0;
    if (!exit_gate_enter(&flip_gate, &slot)) {
        errno = EPERM; // a fatal signal has handed the display back: it stays there
        return -1;
    }
    fb_var_screeninfo pan = s.var;
    pan.yres_virtual = FB_VIRTUAL_HEIGHT;
    pan.xoffset = 0;
    pan.yoffset = static_cast<unsigned>(s.drawn_row);
    emergency_panned.store(true, std::memory_order_seq_cst);
    const int result = os_ioctl(s.fb_fd, FBIOPAN_DISPLAY, &pan);
    // A refused pan moved nothing: while no flip ever worked, the handler
    // leaves the display where the goggles had it.
    if (result != 0 && !s.overlay_panned) emergency_panned.store(false, std::memory_order_seq_cst);
    exit_gate_leave(&flip_gate, slot);
    if (result == 0) {
        s.overlay_panned = true;
        s.shown_slot = s.drawn_row == s.overlay_page_rows[0] ? 0 : 1;
    }
    return result;
}

void fb_restore() {
    FbState &s = fb_state;
    if (s.fb_fd < 0 || !s.overlay_panned) return;
    fb_var_screeninfo home = s.restore_var;
    home.yoffset = 0;
    os_ioctl(s.fb_fd, FBIOPAN_DISPLAY, &home);
}

void fb_emergency_home() {
    // No flip after this point; one on another thread that is under way
    // lands before the pan home below.
    exit_gate_shut(&flip_gate, EXIT_GATE_WAIT_US);
    const int fd = emergency_fd.load(std::memory_order_acquire);
    if (fd < 0 || !emergency_panned.load(std::memory_order_acquire)) return;
    os_ioctl(fd, FBIOPAN_DISPLAY, &emergency_home);
}

void fb_close() {
    FbState &s = fb_state;
    emergency_fd.store(-1, std::memory_order_release);
    if (s.fb_fd >= 0) {
        os_close(s.fb_fd);
        s.fb_fd = -1;
    }
}
