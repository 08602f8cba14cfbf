// Start-up and shutdown of nrxbrikfall as two steps that every host calls:
// the process on the goggles and the PC (app_main.h) and the browser page
// (web/web_app.cpp). Between the two the host runs the main loop its own way:
// the process blocks in main_loop, the page runs loop_turn from its timer.
#pragma once

#include <cstdint>

// What differs between the hosts, called by the two steps at their place in
// the order.
struct AppHost {
    // Catches the signals: SIGINT and SIGTERM set the quit flag, the fatal
    // ones hand the overlay back (fatal_signals.h). Null on a host without
    // signals (a page).
    void (*catch_signals)();
    // Starts the sound queue's consumer (src/sound/sfx_consumer.h): a
    // thread, or a page's pump. False when it cannot run (the host has said
    // why); start-up then fails. Never null.
    bool (*start_sound)();
    // Waits until the consumer has seen the quit flag and stopped. Never
    // null.
    void (*join_sound)();
};

struct AppStart {
    bool running;     // the game runs: the loop may begin, and app_stop ends it
    int exit_status;  // when not running: 0 a probe run, 1 a display or sound failure, 2 a wrong video mode
    int32_t start_ms; // when running: the game's start time, for the loop and the exit line
};

// Start-up, in the goggles' fixed order: video-mode gate, version line,
// buzzer, framebuffer (a probe run ends there), font, the host's signals,
// random seed, stars, keys, controller, best score, paddle, the host's sound,
// start time, first page. Only what precedes every device comes before it,
// in the host itself: the process ignores SIGPIPE and reads its command line.
AppStart app_start(const AppHost &host, bool probe_mode);
// Shutdown of a running game: quit flag, controller close, the host's join
// of the sound, buzzer off, pan back home, exit line.
void app_stop(const AppHost &host, int32_t start_ms);
