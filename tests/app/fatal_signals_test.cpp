// A hang-up, a quit request or a fault in the main loop: the process still
// ends by that very signal (same status, as if nothing had caught it), but
// first the display is panned back to the goggles' own page (only when a flip
// ever moved it away, as at a clean exit) and the buzzer is silenced. Each run
// is a whole program in a forked child; the child dies, so what it did to the
// framebuffer and the buzzer is read from the stand-ins' journal (a pipe that
// outlives it, sim/standin.h).
//
// The signals come three ways: raised at a chosen turn of the loop (the manual
// clock's hook), sent by another process at a moment of its own while the
// loop runs in real time, and real faults (a write to a page that is not
// mapped, a trap instruction, abort, a bus error, a stack overflow).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "sim/fake_fb.h"
#include "sim/fake_pwm.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/app/app_main.h"
#include "src/sound/sfx_queue.h"
#include "src/app/fatal_signals.h"
#include "tests/app/whole_run.h"
#include "tests/support/child.h"

namespace {

using whole_run::Lines;

struct Death {
    int wstatus = 0;
    std::string err;
    Lines journal;
};

// The sound thread starts by exporting the channel again (EBUSY) and writing
// enable "0" and duty_cycle "0", on its own time. A signal that came before
// those writes would see them land between the handler's own; the cases wait
// for them, so that the handler's writes are the last ones.
bool sound_thread_started(const Lines &pwm_writes) {
    for (size_t i = 0; i < pwm_writes.size(); ++i)
        if (pwm_writes[i] == "export=7 !16") return pwm_writes.size() >= i + 3;
    return false;
}

// Signals 32 and 33 back to their default action, as a shell starts a
// program with them. A launcher that spawns through glibc's posix_spawn while
// it has handlers of its own (GNU make does) hands them on ignored, and an
// ignored signal stays ignored in the game too: under `make test` every case
// of 32 would otherwise try nothing. Through the kernel: glibc refuses both.
void default_reserved_signals() {
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask[64 / (8 * sizeof(unsigned long))]; // the kernel's 64 signals
    } dfl = {SIG_DFL, 0, nullptr, {}};
    for (const int signo : {32, 33}) syscall(SYS_rt_sigaction, signo, &dfl, nullptr, sizeof dfl.mask);
}

// Runs the program in a forked child with the journal on a pipe. `setup` runs
// in the child before app_main; `once_running` runs in this process as soon as
// the child has printed its "active=" line (the loop starts right after) and
// the sound thread has started.
Death run_to_death(const std::function<void()> &setup, const std::function<void(pid_t)> &once_running = {}) {
    Death d;
    child::Child c = child::start(
        [&](int journal_fd) {
            // A fault's default action dumps core; not into the test's folder.
            const struct rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            default_reserved_signals();
            standin_reset();
            standin_set_journal(journal_fd);
            alarm(120); // a run that never dies fails the case instead of hanging
            if (setup) setup();
            const char *argv[] = {"nrxbrikfall", "--seconds", "60", nullptr};
            return app_main(3, argv);
        },
        {.merge = false, .extra = true});
    if (c.pid < 0) return d;
    bool called = !once_running;
    child::Output o;
    d.wstatus = child::finish(c, &o, [&](const child::Output &so_far) {
        if (called || so_far.err.find("active=") == std::string::npos) return;
        Lines pwm;
        for (const std::string &l : whole_run::lines_of(so_far.extra))
            if (whole_run::starts_with(l, "pwm ")) pwm.push_back(l.substr(4));
        if (sound_thread_started(pwm)) {
            called = true;
            once_running(c.pid);
        }
    });
    d.err = o.err;
    d.journal = whole_run::lines_of(o.extra);
    return d;
}

// Under a sanitizer: the child's reports, every one of them. ThreadSanitizer
// reports every allocation made inside a signal handler; nothing on the
// handler's path allocates, neither the product's code nor the stand-ins'
// records it writes to (sim/fake_fb.cpp, sim/fake_pwm.cpp).
std::string sanitizer_reports(const std::string &err) {
    std::string counted;
    size_t at = 0;
    while ((at = err.find("Sanitizer", at)) != std::string::npos) {
        const size_t start = err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1;
        size_t end = err.find("SUMMARY:", at);
        end = end == std::string::npos ? err.size() : err.find('\n', end);
        if (end == std::string::npos) end = err.size();
        counted += err.substr(start, end - start) + "\n";
        at = end;
    }
    return counted;
}

