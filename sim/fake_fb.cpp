// Stand-in for /dev/fb0 (see fake_fb.h).
#include "sim/fake_fb.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/mman.h>

#include "sim/standin.h"

namespace {
// Answers framebuffer open, ioctl, mapping and close calls from one in-memory record, which
// callers can also read and change directly through fakefb(). An ioctl passes from fb_ioctl, which
// takes the lock and runs the pan hook, to fb_ioctl_locked, which checks the request against the
// modelled geometry, updates it and logs the outcome. Pixels live in a vector that fb_mmap fills
// on demand, and fakefb_shown_page finds the visible part from the last accepted pan. Resetting
// restores the 720 panel and drops every switch and hook.
FakeFb fb;
std::mutex ioctl_lock;

bool call_ok(FakeFbCall kind) {
    // The count goes up for failed calls too. With ok_calls at 2, calls 0 and 1 pass and every one
    // from number 2 on fails; with 0 the very first fails.
    const int n = fb.calls[kind]++;
    return fb.ok_calls[kind] < 0 || n < fb.ok_calls[kind];
}

void fb_reset() {
    fb.present = true;
    // Freeing the pixels makes every pointer that fb_mmap returned earlier invalid, so nothing may
    // draw through an old mapping after a reset.
    fb.mem.clear();
    fb.mem.shrink_to_fit();
    for (int k = 0; k < FAKEFB_CALLS; ++k) {
        fb.ok_calls[k] = -1;
        fb.calls[k] = 0;
    }
    fb.fail_errno = EINVAL;
    fb.put_ignores_yres_virtual = false;
    fb.on_put = nullptr;
    fb.log.clear();
    fb.pan_hook = nullptr;
    fb.open_count = 0;
    fb.close_count = 0;
    fb.is_open = false;
    fakefb_set_panel(720);
}

bool fb_owns(const char *path) { return strcmp(path, "/dev/fb0") == 0; }

int fb_open(const char *, int, unsigned) {
    if (!fb.present) {
        errno = ENOENT;
        return -1;
    }
    fb.open_count++;
    fb.is_open = true;
    return 0;
}

int fb_ioctl_locked(unsigned long request, void *arg);

int fb_ioctl(int, unsigned long request, void *arg) {
    // Read once, so that entry and return go to the same hook even if fb.pan_hook is changed in
    // between.
    void (*hook)(FakeFbPanPoint, const fb_var_screeninfo &, int) = fb.pan_hook;
    if (request == FBIOPAN_DISPLAY && hook != nullptr) hook(FAKEFB_PAN_ENTRY, *static_cast<fb_var_screeninfo *>(arg), 0);
    int result = 0;
    int error = 0;
    {
        // The crash handler pans home from inside a signal handler, maybe
        // one that interrupted a flip in here. And the handler may run on
        // the sound thread while the main thread flips: one caller at a time.
        StandinSignalsHeld held;
        // Taken after the signals are held and released before they are let through again, because
        // locals are destroyed in reverse order. The other order would leave a moment in which a
        // handler could wait for a lock its own thread holds.
        std::lock_guard<std::mutex> g(ioctl_lock);
        result = fb_ioctl_locked(request, arg);
        error = errno;
    }
    if (request == FBIOPAN_DISPLAY && hook != nullptr)
        hook(FAKEFB_PAN_RETURN, *static_cast<fb_var_screeninfo *>(arg), result);
    // Unlocking and the return hook may change errno, so the value saved under the lock is put
    // back last.
    errno = error;
    return result;
}

// Runs with ioctl_lock held. Each request, refused or unknown ones included, ends in one log
// entry; a failed GET leaves the caller's record untouched and the logged one zeroed.
int fb_ioctl_locked(unsigned long request, void *arg) {
    FakeFbIoctl entry{};
    entry.request = request;
    int result = 0;
    switch (request) {
    case FBIOGET_VSCREENINFO:
        if (!call_ok(FAKEFB_GET_VAR)) {
            result = -1;
            break;
        }
        memcpy(arg, &fb.var, sizeof fb.var);
        entry.var = fb.var;
        break;
    case FBIOGET_FSCREENINFO:
        if (!call_ok(FAKEFB_GET_FIX)) {
            result = -1;
            break;
        }
        memcpy(arg, &fb.fix, sizeof fb.fix);
        break;
    case FBIOPUT_VSCREENINFO: {
        memcpy(&entry.var, arg, sizeof entry.var);
        if (!call_ok(FAKEFB_PUT_VAR)) {
            result = -1;
            break;
        }
        // The core refuses a virtual size below the visible one, and the
        // driver a virtual height its memory cannot hold.
        if (entry.var.yres_virtual < entry.var.yres ||
            static_cast<uint64_t>(entry.var.yres_virtual) * fb.fix.line_length > fb.fix.smem_len) {
            result = -1;
            break;
        }
        // Holds the old height so that a PUT can succeed while yres_virtual stays as it was, which
        // a caller notices only by reading the record back.
        const unsigned keep = fb.var.yres_virtual;
        fb.var = entry.var;
        if (fb.put_ignores_yres_virtual) fb.var.yres_virtual = keep;
        // Still under ioctl_lock, which is not recursive: an on_put callback that made a
        // framebuffer ioctl would deadlock.
        if (fb.on_put) fb.on_put(fb.var);
        break;
    }
    case FBIOPAN_DISPLAY: {
        memcpy(&entry.var, arg, sizeof entry.var);
        if (!call_ok(FAKEFB_PAN)) {
            result = -1;
            break;
        }
        // As the kernel's fb_pan_display: no horizontal panning on this
        // overlay (xpanstep 0), and the page must lie inside the device's
        // own virtual height (the caller's yres_virtual is not looked at).
        if (entry.var.xoffset != 0 || entry.var.yoffset > fb.var.yres_virtual - fb.var.yres) {
            result = -1;
            break;
        }
        // Only the offsets are taken over; other fields of the caller's record are ignored. With
        // 3240 virtual and 720 visible lines, yoffset 2520 is the last one accepted.
        fb.var.xoffset = entry.var.xoffset;
        fb.var.yoffset = entry.var.yoffset;
        break;
    }
    default:
        result = -1;
        break;
    }
    entry.result = result;
    fb.log.push_back(entry);
    if (request == FBIOPAN_DISPLAY) {
        char y[24], r[24];
        standin_journal({"fb0 pan ", standin_decimal(entry.var.yoffset, y), " ", standin_decimal(result, r)});
    }
    if (result < 0) errno = (request == FBIOGET_VSCREENINFO || request == FBIOGET_FSCREENINFO ||
                             request == FBIOPUT_VSCREENINFO || request == FBIOPAN_DISPLAY)
                                ? fb.fail_errno
                                : ENOTTY;
    return result;
}

void *fb_mmap(int, size_t len, int, int, int64_t offset) {
    if (!call_ok(FAKEFB_MMAP) || offset != 0 || len > fb.fix.smem_len) {
        errno = fb.fail_errno;
        return MAP_FAILED;
    }
    // The first mapping allocates zeroed pixels, 24883200 / 4 = 6220800 words for the default
    // layout. Later mappings share them with their contents, unless smem_len has grown, which
    // clears them.
    if (fb.mem.size() * 4 < fb.fix.smem_len) fb.mem.assign((fb.fix.smem_len + 3) / 4, 0u);
    return fb.mem.data();
}

int fb_close(int) {
    fb.close_count++;
    fb.is_open = false;
    return 0;
}
} // namespace

