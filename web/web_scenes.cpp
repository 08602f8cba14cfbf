// The golden scenes in the browser, for the page's tests: one scene of
// tests/support/game_scenes.h drawn by the game's own renderer on the overlay
// page and shown by a pan, exactly as a frame of the game is, so that the
// page shows it through its normal path. docs/frames holds the same scenes
// as the host draws them.
#include <emscripten.h>

#include <cstring>

#include "src/display/fb.h"
#include "src/display/font.h"
#include "src/game/render.h"
#include "tests/support/game_scenes.h"
#include "web/bench_frames.h"
#include "web/os_web.h"

namespace {
Canvas canvas;
Font font;
bool opened = false;
} // namespace

extern "C" {

// Draws the scene `name` on a panel of `panel` lines and pans to it; 0, or
// -1 for an unknown scene, -2 when the overlay did not open.
EMSCRIPTEN_KEEPALIVE int web_scene_show(const char *name, int panel) {
    if (!opened) {
        os_web_set_panel(panel);
        if (fb_overlay_open(false, &canvas) != FB_OPENED) return -2;
        font_init(&font);
        fb_choose_first_page();
        opened = true;
    }
    for (const render_test::Scene &scene : render_test::kScenes) {
        if (strcmp(scene.name, name) != 0) continue;
        render_test::seed_stars();
        scene.setup();
        canvas_set_page(&canvas);
        game_render(&canvas, &font, scene.elapsed_ms);
        fb_flip();
        return 0;
    }
    return -1;
}

// The frames of bench_frames.h on this page: web_bench_begin(name), then
// web_bench_frame() as often as wanted, each returning its milliseconds.
EMSCRIPTEN_KEEPALIVE int web_bench_begin(const char *name) { return bench_begin(name); }
EMSCRIPTEN_KEEPALIVE double web_bench_frame() { return bench_frame(emscripten_get_now); }

EMSCRIPTEN_KEEPALIVE const uint32_t *web_shown_page() { return os_web_shown_page(); }
EMSCRIPTEN_KEEPALIVE int web_panel_width() { return os_web_panel_width(); }
EMSCRIPTEN_KEEPALIVE int web_panel_height() { return os_web_panel_height(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_pan_count() { return os_web_pan_count(); }

} // extern "C"
