// The process on Linux: its first steps (descriptors 0-2 that a launcher
// closed opened on /dev/null; SIGPIPE ignored and SIGINT/SIGTERM unblocked),
// the command line, then start-up (app.h) with this host's signal handlers (quit, and the hang-up and fault handler that pans home,
// fatal_signals.h) and its sound thread, the blocking main loop, shutdown.
#include "src/app/app_main.h"

#include <pthread.h>

#include <cstdio>

#include "src/app/app.h"
#include "src/app/cmdline.h"
#include "src/app/fatal_signals.h"
#include "src/app/main_loop.h"
#include "src/os/quit.h"
#include "src/os/std_descriptors.h"
#include "src/sound/sfx_thread.h"

namespace {

pthread_t sound_thread;

void catch_signals() {
    quit_catch_signals();
    fatal_signals_install();
}

bool start_sound() {
    if (pthread_create(&sound_thread, nullptr, sfx_thread, nullptr) == 0) return true;
    fprintf(stderr, "pthread_create failed\n");
    return false;
}

void join_sound() { pthread_join(sound_thread, nullptr); }

constexpr AppHost kProcess = {catch_signals, start_sound, join_sound};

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

    const AppStart run = app_start(kProcess, probe_mode);
    if (!run.running) return run.exit_status;
    if (quit_requested.load() == 0) main_loop(seconds_limit, run.start_ms);
    app_stop(kProcess, run.start_ms);
    return 0;
}
