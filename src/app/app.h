// Process entry of nrxbrikfall: command line, start-up order, shutdown and the
// exit status. The quit flag lives here.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/canvas.h"
#include "display/font.h"
#include "input/controller.h"

constexpr const char *APP_USAGE = "Usage: nrxbrikfall [--seconds N] [--probe]\n";
constexpr int APP_MAX_SECONDS = 3600;

// 1 = leave the main loop and let the sound thread finish. Written by the
// signal handler, the PLAY exit hold and shutdown; read by both threads.
extern std::atomic<int> quit_requested;
static_assert(std::atomic<int>::is_always_lock_free, "the quit flag is touched by a signal handler");

// The records that start-up fills and the main loop draws with.
extern Canvas app_canvas;
extern Font app_font;
extern ControllerLink app_link;

// Parses the whole command line; false on a usage error.
bool cmdline_parse(int argc, const char *const *argv, int *seconds_limit, bool *probe_mode);
// The --seconds value as atoi reads it, raised to 0 and lowered to 3600, with
// no overflow for any digit string.
int cmdline_seconds(const char *text);

void on_quit_signal(int signo);

// The whole program: start-up, main loop, shutdown. Returns the exit status.
int app_main(int argc, const char *const *argv);
