// The quit flag and its signal handler (see quit.h).
#include "src/os/quit.h"

#include <signal.h>

std::atomic<int> quit_requested{0};

namespace {

// The handler of SIGTERM and SIGINT: sets the flag and nothing else.
void on_quit_signal(int) { quit_requested.store(1); }

} // namespace

void quit_catch_signals() {
    signal(SIGTERM, on_quit_signal);
    signal(SIGINT, on_quit_signal);
}
