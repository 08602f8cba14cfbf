// The hang-up and fault handler (see fatal_signals.h).
//
// It runs wherever the signal hit: on the main thread in the middle of a frame
// or a flip, on the sound thread in a buzzer write, or on a stack that has just
// overflowed. So it touches nothing but records prepared at start-up and makes
// nothing but async-signal-safe calls: one ioctl, two open-write-close of an
// attribute file, atomics, nanosleep, signal and raise. It is installed with
// SA_RESETHAND, so the default action is back before the handler's first
// instruction and a fault inside the handler itself ends the process instead
// of looping; SA_NODEFER lets the raise at the end take effect at once;
// SA_ONSTACK runs it on the alternate stack.
//
// Two signals can arrive together on the two threads (a fault on the sound
// thread while a hang-up reaches the main thread). The overlay is handed back
// once: the first handler does it, a second one waits for it to be done and
// then ends the process by its own signal.
#include "src/app/fatal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "src/app/fatal_signals_internal.h"
#include "src/display/fb.h"
#include "src/os/exit_gate.h"
#include "src/sound/buzzer.h"

const int FATAL_SIGNALS[FATAL_SIGNAL_COUNT] = {
    SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
    SIGTRAP, SIGUSR1, SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
    SIGPWR, SIGSYS,
};

namespace {

// The signals a process cannot escape by ignoring or blocking them when they
// come from a fault of its own: the kernel puts the default action back and
// kills. So they are caught whatever the launcher set up.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};

// The main thread's alternate signal stack. A fixed size: SIGSTKSZ is no
// longer a constant in every C library. The handler needs a few hundred bytes.
constexpr size_t ALT_STACK_BYTES = 64 * 1024;
alignas(16) char alt_stack[ALT_STACK_BYTES];

// 0: nothing handed back yet; 1: a handler is at it; 2: done. And the thread
// of the handler at it (a fault inside it must not wait for itself).
std::atomic<int> hand_back{0};
std::atomic<pid_t> hand_back_thread{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "touched by signal handlers");
// How long a second handler waits for the first one's hand-back (which itself
// waits at most a second for each device).
constexpr long HAND_BACK_WAIT_MS = 3000;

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

bool is_fault(int signo) {
    for (const int f : FAULT_SIGNALS)
        if (f == signo) return true;
    return false;
}

// Pans the display home when a flip may have moved it (fb_emergency_home)
// and silences the buzzer (buzzer_emergency_off), each after stopping every
// later flip or buzzer write of both threads, then raises the signal again
// with its default action. Only async-signal-safe calls.
void on_fatal_signal(int signo) {
    const int saved_errno = errno;
    int expected = 0;
    if (hand_back.compare_exchange_strong(expected, 1)) {
        hand_back_thread.store(gettid());
        fb_emergency_home();
        buzzer_emergency_off();
        hand_back.store(2);
    } else if (hand_back_thread.load() != gettid()) {
        for (long waited = 0; hand_back.load() != 2 && waited < HAND_BACK_WAIT_MS; ++waited)
            exit_gate_pause_ns(1000000);
    }
    // SA_RESETHAND has put the default action back already; say so again for
    // a runtime that wraps handlers (a sanitizer's) and may not pass it on.
    signal(signo, SIG_DFL);
    raise(signo);
    // Still here only when the signal is held off: it takes effect with its
    // default action as this handler returns (a fault faults again).
    errno = saved_errno;
}

void install(int signo) {
    struct sigaction old {};
    if (sigaction(signo, nullptr, &old) != 0) return; // not a signal of this system
    if (old.sa_handler == SIG_IGN && (old.sa_flags & SA_SIGINFO) == 0 && !is_fault(signo)) return;
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    // Any other signal arriving meanwhile waits (or goes to the other
    // thread, whose handler waits for this one's hand-back): the process
    // ends by the first signal, not by a second one in the middle. A fault
    // cannot wait; a fault in here ends the process by its default action.
    sigfillset(&sa.sa_mask);
    sigdelset(&sa.sa_mask, signo);
    for (const int f : FAULT_SIGNALS) sigdelset(&sa.sa_mask, f);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    sigaction(signo, &sa, nullptr);
}

} // namespace

void fatal_signals_prepare() {
    signal(SIGPIPE, SIG_IGN);
    sigset_t open;
    sigemptyset(&open);
    sigaddset(&open, SIGINT);
    sigaddset(&open, SIGTERM);
    for (const int f : FAULT_SIGNALS) sigaddset(&open, f);
    sigprocmask(SIG_UNBLOCK, &open, nullptr);
}

void fatal_signals_install() {
    use_alternate_stack();
    for (const int signo : FATAL_SIGNALS) install(signo);
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) install(signo);
}
