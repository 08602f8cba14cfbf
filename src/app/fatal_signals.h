// The signals that end nrxbrikfall without its shutdown: a hang-up (the ssh
// session that started the game drops), SIGQUIT, the faults, and every other
// signal whose default action ends the process (SIGUSR1, SIGALRM, SIGXCPU,
// the real-time signals, ...). Their default action kills the process on the
// spot, which used to leave the game's last page panned over the pilot's
// video and a tone possibly sounding. The handler hands the overlay back
// first, then lets the signal end the process exactly as before (same
// signal, same status, a core dump where the default action makes one).
// SIGINT and SIGTERM are not among them: they ask the main loop to stop and
// the shutdown runs (quit_catch_signals, src/os/quit.h). SIGPIPE is ignored
// from the first step of start-up: a log reader that went away costs the log
// lines, not the game.
#pragma once

// The first step of start-up, before anything can write: SIGPIPE ignored,
// and SIGINT, SIGTERM and the fault signals taken out of a signal mask that
// a launcher may have passed on (blocked, SIGTERM would do nothing, and a
// fault would end the process without its handler).
void fatal_signals_prepare();
// Installs the handler (on_fatal_signal in fatal_signals.cpp) for every
// signal of the list in fatal_signals_internal.h and the real-time signals
// (from the kernel's first, 32, which glibc leaves unhandled, to SIGRTMAX),
// and gives the main thread an alternate signal stack (unless it has one
// already) so that a stack overflow can still be handled. A signal that the
// launcher set to be ignored (nohup's SIGHUP) stays ignored, as it would
// have without the handler; a fault cannot be ignored and is always caught.
// Start-up calls it once the framebuffer and the buzzer are up, next to the
// quit handler.
void fatal_signals_install();
