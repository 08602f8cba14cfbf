// The list of signals fatal_signals_install handles, for fatal_signals.cpp
// and its tests. The real-time signals (SIGRTMIN to SIGRTMAX, numbers the C
// library decides at run time) are handled too and are not in the list.
#pragma once

constexpr int FATAL_SIGNAL_COUNT = 19;
// SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, then SIGTRAP,
// SIGUSR1, SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
// SIGPROF, SIGIO, SIGPWR, SIGSYS.
extern const int FATAL_SIGNALS[FATAL_SIGNAL_COUNT];
