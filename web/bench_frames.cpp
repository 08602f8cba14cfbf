// The timed frames of bench_frames.h.
#include "web/bench_frames.h"

#include <cstring>

#include "src/app/main_loop_internal.h"
#include "src/display/fb.h"
#include "src/display/font.h"
#include "src/input/controller.h"
#include "tests/support/game_scenes.h"

namespace {
Canvas canvas;
Font font;
bool opened = false;
// No controller: the link as after a failed open, which polls nothing.
ControllerLink link;
int32_t now = 0;
constexpr int32_t START_MS = 100000;
} // namespace

int bench_begin(const char *name) {
    if (!opened) {
        // A failed open leaves opened false, so the next call tries the setup again.
        if (fb_overlay_open(false, &canvas) != FB_OPENED) return -1;
        font_init(&font);
        fb_choose_first_page();
        opened = true;
    }
    const render_test::Scene *scene = nullptr;
    for (const render_test::Scene &s : render_test::kScenes)
        if (strcmp(s.name, name) == 0) scene = &s;
    // An unknown name returns before the link, the clock or the loop state changes.
    if (scene == nullptr) return -1;
    link = ControllerLink{};
    link.fd = -1;
    link.open_failed = 1;
    link.state = LINK_ERROR;
    render_test::seed_stars();
    scene->setup();
    loop_reset(START_MS);
    now = START_MS + scene->elapsed_ms;
    loop_state.last_frame_ms = now;
    return 0;
}

double bench_frame(double (*now_ms)()) {
    // The game clock is simulated and moves 33 ms a frame, however long drawing takes. With an
    // elapsed_ms of 500, the first frame runs at 100533, 33 ms after last_frame_ms.
    now += 33;
    const double t0 = now_ms();
    loop_frame(&canvas, &font, &link, now, START_MS);
    const double t1 = now_ms();
    // Set after t1, so it stays out of the measured time, and the next frame again starts 33 ms
    // later.
    loop_state.last_frame_ms = now;
    return t1 - t0;
}
