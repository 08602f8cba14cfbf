// Stand-in for /dev/fb0 (see fake_fb.h).
#include "sim/fake_fb.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/mman.h>

#include "devices/fb_rules.h"
#include "sim/standin.h"

namespace {
// Keeps one framebuffer record, fb, that both the device callbacks and a test or front-end read
// and change. An ioctl enters at fb_ioctl, which runs the pan hook around fb_ioctl_locked; that
// function asks call_ok whether the call may succeed, lets the fbr_ rules change fb.var, and logs
// the outcome. Pixels exist once fb_mmap has succeeded, and fakefb_shown_page finds the visible
// page in them from the yoffset of the last accepted pan or mode set.
FakeFb fb;
// Not recursive, and taken in fb_ioctl alone: open, close, mapping and the accessors below touch
// fb without it.
std::mutex ioctl_lock;

// The count goes up even when the call fails. With ok_calls 2, the calls numbered 0 and 1 pass and
// number 2 and later fail; 0 fails the first one, and a negative value never fails.
bool call_ok(FakeFbCall kind) {
    const int n = fb.calls[kind]++;
    return fb.ok_calls[kind] < 0 || n < fb.ok_calls[kind];
}

// Frees the pixels, so a pointer from an earlier mapping or from fakefb_shown_page must not be
// used afterwards.
void fb_reset() {
    fb.present = true;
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
    // Read once, so both points of a pan use the same hook even if the hook replaces fb.pan_hook.
    // It runs outside the lock and may therefore make ioctls of its own.
    void (*hook)(FakeFbPanPoint, const fb_var_screeninfo &, int) = fb.pan_hook;
    if (request == FBIOPAN_DISPLAY && hook != nullptr) hook(FAKEFB_PAN_ENTRY, *static_cast<fb_var_screeninfo *>(arg), 0);
    int result = 0;
    int error = 0;
    {
        // The crash handler pans home from inside a signal handler, maybe
        // one that interrupted a flip in here. And the handler may run on
        // the sound thread while the main thread flips: one caller at a time.
        StandinSignalsHeld held;
        // Declared after held, so it is destroyed first: the mutex is free again before held ends.
        std::lock_guard<std::mutex> g(ioctl_lock);
        result = fb_ioctl_locked(request, arg);
        // Saved before the return hook runs, which could otherwise overwrite the errno the caller
        // is to see.
        error = errno;
    }
    if (request == FBIOPAN_DISPLAY && hook != nullptr)
        hook(FAKEFB_PAN_RETURN, *static_cast<fb_var_screeninfo *>(arg), result);
    errno = error;
    return result;
}

// The caller must hold ioctl_lock. Refused and unknown requests are logged too, with result -1.
int fb_ioctl_locked(unsigned long request, void *arg) {
    FakeFbIoctl entry{};
    int fail_with = 0; // the device's own refusal; 0: the switches' fail_errno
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
        // Copied before arg is overwritten below, so the log shows what the program asked for, not
        // what the driver made of it.
        memcpy(&entry.var, arg, sizeof entry.var);
        if (!call_ok(FAKEFB_PUT_VAR)) {
            result = -1;
            break;
        }
        fb_var_screeninfo want = entry.var;
        // Must be read before fbr_put_var, which writes the new mode into fb.var.
        const unsigned keep = fb.var.yres_virtual;
        bool set = false;
        if (const int error = fbr_put_var(&fb.var, fb.fix, &want, &set)) {
            result = -1;
            fail_with = error;
            break;
        }
        // Another driver than the goggles' may keep its height or change
        // more after the mode is set (the test's switches).
        if (set && fb.put_ignores_yres_virtual) fb.var.yres_virtual = keep;
        // Runs with ioctl_lock held, so the callback must not make an ioctl on this device. Its
        // changes reach fb.var but not want, and the program sees them only when it reads the
        // record again.
        if (set && fb.on_put) fb.on_put(fb.var);
        memcpy(arg, &want, sizeof want);
        break;
    }
    case FBIOPAN_DISPLAY: {
        memcpy(&entry.var, arg, sizeof entry.var);
        if (!call_ok(FAKEFB_PAN)) {
            result = -1;
            break;
        }
        if (const int error = fbr_pan(&fb.var, fb.fix, entry.var)) {
            result = -1;
            fail_with = error;
        }
        break;
    }
    default:
        result = -1;
        break;
    }
    entry.result = result;
    fb.log.push_back(entry);
    // Journals the requested yoffset, also for a refused pan. The digits go into stack buffers
    // because the fatal-signal handler may be the caller and must not allocate.
    if (request == FBIOPAN_DISPLAY) {
        char y[24], r[24];
        standin_journal({"fb0 pan ", standin_decimal(entry.var.yoffset, y), " ", standin_decimal(result, r)});
    }
    // The device's own refusal comes first, then the injected fail_errno for the four known
    // requests; any other request gets ENOTTY.
    if (result < 0) errno = fail_with != 0 ? fail_with
                            : (request == FBIOGET_VSCREENINFO || request == FBIOGET_FSCREENINFO ||
                               request == FBIOPUT_VSCREENINFO || request == FBIOPAN_DISPLAY)
                                ? fb.fail_errno
                                : ENOTTY;
    return result;
}

