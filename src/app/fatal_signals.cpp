// The hang-up and fault handler (see fatal_signals.h).
//
// It runs wherever the signal hit: on the main thread in the middle of a frame
// or a flip, on the sound thread in a buzzer write, or on a stack that has just
// overflowed. So it touches nothing but records prepared at start-up and makes
// nothing but async-signal-safe calls: one ioctl, two open-write-close of an
// attribute file, atomics, nanosleep and three raw system calls (the default
// action back, the signal again, the signal let through).
//
// No second signal may cut it short. An ssh session that drops sends the
// terminal's SIGHUP and then the shell's SIGHUP to its jobs, microseconds
// apart; a user may send anything at any moment. So the handler runs with
// every signal blocked (the real-time ones glibc keeps for itself included),
// and keeps its own action until its last step: a second copy of the same
// signal, or any other, waits on this thread, and one sent to the process goes
// to the other thread, whose handler waits for this one's hand-back. Only a
// real fault inside the handler gets through: the kernel delivers a fault
// that is blocked by its default action, which ends the process at once (as
// it must: a handler that faults cannot be trusted to go on).
//
// Two signals can arrive together on the two threads (a fault on the sound
// thread while a hang-up reaches the main thread). The overlay is handed back
// once: the first handler does it, a second one waits for it to be done and
// then ends the process by its own signal.
#include "src/app/fatal_signals.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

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

constexpr int FIRST_REAL_TIME_SIGNAL = 32; // the kernel's; glibc's SIGRTMIN is 34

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

// The kernel's own record of a signal action and its 64-signal mask, for the
// calls glibc will not make: it refuses any action for signals 32 and 33 (the
// real-time signals below SIGRTMIN that it reserves for thread cancellation
// and set*id, neither of which the game uses) and takes both out of every mask
// it passes on. Unhandled, signal 32 would end the game with its page left up.
constexpr int KERNEL_SIGNALS = 64;
constexpr size_t KERNEL_MASK_WORDS = KERNEL_SIGNALS / (CHAR_BIT * sizeof(unsigned long));
struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask[KERNEL_MASK_WORDS];
};
constexpr unsigned long KERNEL_MASK_BYTES = sizeof(KernelAction::mask);

int kernel_action(int signo, const KernelAction *set, KernelAction *old) {
    return static_cast<int>(syscall(SYS_rt_sigaction, signo, set, old, KERNEL_MASK_BYTES));
}

void kernel_mask_fill(unsigned long (&mask)[KERNEL_MASK_WORDS]) {
    for (unsigned long &w : mask) w = ~0ul;
}

// Lets `signo` through on this thread (every other signal stays as it is).
void kernel_unblock(int signo) {
    unsigned long mask[KERNEL_MASK_WORDS] = {};
    const unsigned bit = static_cast<unsigned>(signo - 1);
    mask[bit / (CHAR_BIT * sizeof(unsigned long))] = 1ul << (bit % (CHAR_BIT * sizeof(unsigned long)));
    syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, mask, nullptr, KERNEL_MASK_BYTES);
}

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
    // Only now the default action, in the kernel's record itself (a runtime
    // that wraps handlers, a sanitizer's, would keep its own in between).
    // The signal sent again stays pending, blocked by this handler's mask,
    // until the one line that lets it through: then it ends the process as
    // it would have without the handler (same signal, same status, a core
    // dump where the default action makes one). Every other signal is still
    // blocked on this thread, so none can come first.
    KernelAction dfl{};
    dfl.handler = SIG_DFL;
    kernel_action(signo, &dfl, nullptr);
    syscall(SYS_tgkill, getpid(), gettid(), signo);
    kernel_unblock(signo);
    // Still here only where the signal is not delivered at all (qemu-user
    // keeps some real-time signals of its host): return, and the process goes
    // on as it would have by that signal's default.
    errno = saved_errno;
}

void install(int signo) {
    struct sigaction old {};
    if (sigaction(signo, nullptr, &old) != 0) return; // not a signal of this system
    if (old.sa_handler == SIG_IGN && (old.sa_flags & SA_SIGINFO) == 0 && !is_fault(signo)) return;
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    // Every signal blocked while it runs, its own included (no SA_NODEFER,
    // no SA_RESETHAND: see the top of this file). A real fault still gets
    // through; the kernel forces it with its default action.
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;
    if (sigaction(signo, &sa, nullptr) != 0) return;
    // glibc took 32 and 33 out of the mask: put them back in the kernel's
    // record (which under a sanitizer holds its wrapper, kept as it is).
    KernelAction k{};
    if (kernel_action(signo, nullptr, &k) != 0) return;
    kernel_mask_fill(k.mask);
    kernel_action(signo, &k, nullptr);
}

// Signals 32 and 33, which glibc will not install: through the kernel's
// record, with the flags and restorer glibc gave `like` (a fault signal,
// installed whatever the launcher did) (the return from a handler
// needs it on some architectures). One that a launcher ignored stays ignored;
// one glibc itself took meanwhile (it installs its handlers when a program
// first cancels a thread or changes ids; this one does neither) stays glibc's.
void install_reserved(int signo, int like) {
    KernelAction old{}, model{};
    if (kernel_action(signo, nullptr, &old) != 0 || old.handler != SIG_DFL) return;
    if (kernel_action(like, nullptr, &model) != 0) return;
    KernelAction k = model;
    k.handler = on_fatal_signal;
    k.flags = model.flags & ~static_cast<unsigned long>(SA_SIGINFO);
    kernel_mask_fill(k.mask);
    kernel_action(signo, &k, nullptr);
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
    for (int signo = FIRST_REAL_TIME_SIGNAL; signo < SIGRTMIN; ++signo) install_reserved(signo, SIGSEGV);
}
