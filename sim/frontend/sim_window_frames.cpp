// The hand-off of frames to the window: the game's thread copies each newly
// shown page between its turns, the window's thread takes the latest copy.
#include <cstring>
#include <mutex>

#include "sim/fake_fb.h"
#include "sim/frontend/sim_run_internal.h"

namespace {

bool window_frames = false;
std::mutex frame_lock;
SimFrame frame;

// The page on screen, copied for the window when a flip has shown a new one.
void copy_for_window() {
    FakeFb &fb = fakefb();
    bool flipped = false;
    for (const FakeFbIoctl &c : fb.log)
        if (c.request == FBIOPAN_DISPLAY && c.result == 0) flipped = true;
    fb.log.clear();
    if (!flipped) return;
    const uint32_t *page = fakefb_shown_page();
    if (page == nullptr) return;
    const int w = static_cast<int>(fb.var.xres), h = static_cast<int>(fb.var.yres);
    if (w <= 0 || h <= 0 || w > 1920 || h > 1080) return;
    std::lock_guard<std::mutex> g(frame_lock);
    frame.width = w;
    frame.height = h;
    frame.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        memcpy(&frame.pixels[static_cast<size_t>(y) * static_cast<size_t>(w)], page + static_cast<size_t>(y) * 1920u,
               static_cast<size_t>(w) * sizeof(uint32_t));
    frame.serial++;
}

} // namespace

void sim_frames_for_window(bool on) { window_frames = on; }

bool sim_take_frame(uint64_t serial, SimFrame *out) {
    std::lock_guard<std::mutex> g(frame_lock);
    if (frame.serial == serial || frame.pixels.empty()) return false;
    out->width = frame.width;
    out->height = frame.height;
    out->pixels = frame.pixels;
    out->serial = frame.serial;
    return true;
}

void sim_window_frames_turn() {
    if (window_frames) copy_for_window();
}