extern const StandinDevice fake_fb_device = {
    "fb0", fb_owns, fb_open, nullptr, nullptr, fb_ioctl, fb_mmap,
    nullptr, nullptr, fb_close, nullptr, nullptr, fb_reset,
};

FakeFb &fakefb() { return fb; }

void fakefb_set_panel(int panel) {
    fb_var_screeninfo &v = fb.var;
    fb_fix_screeninfo &f = fb.fix;
    memset(&v, 0, sizeof v);
    memset(&f, 0, sizeof f);
    const bool big = panel == 1080;
    v.xres = big ? 1920 : 1280;
    v.yres = big ? 1080 : 720;
    v.xres_virtual = 1920;
    v.yres_virtual = 3240;
    v.bits_per_pixel = 32;
    v.red = {16, 8, 0};
    v.green = {8, 8, 0};
    v.blue = {0, 8, 0};
    v.transp = {24, 8, 0};
    memcpy(f.id, "arfb", 4);
    // Three pages of 1080 lines, also for the 720 panel: 3 * 1080 * 7680 = 24883200 bytes, which
    // is exactly yres_virtual times line_length.
    f.smem_len = 3u * 1080u * 7680u;
    f.type = FB_TYPE_PACKED_PIXELS;
    f.visual = FB_VISUAL_TRUECOLOR;
    f.line_length = 7680;
}

const uint32_t *fakefb_shown_page() {
    if (fb.mem.empty()) return nullptr;
    const size_t offset = static_cast<size_t>(fb.var.yoffset) * 1920u;
    // A full 1080 lines must follow the offset whatever the panel, so yoffset 2160 is the last
    // that gives a page and 2161 gives nullptr.
    if (offset + 1080u * 1920u > fb.mem.size()) return nullptr;
    return fb.mem.data() + offset;
}

int fakefb_count(unsigned long request) {
    int n = 0;
    for (const FakeFbIoctl &e : fb.log)
        if (e.request == request) n++;
    return n;
}

// The static record starts as a fresh framebuffer.
namespace {
// Defined after fb in the same file, so fb is already constructed when this runs at program start.
struct FbInit {
    FbInit() { fb_reset(); }
} fb_init;
} // namespace