// Whether a run may pan home although no flip had moved the display: when
// the signal came while a pan was asked for, which may have moved it.
enum HomeRule { HOME_EXACTLY_WHEN_FLIPPED, HOME_ALSO_WHEN_A_PAN_WAS_ASKED };

// What every run must show: dead by `signo`, no clean shutdown, and the
// overlay handed back: the last pan is the one home when any flip had
// succeeded (none otherwise), and the buzzer's last two writes, after it, are
// duty_cycle "0" and enable "0".
void expect_handed_back(const Death &d, int signo, bool must_have_flipped,
                        HomeRule rule = HOME_EXACTLY_WHEN_FLIPPED, const char *active = "active=0 first-back=1080") {
    ASSERT_TRUE(WIFSIGNALED(d.wstatus)) << "status " << d.wstatus << "\n" << d.err;
    EXPECT_EQ(WTERMSIG(d.wstatus), signo) << strsignal(WTERMSIG(d.wstatus));
    EXPECT_EQ(d.err.find("exit after"), std::string::npos) << "no clean shutdown ran: " << d.err;
    EXPECT_NE(d.err.find(active), std::string::npos) << d.err;
    EXPECT_EQ(sanitizer_reports(d.err), "") << d.err;

    int last_flip = -1, last_home = -1, homes = 0, last_pwm[2] = {-1, -1};
    for (int i = 0; i < static_cast<int>(d.journal.size()); ++i) {
        const std::string &l = d.journal[static_cast<size_t>(i)];
        if (l == "fb0 pan 0 0") {
            last_home = i;
            ++homes;
        } else if (whole_run::starts_with(l, "fb0 pan ") && l.compare(l.size() - 2, 2, " 0") == 0) {
            last_flip = i;
        } else if (whole_run::starts_with(l, "pwm ")) {
            last_pwm[0] = last_pwm[1];
            last_pwm[1] = i;
        }
    }
    std::string journal;
    for (const std::string &l : d.journal) journal += l + "\n";
    if (must_have_flipped) {
        EXPECT_GE(last_flip, 0) << journal;
    }
    if (last_flip >= 0) {
        EXPECT_EQ(homes, 1) << journal;
        EXPECT_GT(last_home, last_flip) << "the pan home comes after the last flip\n" << journal;
    } else if (rule == HOME_EXACTLY_WHEN_FLIPPED) {
        EXPECT_EQ(homes, 0) << "never moved, never moved back\n" << journal;
    } else {
        EXPECT_LE(homes, 1) << journal;
    }
    ASSERT_GE(last_pwm[0], 0) << journal;
    // Until a tone has given the channel a period the PWM core refuses both
    // writes (EINVAL), the channel being silent already.
    const auto silencing = [](const std::string &line, const char *write) {
        return line == write || line == std::string(write).append(" !22");
    };
    EXPECT_TRUE(silencing(d.journal[static_cast<size_t>(last_pwm[0])], "pwm duty_cycle=0")) << journal;
    EXPECT_TRUE(silencing(d.journal[static_cast<size_t>(last_pwm[1])], "pwm enable=0")) << journal;
    EXPECT_GT(last_pwm[0], last_home) << "panned home first, then silenced\n" << journal;
}

// ---- raised at a turn of the loop -------------------------------------------

int turn_to_act = 0;
int turns = 0;
std::function<void()> act;

void act_at_turn(int64_t) {
    if (++turns != turn_to_act) return;
    // The manual clock runs far ahead of the sound thread's real time.
    for (int i = 0; i < 10000 && !sound_thread_started(fakepwm_trace()); ++i) usleep(1000);
    act();
}

// The manual clock: the first frame is drawn and flipped at turn 18.
void arrange_turn(int turn, std::function<void()> what) {
    standin_clock_manual(true);
    turns = 0;
    turn_to_act = turn;
    act = std::move(what);
    standin_clock_set_hook(act_at_turn);
}

// Every signal whose default action ends the process, found by asking the
// system and not by reading the product's list: each number from 1 to the
// last real-time signal is raised in a child of its own with the default
// action, and counts when it kills the child. Left out: SIGKILL (nothing can
// catch it), SIGINT and SIGTERM (they shut down cleanly, tested below) and
// SIGPIPE (ignored from the first step of start-up, signals_test.cpp). The
// real-time signals that glibc keeps below SIGRTMIN (32, 33) are in it; so
// are only those the system delivers at all (qemu-user keeps the last ones
// of its host for itself: a raise of the guest's SIGRTMAX does nothing there).
// The child runs a second thread first, as the game does: glibc then takes
// signal 33 for itself (its set*id broadcast), and 33 no longer ends anything.
void *no_work(void *arg) { return arg; }

