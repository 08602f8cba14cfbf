// The list of signals fatal_signals_install handles, for fatal_signals.cpp
// and its tests.
#pragma once

// SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT.
extern const int FATAL_SIGNALS[7];
