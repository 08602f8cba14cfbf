// The frame driver whose ARM build is counted under qemu (bench/arm_count.sh):
// FRAMES whole frame turns of the main loop on one scene, or FRAMES passes of
// gfx_clear alone. The instructions of one turn are the difference between a
// run of N frames and one of N + k frames, divided by k: start-up, exit and
// the emulator's translation all cancel out.
//
//   brikfall-frames SCENE PANEL FRAMES     SCENE: clear, title, play, pause,
//                                          level-clear, game-over; PANEL: 720 or 1080
//
// A turn is the main loop's own loop_frame: controller_poll on a live socket,
// the input mapping, game_step, canvas_set_page, game_render and fb_flip, on
// the real operating-system backend. Only the devices are the driver's own:
// the framebuffer record is filled as fb_overlay_open leaves it on the
// goggles, with memory of this program for the three pages and /dev/null as
// the device, so the pan is the same system call, refused; and the link's
// socket is opened as on the goggles, with its next subscription put far
// ahead, so no datagram leaves it, and its opening far back. Before each
// turn the game record is put back to the scene (restore_scene: the report
// leaves the driver's own functions out of a turn; the C library's copy it
// calls, some 270 instructions, stays in), so every turn steps and draws
// the same scene.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench_scenes.h"
#include "src/app/main_loop_internal.h"
#include "src/display/fb.h"
#include "src/display/fb_internal.h"
#include "src/input/controller.h"
#include "src/os/clock.h"

namespace {

Game saved_scene;

[[gnu::noinline]] void restore_scene() { std::memcpy(&game, &saved_scene, sizeof game); }

// fb_state as fb_overlay_open leaves it for the panel, the pages in mem.
bool fake_overlay(int panel, uint8_t *mem, Canvas *canvas) {
    FbState &s = fb_state;
    s.fb_fd = open("/dev/null", O_RDWR);
    if (s.fb_fd < 0) return false;
    s.fb_map = mem;
    s.var = fb_var_screeninfo{};
    s.var.xres = panel == 1080 ? 1920 : 1280;
    s.var.yres = static_cast<unsigned>(panel);
    s.var.xres_virtual = 1920;
    s.var.yres_virtual = FB_VIRTUAL_HEIGHT;
    s.var.bits_per_pixel = 32;
    s.fix = fb_fix_screeninfo{};
    s.fix.line_length = FB_LINE_LENGTH;
    s.fix.smem_len = FB_MIN_SMEM;
    s.restore_var = s.var;
    s.start_yoffset = 0;
    *canvas = Canvas{nullptr, 1920, static_cast<int>(s.var.xres), panel, s.var.xres / 1280.0};
    fb_choose_first_page();
    return true;
}

} // namespace

int main(int argc, char **argv) {
    using namespace bench;
    if (argc != 4) {
        fprintf(stderr, "usage: brikfall-frames SCENE PANEL FRAMES\n");
        return 2;
    }
    const int panel = std::atoi(argv[2]);
    const int frames = std::atoi(argv[3]);
    if ((panel != 720 && panel != 1080) || frames < 0) {
        fprintf(stderr, "brikfall-frames: PANEL is 720 or 1080, FRAMES at least 0\n");
        return 2;
    }
    const SceneDef *scene = find_scene(argv[1]);
    if (scene == nullptr && std::strcmp(argv[1], "clear") != 0) {
        fprintf(stderr, "brikfall-frames: no scene %s\n", argv[1]);
        return 2;
    }
    seed_stars();

    if (scene == nullptr) {
        Page page(panel);
        for (int k = 0; k < frames; ++k) {
            begin_frame(page);
            gfx_clear(&page.canvas, SKY);
        }
        // Something of the page reaches the output, so nothing above is dead.
        fprintf(stderr, "clear %d x %d: pixel (0, 0) = 0x%08x\n", panel, frames, page.mem[0]);
        return 0;
    }

    uint8_t *mem = static_cast<uint8_t *>(std::aligned_alloc(64, FB_MIN_SMEM));
    Canvas canvas{};
    Font font{};
    ControllerLink link{};
    if (mem == nullptr || !fake_overlay(panel, mem, &canvas) || controller_open(&link) != 0) {
        fprintf(stderr, "brikfall-frames: no page memory, /dev/null or socket\n");
        return 1;
    }
    std::memset(mem, 0, FB_MIN_SMEM);
    font_init(&font);
    const int32_t start = monotonic_ms();
    link.next_hello_ms = static_cast<int32_t>(static_cast<uint32_t>(start) + 1000000000u);
    // Opened long ago and never answered: the link is in its steady state
    // without a bridge from the first turn, so no change of state (and of
    // its log line) falls at a moment of the emulator's pace.
    link.opened_ms = static_cast<int32_t>(static_cast<uint32_t>(start) - 1000000u);
    scene->setup();
    saved_scene = game;
    loop_reset(start);
    // The loop logs what drawing and panning cost on every 60th frame, from
    // the first, with the milliseconds that frame took: its text would differ
    // between the two counted runs. Counting from frame 2 keeps the turns
    // counted clear of it (on the goggles it is one turn in 60).
    loop_state.frame_count = 1;
    for (int k = 1; k <= frames; ++k) {
        restore_scene();
        const int32_t now = start + scene->elapsed_ms + 33 * k;
        // The screen was entered half a second before the turn: the
        // level-clear screen's pause (1.6 s) has not run out, so the game
        // step keeps it and the turn draws a level-clear frame (with the
        // record's 0 the step would load the next level and draw its serve).
        game.state_since_ms = now - 500;
        loop_state.last_frame_ms = now - 33;
        loop_frame(&canvas, &font, &link, now, start + 33 * k);
    }
    fprintf(stderr, "%s %d x %d: pixel (0, 0) of the last page = 0x%08x\n", argv[1], panel, frames,
            canvas.pixels != nullptr ? canvas.pixels[0] : 0u);
    return 0;
}