// raise() through the kernel: glibc's raise refuses 32 and 33.
void raise_signal(int signo) { syscall(SYS_tgkill, getpid(), gettid(), signo); }

// Why a probe found no kill, for the failure message of a signal that
// should have been found.
std::string probe_notes;

bool default_action_kills(int signo) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // glibc's own handler of 33 faults on a stray one: a sanitizer's
        // report of that would be noise in the test's output.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        default_reserved_signals();
        pthread_t second;
        if (pthread_create(&second, nullptr, no_work, nullptr) != 0 || pthread_join(second, nullptr) != 0) _exit(3);
        const struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (signo < SIGRTMIN && signo >= 32) {
            // glibc neither sets nor unblocks these two; the kernel does.
            const unsigned long kernel_mask = 0;
            syscall(SYS_rt_sigprocmask, SIG_SETMASK, &kernel_mask, nullptr, sizeof kernel_mask);
        } else {
            signal(signo, SIG_DFL);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, signo);
            sigprocmask(SIG_UNBLOCK, &only, nullptr);
        }
        raise_signal(signo);
        _exit(0);
    }
    int status = 0;
    if (pid < 0) {
        probe_notes += "signal " + std::to_string(signo) + ": fork failed: " + strerror(errno) + "\n";
        return false;
    }
    pid_t got;
    while ((got = waitpid(pid, &status, WUNTRACED)) < 0 && errno == EINTR) {
    }
    if (got != pid) {
        probe_notes += "signal " + std::to_string(signo) + ": waitpid failed: " + strerror(errno) + "\n";
        return false;
    }
    if (WIFSTOPPED(status)) { // a stop signal: stopped, not ended
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == signo) return true;
    probe_notes += "signal " + std::to_string(signo) + ": the child " +
                   (WIFSIGNALED(status) ? "was killed by signal " + std::to_string(WTERMSIG(status))
                                        : "exited with status " + std::to_string(WEXITSTATUS(status))) +
                   "\n";
    return false;
}

// Signal 32's handler is installed past glibc, so also past ThreadSanitizer's
// wrapper of every handler: in that build it runs where the sanitizer cannot
// tell it is a handler, and every record it touches reads as a data race.
#if defined(__SANITIZE_THREAD__)
constexpr bool UNDER_THREAD_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool UNDER_THREAD_SANITIZER = true;
#else
constexpr bool UNDER_THREAD_SANITIZER = false;
#endif
#else
constexpr bool UNDER_THREAD_SANITIZER = false;
#endif

bool past_glibc(int signo) { return signo >= 32 && signo < SIGRTMIN; }

std::vector<int> every_fatal_signal() {
    std::vector<int> all;
    for (int signo = 1; signo <= SIGRTMAX; ++signo) {
        if (signo == SIGKILL || signo == SIGINT || signo == SIGTERM || signo == SIGPIPE) continue;
        if (UNDER_THREAD_SANITIZER && past_glibc(signo)) continue;
        // A kill is a sure answer; a child that lived may only have failed to
        // set itself up (a second thread refused on a crowded machine), so
        // that answer is asked for three times.
        bool kills = false;
        for (int attempt = 0; attempt < 3 && !kills; ++attempt) kills = default_action_kills(signo);
        if (kills) all.push_back(signo);
    }
    return all;
}

// The list above has every signal a reader of signal(7) expects, whatever the
// probe made of them: a probe that missed one would make the cases below
// pass without it.
TEST(FatalSignals, TheSystemsFatalSignalsAreAllTried) {
    const std::vector<int> all = every_fatal_signal();
    for (const int signo : {SIGHUP, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                            SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS, 32,
                            SIGRTMIN}) {
        if (UNDER_THREAD_SANITIZER && past_glibc(signo)) continue;
        EXPECT_NE(std::find(all.begin(), all.end(), signo), all.end())
            << signo << " " << strsignal(signo) << "\n" << probe_notes;
    }
    for (const int signo : {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH})
        EXPECT_EQ(std::find(all.begin(), all.end(), signo), all.end()) << strsignal(signo);
}

