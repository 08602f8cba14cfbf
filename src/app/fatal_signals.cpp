// The hang-up and fault handler (see fatal_signals.h).
//
// It runs wherever the signal hit: on the main thread in the middle of a frame
// or a flip, on the sound thread in a buzzer write, or on a stack that has just
// overflowed. So it touches nothing but records prepared at start-up and makes
// nothing but async-signal-safe calls: one ioctl, two open-write-close of an
// attribute file, signal and raise. It is installed with SA_RESETHAND, so the
// default action is back before the handler's first instruction and a fault
// inside the handler itself ends the process instead of looping; SA_NODEFER
// lets the raise at the end take effect at once; SA_ONSTACK runs it on the
// alternate stack.
#include "src/app/fatal_signals.h"

#include <signal.h>

#include <cerrno>

#include "src/app/fatal_signals_internal.h"
#include "src/display/fb.h"
#include "src/sound/buzzer.h"

const int FATAL_SIGNALS[7] = {SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

namespace {

// The main thread's alternate signal stack. A fixed size: SIGSTKSZ is no
// longer a constant in every C library. The handler needs a few hundred bytes.
constexpr size_t ALT_STACK_BYTES = 64 * 1024;
alignas(16) char alt_stack[ALT_STACK_BYTES];

void use_alternate_stack() {
    stack_t current{};
    // A sanitizer's runtime installs one of its own; that one serves as well.
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    stack_t st{};
    st.ss_sp = alt_stack;
    st.ss_size = sizeof alt_stack;
    st.ss_flags = 0;
    sigaltstack(&st, nullptr); // without it, a stack overflow just ends the process
}

// Pans the display home when a flip ever succeeded (fb_emergency_home),
// silences the buzzer (buzzer_emergency_off), then raises the signal again
// with its default action. Only async-signal-safe calls.
void on_fatal_signal(int signo) {
    const int saved_errno = errno;
    fb_emergency_home();
    buzzer_emergency_off();
    // SA_RESETHAND has put the default action back already; say so again for
    // a runtime that wraps handlers (a sanitizer's) and may not pass it on.
    signal(signo, SIG_DFL);
    raise(signo);
    // Still here only when the signal is held off: it takes effect with its
    // default action as this handler returns (a fault faults again).
    errno = saved_errno;
}

} // namespace

void fatal_signals_install() {
    use_alternate_stack();
    for (const int signo : FATAL_SIGNALS) {
        struct sigaction sa {};
        sa.sa_handler = on_fatal_signal;
        // A hang-up or quit request arriving meanwhile waits: the process
        // ends by the first signal, not by a second one in the middle.
        sigemptyset(&sa.sa_mask);
        const int held[] = {SIGHUP, SIGQUIT, SIGINT, SIGTERM};
        for (const int other : held)
            if (other != signo) sigaddset(&sa.sa_mask, other);
        sa.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
        sigaction(signo, &sa, nullptr);
    }
}
