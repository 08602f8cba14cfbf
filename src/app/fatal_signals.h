// The signals that end nrxbrikfall without its shutdown: a hang-up (the ssh
// session that started the game drops), SIGQUIT, and the faults. Their default
// action kills the process on the spot, which used to leave the game's last
// page panned over the pilot's video and a tone possibly sounding. The handler
// hands the overlay back first, then lets the signal end the process exactly
// as before (same signal, same status, a core dump where the default action
// makes one). SIGINT and SIGTERM are not among them: they ask the main loop to
// stop and the shutdown runs (quit_catch_signals, src/os/quit.h).
#pragma once

// Installs the handler (on_fatal_signal in fatal_signals.cpp) for SIGHUP,
// SIGQUIT, SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, and gives the main
// thread an alternate signal stack (unless it has one already) so that a stack
// overflow can still be handled. Start-up calls it once the framebuffer and
// the buzzer are up, next to the quit handler.
void fatal_signals_install();