TEST(FatalSignals, EachRaisedInTheLoopHandsTheOverlayBackAndKillsAsBefore) {
    for (const int signo : every_fatal_signal()) {
        SCOPED_TRACE(strsignal(signo));
        const Death d = run_to_death([signo] { arrange_turn(250, [signo] { raise_signal(signo); }); });
        expect_handed_back(d, signo, true);
    }
}

TEST(FatalSignals, BeforeTheFirstFlipNothingIsPannedButTheBuzzerIsSilenced) {
    for (const int signo : {SIGHUP, SIGSEGV}) {
        SCOPED_TRACE(strsignal(signo));
        const Death d = run_to_death([signo] { arrange_turn(5, [signo] { raise(signo); }); });
        expect_handed_back(d, signo, false);
    }
}

TEST(FatalSignals, WhenEveryFlipFailedTheDisplayIsNotTouched) {
    const Death d = run_to_death([] {
        fakefb().ok_calls[FAKEFB_PAN] = 0;
        arrange_turn(250, [] { raise(SIGHUP); });
    });
    expect_handed_back(d, SIGHUP, false);
    for (const std::string &l : d.journal) EXPECT_FALSE(whole_run::starts_with(l, "fb0 pan 0 ")) << "not even tried";
}

// Another overlay had left the display on line 1080 when the game started:
// home is still line 0, the goggles' own page, not where the game found it.
TEST(FatalSignals, FromAStartOnLine1080HomeIsLine0) {
    for (const int signo : {SIGHUP, SIGSEGV}) {
        SCOPED_TRACE(strsignal(signo));
        const Death d = run_to_death([signo] {
            fakefb().var.yoffset = 1080;
            arrange_turn(250, [signo] { raise(signo); });
        });
        expect_handed_back(d, signo, true, HOME_EXACTLY_WHEN_FLIPPED, "active=1080 first-back=2160");
    }
}

// ---- at each point of the first flip ------------------------------------------

// The first frame is flipped at turn 18 of the manual clock. The signal comes
// just before that turn, as the pan is asked for (the stand-in's pan hook, on
// entry: the display has not moved), as the pan has moved the display but not
// yet returned, and on the turn after the flip. Where the display may have
// moved, the pan home follows; where it cannot have, a pan home is allowed
// (the page at line 0 is on screen already) but nothing else.
int first_flip_signal = 0;
FakeFbPanPoint first_flip_point = FAKEFB_PAN_ENTRY;
std::atomic<bool> first_flip_raised{false};

void raise_in_the_first_pan(FakeFbPanPoint point, const fb_var_screeninfo &var, int) {
    if (point != first_flip_point || var.yoffset == 0 || first_flip_raised.exchange(true)) return;
    for (int i = 0; i < 10000 && !sound_thread_started(fakepwm_trace()); ++i) usleep(1000);
    raise(first_flip_signal);
}

TEST(FatalSignals, AtEachPointOfTheFirstFlipTheDisplayEndsAtHome) {
    struct Case {
        const char *name;
        int turn;              // raised at this turn of the loop; 0: by the pan hook
        FakeFbPanPoint point;  // where the pan hook raises it
        bool moved;            // the display had left line 0
    };
    const Case cases[] = {
        {"the turn before the first flip", 17, FAKEFB_PAN_ENTRY, false},
        {"the pan asked for, not yet done", 0, FAKEFB_PAN_ENTRY, false},
        {"the pan done, not yet returned", 0, FAKEFB_PAN_RETURN, true},
        {"the turn after the first flip", 19, FAKEFB_PAN_ENTRY, true},
    };
    for (const Case &c : cases) {
        for (const int signo : {SIGHUP, SIGSEGV, SIGUSR1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << strsignal(signo));
            const Death d = run_to_death([c, signo] {
                if (c.turn > 0) {
                    arrange_turn(c.turn, [signo] { raise(signo); });
                } else {
                    standin_clock_manual(true);
                    first_flip_signal = signo;
                    first_flip_point = c.point;
                    fakefb().pan_hook = raise_in_the_first_pan;
                }
            });
            expect_handed_back(d, signo, c.moved, HOME_ALSO_WHEN_A_PAN_WAS_ASKED);
            int flips = 0;
            for (const std::string &l : d.journal)
                if (whole_run::starts_with(l, "fb0 pan ") && l != "fb0 pan 0 0") ++flips;
            EXPECT_EQ(flips, c.moved ? 1 : 0) << "the signal came at the first flip";
        }
    }
}

