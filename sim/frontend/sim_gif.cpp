// The run's animated GIF (--gif): opened before the game starts, a frame of
// the shown page every so often, finished (or removed) when the run ends.
#include <sys/stat.h>

#include "sim/fake_fb.h"
#include "sim/frontend/gif_writer.h"
#include "sim/frontend/sim_run_internal.h"

namespace {

// Samples the shown page into one GIF on a game-time schedule. Prepare opens the writer, start
// resets the schedule, each turn adds a frame when one is due, and finish or abandon closes it.
// gif_on holds only while the writer is open; `failed` carries a mid-run failure to the result of
// finish.
const SimOptions *opt = nullptr;
GifOut gif;
bool gif_on = false;
uint32_t next_gif_ms = 0;
bool failed = false;

// The schedule moves past t first, so a late turn gives one frame, not a burst: every 100 ms, due
// at 200, t = 450 makes the next 500.
void write_gif_frame(uint32_t t) {
    while (next_gif_ms <= t) next_gif_ms += opt->gif_every_ms;
    const FakeFb &fb = fakefb();
    const uint32_t *page = fakefb_shown_page();
    std::string error = "the stand-in framebuffer shows no page";
    if (page != nullptr &&
        gif_add_frame(&gif, page, 1920, static_cast<int>(fb.var.xres), static_cast<int>(fb.var.yres), &error))
        return;
    sim_complain("gif %s: %s; the GIF is not written", opt->gif_path.c_str(), error.c_str());
    failed = true;
    // Closed after the message, because this call gets the same string.
    gif_close(&gif, false, &error);
    gif_on = false;
}

} // namespace

bool sim_gif_prepare(const SimOptions &o) {
    // Only the address is kept, so the options must outlive the run.
    opt = &o;
    gif_on = false;
    failed = false;
    if (o.gif_every_ms > 0) {
        std::string error;
        if (!gif_open(&gif, o.gif_path, o.gif_every_ms, &error)) {
            sim_complain("gif %s: %s", o.gif_path.c_str(), error.c_str());
            return false;
        }
        gif_on = true;
    }
    return true;
}

void sim_gif_abandon() {
    if (gif_on) {
        std::string ignored;
        gif_close(&gif, false, &ignored);
        gif_on = false;
    }
}

void sim_gif_start() { next_gif_ms = 0; }

// While no page is shown the frame stays due, as next_gif_ms moves only when one is tried.
void sim_gif_turn(uint32_t t) {
    // The first GIF frame is the first page the game shows.
    if (gif_on && t >= next_gif_ms && fakefb_shown_page() != nullptr) write_gif_frame(t);
}

bool sim_gif_finish() {
    if (gif_on) {
        std::string error;
        const unsigned frames = gif.frames;
        if (frames == 0) {
            gif_close(&gif, false, &error);
            sim_complain("gif %s: no frame taken: the game showed no page", opt->gif_path.c_str());
            failed = true;
        } else if (gif_close(&gif, true, &error)) {
            struct stat st {};
            // Rounded to the nearest kB: 1536 bytes give 2, 1500 give 1.
            sim_say("%u GIF frames, one every %u ms, in %s (%lld kB)", frames, opt->gif_every_ms,
                    opt->gif_path.c_str(),
                    stat(opt->gif_path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size + 512) / 1024 : 0ll);
        } else {
            sim_complain("gif %s: %s", opt->gif_path.c_str(), error.c_str());
            failed = true;
        }
        gif_on = false;
    }
    // Also false when a frame failed earlier and gif_on was already off.
    return !failed;
}
