// The signals that end nrxbrikfall without its shutdown: a hang-up (the ssh
// session that started the game drops), SIGQUIT, and the faults. Their default
// action kills the process on the spot, which used to leave the game's last
// page panned over the pilot's video and a tone possibly sounding. The handler
// hands the overlay back first, then lets the signal end the process exactly
// as before (same signal, same status, a core dump where the default action
// makes one). SIGINT and SIGTERM are not among them: they ask the main loop to
// stop and the shutdown runs (on_quit_signal).
#pragma once

// SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT.
extern const int FATAL_SIGNALS[7];

// Installs on_fatal_signal for each of FATAL_SIGNALS, and gives the main
// thread an alternate signal stack (unless it has one already) so that a stack
// overflow can still be handled. Start-up calls it once the framebuffer and
// the buzzer are up, next to the quit handler.
void fatal_signals_install();

// Pans the display home when a flip ever succeeded (fb_emergency_home),
// silences the buzzer (buzzer_emergency_off), then raises the signal again
// with its default action. Only async-signal-safe calls.
void on_fatal_signal(int signo);
