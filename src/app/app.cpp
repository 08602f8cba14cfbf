// Start-up and shutdown of nrxbrikfall, in their fixed order (app.h), for
// every host. The framebuffer mapping and descriptor and the ADC mapping are
// left to the process exit.
#include "src/app/app.h"

#include <cstdio>
#include <cstdlib>

#include "src/app/globals.h"
#include "src/display/fb.h"
#include "src/game/game.h"
#include "src/game/hiscore.h"
#include "src/game/render.h"
#include "src/input/keys.h"
#include "src/modegate/mode_gate.h"
#include "src/os/clock.h"
#include "src/os/quit.h"
#include "src/sound/buzzer.h"

#ifndef BRIKFALL_VERSION
#error "the build defines BRIKFALL_VERSION (CMakeLists.txt, from the project's version)"
#endif

namespace {

AppStart ended(int exit_status) { return AppStart{false, exit_status, 0}; }

} // namespace

AppStart app_start(const AppHost &host, bool probe_mode) {
    if (mode_gate(MODE_NORMAL) == 0) return ended(2);
    fprintf(stderr, "nrxbrikfall v" BRIKFALL_VERSION " start\n");
    buzzer_init();

    switch (fb_overlay_open(probe_mode, &app_canvas)) {
    case FB_OPENED:
        break;
    case FB_PROBE_DONE:
        return ended(0);
    case FB_FAILED:
        return ended(1);
    }

    font_init(&app_font);
    if (host.catch_signals != nullptr) host.catch_signals();
    srand(1337);
    starfield_init();
    if (keys_open() < 0) fprintf(stderr, "keys: ADC open fail (exit gesture dead)\n");
    if (controller_open(&app_link) != 0)
        fprintf(stderr, "controller: input unavailable (errno %d)\n", app_link.open_errno);
    game.best = 0;
    hiscore_load();
    game.paddle_x = PADDLE_START_X;

    if (!host.start_sound()) {
        fb_close();
        return ended(1);
    }

    const int32_t start_ms = monotonic_ms();
    const int first_back = fb_choose_first_page();
    fprintf(stderr, "active=%d first-back=%d\n", static_cast<int>(fb_state.start_yoffset), first_back);
    return AppStart{true, 0, start_ms};
}

void app_stop(const AppHost &host, int32_t start_ms) {
    quit_requested.store(1);
    controller_close(&app_link);
    host.join_sound();
    buzzer_off();
    fb_restore();
    fprintf(stderr, "nrxbrikfall: exit after %ld ms\n", static_cast<long>(ms_diff(monotonic_ms(), start_ms)));
}
