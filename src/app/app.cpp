// Start-up and shutdown of nrxbrikfall, in their fixed order.
//
// Start-up: SIGPIPE ignored and SIGINT/SIGTERM unblocked, command line,
// video-mode gate, version line, buzzer, framebuffer (a probe run ends
// there), font, signal handlers (quit, and the hang-up and
// fault handler that pans home, fatal_signals.h), random seed, stars, keys,
// controller, best score, paddle, sound thread, start time, first page, loop.
// Shutdown: quit flag, controller close, join the sound thread, buzzer off,
// pan back home, exit line. The framebuffer mapping and descriptor and the ADC
// mapping are left to the process exit.
#include "src/app/app.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "src/app/cmdline.h"
#include "src/app/fatal_signals.h"
#include "src/app/main_loop.h"
#include "src/app/records.h"
#include "src/display/fb.h"
#include "src/game/game.h"
#include "src/game/hiscore.h"
#include "src/game/render.h"
#include "src/input/keys.h"
#include "src/modegate/mode_gate.h"
#include "src/os/clock.h"
#include "src/os/quit.h"
#include "src/os/std_descriptors.h"
#include "src/sound/buzzer.h"
#include "src/sound/sfx_thread.h"

#ifndef BRIKFALL_VERSION
#error "the build defines BRIKFALL_VERSION (CMakeLists.txt, from the project's version)"
#endif

namespace {

void shutdown(pthread_t sound_thread, int32_t start_ms) {
    quit_requested.store(1);
    controller_close(&app_link);
    pthread_join(sound_thread, nullptr);
    buzzer_off();
    fb_restore();
    fprintf(stderr, "nrxbrikfall: exit after %ld ms\n", static_cast<long>(ms_diff(monotonic_ms(), start_ms)));
}

} // namespace

int app_main(int argc, const char *const *argv) {
    if (!std_descriptors_fill()) return 1; // no device may become standard error
    fatal_signals_prepare(); // SIGPIPE ignored before the first line is written
    int seconds_limit = 0;
    bool probe_mode = false;
    if (!cmdline_parse(argc, argv, &seconds_limit, &probe_mode)) {
        fputs(APP_USAGE, stderr);
        return 2;
    }

    if (mode_gate(MODE_NORMAL) == 0) return 2;
    fprintf(stderr, "nrxbrikfall v" BRIKFALL_VERSION " start\n");
    buzzer_init();

    switch (fb_overlay_open(probe_mode, &app_canvas)) {
    case FB_OPENED:
        break;
    case FB_PROBE_DONE:
        return 0;
    case FB_FAILED:
        return 1;
    }

    font_init(&app_font);
    quit_catch_signals();
    fatal_signals_install();
    srand(1337);
    starfield_init();
    if (keys_open() < 0) fprintf(stderr, "keys: ADC open fail (exit gesture dead)\n");
    if (controller_open(&app_link) != 0)
        fprintf(stderr, "controller: input unavailable (errno %d)\n", app_link.open_errno);
    game.best = 0;
    hiscore_load();
    game.paddle_x = PADDLE_START_X;

    pthread_t sound_thread;
    if (pthread_create(&sound_thread, nullptr, sfx_thread, nullptr) != 0) {
        fprintf(stderr, "pthread_create failed\n");
        fb_close();
        return 1;
    }

    const int32_t start_ms = monotonic_ms();
    const int first_back = fb_choose_first_page();
    fprintf(stderr, "active=%d first-back=%d\n", static_cast<int>(fb_state.start_yoffset), first_back);

    if (quit_requested.load() == 0) main_loop(seconds_limit, start_ms);
    shutdown(sound_thread, start_ms);
    return 0;
}