// A fault on the sound thread while the main thread runs on: the handler's
// pan home is the last pan. The main loop is given a good number of turns
// (and frames) between the pan home and the end of the process: the handler
// is held in its first buzzer write (the stand-in's write hook) until the main
// thread has slept 100 more times. None of its frames may reach the display.
std::atomic<int> main_turns{0};
std::atomic<int> sound_fault_phase{0};
pthread_t main_thread;

void count_main_turns(int64_t) {
    if (++main_turns == 100) sfx_push(440, 50); // a tone: the sound thread writes
}

void fault_on_the_sound_thread(FakePwmFile, const char *, size_t) {
    if (pthread_equal(pthread_self(), main_thread) || main_turns.load() < 100) return;
    int expected = 0;
    if (sound_fault_phase.compare_exchange_strong(expected, 1)) {
        raise(SIGSEGV); // the handler runs in here, and its writes come back to this hook
        return;
    }
    expected = 1;
    if (sound_fault_phase.compare_exchange_strong(expected, 2)) {
        const int from = main_turns.load();
        const struct timespec ms = {0, 1000000};
        for (int i = 0; i < 10000 && main_turns.load() < from + 100; ++i) nanosleep(&ms, nullptr);
    }
}

TEST(FatalSignals, AFaultOnTheSoundThreadStopsTheMainThreadsFlipsForGood) {
    const Death d = run_to_death([] {
        main_thread = pthread_self();
        standin_clock_drive_real();
        standin_clock_set_hook(count_main_turns);
        fakepwm_set_write_hook(fault_on_the_sound_thread);
    });
    expect_handed_back(d, SIGSEGV, true);
}

// The sound thread hit in the middle of a write of its own (the tone's
// enable "1" passed the program's check and is about to reach the chip): the
// handler on that thread does not wait for the write it interrupted, which
// never resumes; its own two writes are the last.
void fault_in_the_tone_write(FakePwmFile file, const char *text, size_t len) {
    if (pthread_equal(pthread_self(), main_thread) || file != FAKEPWM_ENABLE || len != 1 || text[0] != '1') return;
    if (sound_fault_phase.exchange(1) == 0) raise(SIGBUS);
}

TEST(FatalSignals, AFaultOnTheSoundThreadInItsOwnWriteSilencesLast) {
    const Death d = run_to_death([] {
        main_thread = pthread_self();
        standin_clock_drive_real();
        standin_clock_set_hook(count_main_turns);
        fakepwm_set_write_hook(fault_in_the_tone_write);
    });
    expect_handed_back(d, SIGBUS, true);
    for (const std::string &l : d.journal) EXPECT_NE(l, "pwm enable=1") << "the interrupted write never landed";
}

// Two fatal signals at once, one on each thread: the overlay is handed back
// once (one pan home, one silencing), and the process ends by one of them.
// A fault on the sound thread in a write, and a signal sent to the main thread
// at the same moment; whichever handler comes second must not hand back again.
// The sound thread's handler is held in its first buzzer write until the main
// thread's handler has panned home (which it must not do) or 300 ms went by.
std::atomic<bool> main_thread_panned_home{false};

void note_a_pan_home_on_the_main_thread(FakeFbPanPoint point, const fb_var_screeninfo &var, int) {
    if (point == FAKEFB_PAN_RETURN && var.yoffset == 0 && pthread_equal(pthread_self(), main_thread))
        main_thread_panned_home.store(true);
}

void second_signal_to_the_main_thread(FakePwmFile, const char *, size_t) {
    if (pthread_equal(pthread_self(), main_thread) || main_turns.load() < 100) return;
    int expected = 0;
    if (sound_fault_phase.compare_exchange_strong(expected, 1)) {
        pthread_kill(main_thread, SIGUSR2);
        raise(SIGSEGV);
        return;
    }
    expected = 1;
    if (sound_fault_phase.compare_exchange_strong(expected, 2)) {
        const struct timespec ms = {0, 1000000};
        for (int i = 0; i < 300 && !main_thread_panned_home.load(); ++i) nanosleep(&ms, nullptr);
    }
}

