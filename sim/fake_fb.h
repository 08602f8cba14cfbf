// Stand-in for the goggles' overlay framebuffer /dev/fb0: the device's own
// rules (devices/fb_rules.h) over settable records and memory of its own, a
// record of every ioctl made and switches that make any ioctl or the mapping
// fail or that make the driver behave unlike the goggles' after a mode set.
#pragma once

#include <linux/fb.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

enum FakeFbCall { FAKEFB_GET_VAR = 0, FAKEFB_PUT_VAR, FAKEFB_GET_FIX, FAKEFB_PAN, FAKEFB_MMAP, FAKEFB_CALLS };

struct FakeFbIoctl {
    unsigned long request;
    fb_var_screeninfo var; // the record passed (PUT and PAN) or returned (GET_VAR)
    int result;
};

// The record of ioctls, in order: entries of a fixed-size ring, because a pan
// may come from the program's fatal-signal handler, which must not allocate.
// It keeps the latest CAPACITY calls (the simulator clears it every frame; a
// test's run makes far fewer).
class FakeFbLog {
public:
    static constexpr size_t CAPACITY = 16384;

    class const_iterator {
    public:
        const_iterator(const FakeFbLog *log, size_t i) : log_(log), i_(i) {}
        const FakeFbIoctl &operator*() const { return (*log_)[i_]; }
        const FakeFbIoctl *operator->() const { return &(*log_)[i_]; }
        const_iterator &operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator &o) const { return i_ == o.i_; }
        bool operator!=(const const_iterator &o) const { return i_ != o.i_; }

    private:
        const FakeFbLog *log_;
        size_t i_;
    };

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const FakeFbIoctl &operator[](size_t i) const { return entries_[(first_ + i) % CAPACITY]; }
    const FakeFbIoctl &back() const { return (*this)[count_ - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, count_); }
    void clear() { first_ = count_ = 0; }
    void push_back(const FakeFbIoctl &e) {
        if (count_ == CAPACITY) {
            first_ = (first_ + 1) % CAPACITY;
            --count_;
        }
        entries_[(first_ + count_) % CAPACITY] = e;
        ++count_;
    }

private:
    FakeFbIoctl entries_[CAPACITY];
    size_t first_ = 0;
    size_t count_ = 0;
};

// Where a pan hook runs: on entry to FBIOPAN_DISPLAY, before the stand-in
// looks at it, or at its end, once the display has moved (or refused to) and
// just before the call returns. The framebuffer's records are not held
// while it runs.
enum FakeFbPanPoint { FAKEFB_PAN_ENTRY = 0, FAKEFB_PAN_RETURN };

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
    FakeFbLog log;
    // Called on the panning thread at both points of every FBIOPAN_DISPLAY,
    // with the record passed and (at the return) the result. nullptr: none.
    void (*pan_hook)(FakeFbPanPoint point, const fb_var_screeninfo &var, int result);
    int open_count;
    int close_count;
    bool is_open;
};

FakeFb &fakefb();
// Sets the goggles' own layout for a 1280x720 (720) or 1920x1080 (1080) panel,
// as the driver loads with a virtual height of three pages (as a run left
// it: the goggles boot with two): arfb, ARGB8888, 7680-byte lines,
// xres_virtual 1920, yres_virtual 3240, smem 24883200, yoffset 0.
void fakefb_set_panel(int panel);
// The page the display is panned to (var.yoffset), as pixels with stride 1920.
const uint32_t *fakefb_shown_page();
// Number of logged ioctls with this request number.
int fakefb_count(unsigned long request);