void *fb_mmap(int, size_t len, int, int, int64_t offset) {
    if (!call_ok(FAKEFB_MMAP)) {
        errno = fb.fail_errno;
        return MAP_FAILED;
    }
    if (const int error = fbr_mmap(fb.fix, len, offset)) {
        errno = error;
        return MAP_FAILED;
    }
    // smem_len is in bytes and mem in 32-bit words, so the size is rounded up: 24883200 bytes give
    // 6220800 words. Memory that is already large enough is kept, so a second mapping shows the
    // same pixels.
    if (fb.mem.size() * 4 < fb.fix.smem_len) fb.mem.assign((fb.fix.smem_len + 3) / 4, 0u);
    return reinterpret_cast<uint8_t *>(fb.mem.data()) + offset;
}

// Leaves mem alone: as with a real mapping, the pixels outlive the descriptor.
int fb_close(int) {
    fb.close_count++;
    fb.is_open = false;
    return 0;
}
} // namespace

// The extern is needed because a const object at namespace scope is otherwise private to its
// source file.
extern const StandinDevice fake_fb_device = {
    "fb0", fb_owns, fb_open, nullptr, nullptr, fb_ioctl, fb_mmap,
    nullptr, nullptr, fb_close, nullptr, nullptr, fb_reset,
};

FakeFb &fakefb() { return fb; }

// Any value but 1080 selects the 720 layout. The pixels and the log stay as they are.
void fakefb_set_panel(int panel) {
    // The goggles' driver as a run that stretched it to three pages left it.
    fbr_load(&fb.var, &fb.fix, panel == 1080 ? 1080u : 720u, FBR_MAX_LINES);
}

// Returns nullptr before the first mapping, or when 1080 full lines do not fit below yoffset. With
// 6220800 words, yoffset 2160 starts at word 4147200 and ends exactly at the last word, while 2161
// gives nullptr.
const uint32_t *fakefb_shown_page() {
    if (fb.mem.empty()) return nullptr;
    const size_t offset = static_cast<size_t>(fb.var.yoffset) * 1920u;
    if (offset + 1080u * 1920u > fb.mem.size()) return nullptr;
    return fb.mem.data() + offset;
}

// Counts failed calls as well, but only those still in the ring: once it has wrapped, older ones
// are missing.
int fakefb_count(unsigned long request) {
    int n = 0;
    for (const FakeFbIoctl &e : fb.log)
        if (e.request == request) n++;
    return n;
}

// The static record starts as a fresh framebuffer.
namespace {
// Defined after fb, so it runs once fb is constructed. Without it the zeroed record would have
// present false and ok_calls 0, and every call would fail.
struct FbInit {
    FbInit() { fb_reset(); }
} fb_init;
} // namespace