TEST(FatalSignals, TwoAtOnceHandTheOverlayBackOnce) {
    const Death d = run_to_death([] {
        main_thread = pthread_self();
        standin_clock_drive_real();
        standin_clock_set_hook(count_main_turns);
        fakefb().pan_hook = note_a_pan_home_on_the_main_thread;
        fakepwm_set_write_hook(second_signal_to_the_main_thread);
    });
    ASSERT_TRUE(WIFSIGNALED(d.wstatus)) << d.err;
    const int by = WTERMSIG(d.wstatus);
    EXPECT_TRUE(by == SIGSEGV || by == SIGUSR2) << strsignal(by);
    expect_handed_back(d, by, true);
    // After the one pan home (expect_handed_back counts it), one silencing.
    int silencings = 0;
    bool home_seen = false;
    std::string journal;
    for (const std::string &l : d.journal) {
        journal += l + "\n";
        home_seen = home_seen || l == "fb0 pan 0 0";
        if (home_seen && whole_run::starts_with(l, "pwm duty_cycle=0")) ++silencings;
    }
    EXPECT_EQ(silencings, 1) << journal;
}

// ---- a second signal in the middle of the hand-back -----------------------------

// A hang-up raised in the loop, and while its handler hands back a second
// signal sent to the process (as an ssh session that drops sends the
// terminal's SIGHUP and then the shell's): the same one again, a fault number
// that nothing faulted for, another fatal one, a real-time one that glibc
// keeps for itself. It comes at one of the hand-back's steps: as the pan home
// is asked for, as the silencing's duty_cycle "0" is written. Before, the
// second SIGHUP found its default action back and itself unblocked and ended
// the process on the spot; a SIGSEGV ran a second handler on the same thread,
// which took the hand-back for its own and ended the process at once.
int second_signal = 0;
std::atomic<bool> handing_back{false};
std::atomic<bool> second_sent{false};

void send_the_second_signal() {
    if (second_sent.exchange(true)) return;
    kill(getpid(), second_signal);
}

void second_at_the_pan_home(FakeFbPanPoint point, const fb_var_screeninfo &var, int) {
    if (point == FAKEFB_PAN_ENTRY && var.yoffset == 0 && pthread_equal(pthread_self(), main_thread))
        send_the_second_signal();
}

void note_the_pan_home(FakeFbPanPoint point, const fb_var_screeninfo &var, int) {
    if (point == FAKEFB_PAN_RETURN && var.yoffset == 0 && pthread_equal(pthread_self(), main_thread))
        handing_back.store(true);
}

void second_at_the_silencing(FakePwmFile file, const char *text, size_t len) {
    if (handing_back.load() && pthread_equal(pthread_self(), main_thread) && file == FAKEPWM_DUTY_CYCLE &&
        len == 1 && text[0] == '0')
        send_the_second_signal();
}

TEST(FatalSignals, ASecondSignalDuringTheHandBackWaitsForIt) {
    enum Point { AT_THE_PAN_HOME, AT_THE_SILENCING };
    for (const Point point : {AT_THE_PAN_HOME, AT_THE_SILENCING}) {
        for (const int second : {SIGHUP, SIGSEGV, SIGBUS, SIGUSR1, 32}) {
            if (!default_action_kills(second)) continue; // not delivered here (qemu-user)
            if (UNDER_THREAD_SANITIZER && past_glibc(second)) continue;
            SCOPED_TRACE(testing::Message() << (point == AT_THE_PAN_HOME ? "at the pan home" : "at the silencing")
                                            << ", then signal " << second << " " << strsignal(second));
            const Death d = run_to_death([point, second] {
                main_thread = pthread_self();
                second_signal = second;
                if (point == AT_THE_PAN_HOME) {
                    fakefb().pan_hook = second_at_the_pan_home;
                } else {
                    fakefb().pan_hook = note_the_pan_home;
                    fakepwm_set_write_hook(second_at_the_silencing);
                }
                arrange_turn(250, [] { raise(SIGHUP); });
            });
            ASSERT_TRUE(WIFSIGNALED(d.wstatus)) << d.err;
            const int by = WTERMSIG(d.wstatus);
            EXPECT_TRUE(by == SIGHUP || by == second) << strsignal(by);
            expect_handed_back(d, by, true);
        }
    }
}

// Repeats for the cases a planted hook cannot time: the real clock, two
// signals sent by this process. BRIKFALL_REPEAT sets how many runs (a few by
// default; the reliability page gives the numbers of 200 runs each).
int repeats() {
    const char *n = getenv("BRIKFALL_REPEAT");
    return n != nullptr && atoi(n) > 0 ? atoi(n) : 5;
}

// Busy for `us` microseconds: a sleep that short would be a scheduler's guess.
void spin_us(long us) {
    struct timespec start {}, now {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    do
        clock_gettime(CLOCK_MONOTONIC, &now);
    while ((now.tv_sec - start.tv_sec) * 1000000L + (now.tv_nsec - start.tv_nsec) / 1000 < us);
}

// SIGHUP twice, 0 to 400 us apart, while the loop runs.
TEST(FatalSignals, HangUpTwiceFromOutside) {
    const int runs = repeats();
    for (int run = 0; run < runs; ++run) {
        const long gap_us = runs > 1 ? 400L * run / (runs - 1) : 0;
        SCOPED_TRACE(testing::Message() << "run " << run << ", " << gap_us << " us apart");
        const Death d = run_to_death({}, [gap_us](pid_t pid) {
            const struct timespec wait = {0, 40 * 1000000L};
            nanosleep(&wait, nullptr);
            kill(pid, SIGHUP);
            spin_us(gap_us);
            kill(pid, SIGHUP);
        });
        expect_handed_back(d, SIGHUP, false, HOME_ALSO_WHEN_A_PAN_WAS_ASKED);
        if (HasFailure()) break;
    }
}

// A fault number sent from outside while another signal's hand-back is under
// way: the pan home is held 2 ms (the stand-in's hook) so that a SIGSEGV sent
// 0 to 2000 us after the SIGHUP lands inside the hand-back.
void hold_the_pan_home(FakeFbPanPoint point, const fb_var_screeninfo &var, int) {
    if (point != FAKEFB_PAN_ENTRY || var.yoffset != 0) return;
    const struct timespec hold = {0, 2 * 1000000L};
    nanosleep(&hold, nullptr);
}

// Whether a SIGSEGV sent by another process waits while blocked, as the
// kernel keeps it. qemu-user does not: it takes every SIGSEGV for a fault of
// the guest's and ends it by the default action, so there the nested signal
// cannot be held back (the emulated goggles run the real kernel).
bool a_sent_fault_signal_waits() {
    int ready[2];
    if (pipe(ready) != 0) return false;
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        sigset_t segv;
        sigemptyset(&segv);
        sigaddset(&segv, SIGSEGV);
        sigprocmask(SIG_BLOCK, &segv, nullptr);
        if (write(ready[1], "r", 1) != 1) _exit(2);
        for (int i = 0; i < 2000; ++i) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGSEGV)) _exit(0);
            usleep(1000);
        }
        _exit(1);
    }
    char c = 0;
    const bool started = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    if (started) kill(pid, SIGSEGV);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FatalSignals, AFaultNumberFromOutsideDuringAHandBack) {
    if (!a_sent_fault_signal_waits()) GTEST_SKIP() << "a sent SIGSEGV is not held by a mask here (qemu-user)";
    const int runs = repeats();
    for (int run = 0; run < runs; ++run) {
        const long gap_us = runs > 1 ? 2000L * run / (runs - 1) : 0;
        SCOPED_TRACE(testing::Message() << "run " << run << ", SIGSEGV " << gap_us << " us after SIGHUP");
        const Death d = run_to_death([] { fakefb().pan_hook = hold_the_pan_home; },
                                     [gap_us](pid_t pid) {
                                         const struct timespec wait = {0, 40 * 1000000L};
                                         nanosleep(&wait, nullptr);
                                         kill(pid, SIGHUP);
                                         spin_us(gap_us);
                                         kill(pid, SIGSEGV);
                                     });
        ASSERT_TRUE(WIFSIGNALED(d.wstatus)) << d.err;
        const int by = WTERMSIG(d.wstatus);
        EXPECT_TRUE(by == SIGHUP || by == SIGSEGV) << strsignal(by);
        expect_handed_back(d, by, false, HOME_ALSO_WHEN_A_PAN_WAS_ASKED);
        if (HasFailure()) break;
    }
}

// ---- sent by another process ---------------------------------------------------

// The real clock: the loop runs as on the goggles, and the signal lands
// wherever the main thread (or the sound thread) happens to be. One test per
// signal and delay (each is a whole run of the program, seconds under
// ThreadSanitizer): ctest runs them side by side, and none nears its limit.
class FatalSignalFromOutside : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(FatalSignalFromOutside, WhileTheLoopRunsHandsTheOverlayBack) {
    const int signo = std::get<0>(GetParam()), delay_ms = std::get<1>(GetParam());
    const Death d = run_to_death({}, [signo, delay_ms](pid_t pid) {
        const struct timespec wait = {0, delay_ms * 1000000L};
        nanosleep(&wait, nullptr);
        kill(pid, signo);
    });
    // On a slow machine the signal may come as the first pan is asked for,
    // before it is done: a pan home then is allowed too.
    expect_handed_back(d, signo, false, HOME_ALSO_WHEN_A_PAN_WAS_ASKED);
}

std::string signal_and_delay(const testing::TestParamInfo<std::tuple<int, int>> &info) {
    const int signo = std::get<0>(info.param);
    const char *abbrev = signo >= SIGRTMIN ? nullptr : sigabbrev_np(signo);
    const std::string name = abbrev != nullptr ? std::string("SIG") + abbrev
                             : signo == SIGRTMIN ? "SIGRTMIN"
                             : signo == SIGRTMAX ? "SIGRTMAX"
                                                 : "signal" + std::to_string(signo);
    return name + "_after_" + std::to_string(std::get<1>(info.param)) + "ms";
}

INSTANTIATE_TEST_SUITE_P(Sent, FatalSignalFromOutside,
                         testing::Combine(testing::ValuesIn(every_fatal_signal()), testing::Values(40, 150)),
                         signal_and_delay);

// Also when the launcher passed on a mask that blocks them: start-up takes
// them out of it, and the run ends long before its time limit of 60 s.
TEST(FatalSignals, QuitAndTerminateStillShutDownCleanly) {
    for (const bool blocked_by_launcher : {false, true}) {
        for (const int signo : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(testing::Message() << strsignal(signo) << (blocked_by_launcher ? ", blocked at start" : ""));
            const Death d = run_to_death(
                [blocked_by_launcher] {
                    if (!blocked_by_launcher) return;
                    sigset_t mask;
                    sigemptyset(&mask);
                    sigaddset(&mask, SIGINT);
                    sigaddset(&mask, SIGTERM);
                    sigprocmask(SIG_BLOCK, &mask, nullptr);
                },
                [signo](pid_t pid) {
                    const struct timespec wait = {0, 100 * 1000000L};
                    nanosleep(&wait, nullptr);
                    kill(pid, signo);
                });
            ASSERT_TRUE(WIFEXITED(d.wstatus)) << d.err;
            EXPECT_EQ(WEXITSTATUS(d.wstatus), 0);
            long ms = -1;
            const size_t at = d.err.find("nrxbrikfall: exit after ");
            ASSERT_NE(at, std::string::npos) << d.err;
            EXPECT_EQ(sscanf(d.err.c_str() + at, "nrxbrikfall: exit after %ld ms", &ms), 1);
            EXPECT_LT(ms, 60000) << "ran to its time limit: the signal did nothing";
        }
    }
}

// ---- real faults -----------------------------------------------------------------

// Keeps the compiler from seeing through the faults below.
volatile int sink;

// Deeper than any stack: the limit is never reached (`sink` stays 0).
__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth > 1000000000 + sink) return frame[0];
    return recurse(depth + 1) + frame[0];
}

void write_to_unmapped_page() {
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int *>(page) = 1;
}

// A mapping of a file that has shrunk: touching it is a bus error.
void read_past_the_end_of_a_mapped_file() {
    char path[] = "/tmp/brikfall-sigbus-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || ftruncate(fd, 4096) != 0) return;
    void *map = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    unlink(path);
    if (map == MAP_FAILED || ftruncate(fd, 0) != 0) return;
    sink = *static_cast<volatile int *>(map);
}

TEST(FatalSignals, RealFaultsInTheLoop) {
    struct Case {
        const char *name;
        int signo;
        void (*fault)();
    };
    const Case cases[] = {
        {"a write to an unmapped page", SIGSEGV, write_to_unmapped_page},
        {"a trap instruction", SIGILL, [] { __builtin_trap(); }},
        {"abort", SIGABRT, [] { abort(); }},
        {"a read past the end of a mapped file", SIGBUS, read_past_the_end_of_a_mapped_file},
        // The handler runs on the alternate stack: the thread's own is used up.
        {"a stack overflow", SIGSEGV, [] { sink = recurse(0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        void (*fault)() = c.fault;
        const Death d = run_to_death([fault] { arrange_turn(250, fault); });
        expect_handed_back(d, c.signo, true);
    }
}

} // namespace
