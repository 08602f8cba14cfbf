// SIGINT and SIGTERM delivered at many points of a whole-program run: at
// every device or file open of start-up, of the sound thread and of shutdown
// (standin_set_open_hook), at chosen turns of the main loop and of a PLAY hold
// (the manual clock's hook). Before the handler is installed the signal's
// default action ends the process; from then on the program always ends with
// status 0 and the exit line, the sound thread joined, the buzzer off (its last
// writes duty_cycle "0" then enable "0"), and a pan back to line 0 exactly when
// a flip had succeeded.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/fake_adc.h"
#include "sim/fake_fb.h"
#include "sim/fake_pwm.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "tests/app/whole_run.h"
#include "tests/support/app_runner.h"

namespace {

using whole_run::Lines;
using whole_run::number;

// What a run stopped by a signal after the handler was installed must show.
void expect_clean_end(const AppRun &run, const std::string &exit_line = "") {
    ASSERT_EQ(run.status, 0) << run.err;
    const Lines err = whole_run::lines_of(run.err);
    ASSERT_FALSE(err.empty());
    if (exit_line.empty()) {
        long ms = -1;
        EXPECT_EQ(sscanf(err.back().c_str(), "nrxbrikfall: exit after %ld ms", &ms), 1) << run.err;
        EXPECT_GE(ms, 0);
    } else {
        EXPECT_EQ(err.back(), exit_line) << run.err;
    }
    int exit_lines = 0;
    for (const std::string &l : err) exit_lines += whole_run::starts_with(l, "nrxbrikfall: exit after ") ? 1 : 0;
    EXPECT_EQ(exit_lines, 1);

    const whole_run::Report r = whole_run::report_of(run.out);
    EXPECT_EQ(number(r, "threads-after"), number(r, "threads-before")) << "the sound thread outlived app_main";
    EXPECT_EQ(number(r, "pwm-writes-after-return"), 0) << "the buzzer was written after app_main returned";
    // The last two writes silence the channel. Until a tone has given the
    // channel a period the PWM core refuses them (EINVAL), the channel being
    // silent already.
    const std::string tail = r.at("pwm-tail");
    EXPECT_TRUE(tail == "duty_cycle=0 enable=0" || tail == "duty_cycle=0 !22 enable=0 !22") << run.out;
    EXPECT_EQ(r.at("buzzer"), "off");
    const bool flipped = number(r, "flips-ok") > 0;
    EXPECT_EQ(number(r, "home"), flipped ? 1 : 0) << run.out;
    EXPECT_EQ(number(r, "home-last"), flipped ? 1 : 0) << run.out;
}

// ---- at every open -----------------------------------------------------------

std::atomic<int> opens_seen{0};
int signal_at_open = 0; // 1-based; 0: none
int which_signal = SIGTERM;

void log_open(const char *path) {
    ++opens_seen;
    printf("open %s\n", path);
}

void signal_at_nth_open(const char *) {
    if (++opens_seen == signal_at_open) raise(which_signal);
}

TEST(Signals, AtEveryOpenOfStartUpTheSoundThreadAndShutdown) {
    // Which files a run opens, in order (the sound thread's opens come after
    // the best-score file and before the loop, its last ones before shutdown's).
    const AppRun plan = run_app({"--seconds", "1"},
                                [] {
                                    standin_clock_manual(true);
                                    standin_set_open_hook(log_open);
                                });
    ASSERT_EQ(plan.status, 0) << plan.err;
    std::vector<std::string> opens;
    for (const std::string &l : whole_run::lines_of(plan.out))
        if (whole_run::starts_with(l, "open ")) opens.push_back(l.substr(5));
    ASSERT_GE(opens.size(), 12u) << plan.out;
    // The handler is installed right after the framebuffer is up.
    size_t fb = 0;
    while (fb < opens.size() && opens[fb] != "/dev/fb0") ++fb;
    ASSERT_LT(fb, opens.size());
    ASSERT_EQ(opens[fb + 1], "/dev/mem") << "the first open after the handler";

    for (size_t n = 1; n <= opens.size(); ++n) {
        for (int signo : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(testing::Message() << strsignal(signo) << " at open " << n << ": " << opens[n - 1]);
            signal_at_open = static_cast<int>(n);
            which_signal = signo;
            const AppRun run = run_app(
                {"--seconds", "1"},
                [] {
                    standin_clock_manual(true);
                    whole_run::note_before();
                    standin_set_open_hook(signal_at_nth_open);
                },
                whole_run::print_report);
            if (n <= fb + 1) {
                // Before the handler: the default action, nothing more said.
                EXPECT_EQ(run.status, 128 + signo) << run.err;
                EXPECT_EQ(run.err.find("active="), std::string::npos) << run.err;
                EXPECT_EQ(run.err.find("exit after"), std::string::npos) << run.err;
            } else {
                // Start-up still runs to its end; a signal on the main thread
                // before the loop skips it: no turn, no frame, no way home.
                const bool before_loop = opens[n - 1] == "/dev/mem" || whole_run::starts_with(opens[n - 1], "/record/");
                expect_clean_end(run, before_loop ? "nrxbrikfall: exit after 0 ms" : "");
                EXPECT_NE(run.err.find("active=0 first-back=1080\n"), std::string::npos) << run.err;
                if (before_loop) {
                    EXPECT_EQ(run.err.find("frame-cost"), std::string::npos) << run.err;
                }
            }
        }
    }
}

// ---- at turns of the main loop ----------------------------------------------------

int signal_at_advance = 0; // 1-based count of manual clock advances
int advances = 0;

void signal_at_nth_advance(int64_t) {
    if (++advances == signal_at_advance) raise(which_signal);
}

// With no key down every turn advances the clock once, by its 2 ms sleep; the
// first frame is drawn at turn 18 (34 ms). A signal in the sleep of turn K ends
// the loop after it, at exactly 2K ms.
TEST(Signals, AtTurnsOfTheMainLoopAndAroundTheFirstFlip) {
    struct Case {
        int advance;
        int pans_ok; // FakeFb ok_calls for FBIOPAN_DISPLAY; -1 never fails
        int flips;   // flips that succeed before the exit
    };
    const Case cases[] = {
        {1, -1, 0},   {2, -1, 0},   {17, -1, 0}, // no frame yet: nothing to pan home
        {18, -1, 1},  {19, -1, 1},               // the first frame has been flipped
        {250, -1, 14}, {777, -1, 45},
        {250, 0, 0},                             // every flip fails: never moved, never moved back
        {250, 2, 2},                             // two flips work, then pans fail, the way home too
    };
    int signo = SIGINT;
    for (const Case &c : cases) {
        signo = signo == SIGINT ? SIGTERM : SIGINT;
        SCOPED_TRACE(testing::Message() << strsignal(signo) << " in the sleep of turn " << c.advance << ", pans_ok "
                                        << c.pans_ok);
        signal_at_advance = c.advance;
        which_signal = signo;
        static int pans_ok;
        pans_ok = c.pans_ok;
        const AppRun run = run_app(
            {"--seconds", "60"},
            [] {
                standin_clock_manual(true);
                fakefb().ok_calls[FAKEFB_PAN] = pans_ok;
                whole_run::note_before();
                standin_clock_set_hook(signal_at_nth_advance);
            },
            whole_run::print_report);
        expect_clean_end(run, "nrxbrikfall: exit after " + std::to_string(2 * c.advance) + " ms");
        EXPECT_EQ(number(whole_run::report_of(run.out), "flips-ok"), c.flips) << run.out;
    }
}

// ---- during a PLAY hold ---------------------------------------------------------

int64_t last_now_ns = 0;
int settles = 0;      // the 9 ms settling waits of keys_read, one per poll with a key down
int signal_at_settle = 0;
bool signal_in_beep = false;

// PLAY is down from the start; the signal comes at the n-th settling wait or
// in the 100 ms confirmation beep.
void signal_in_hold(int64_t now_ns) {
    const int64_t step = now_ns - last_now_ns;
    last_now_ns = now_ns;
    if (step == 9000000 && ++settles == signal_at_settle) raise(which_signal);
    if (step == 100000000 && signal_in_beep) raise(which_signal);
}

TEST(Signals, DuringAPlayHoldAndItsConfirmationBeep) {
    // How many polls a whole hold takes: the last one reaches 3 s and beeps.
    signal_at_settle = 0;
    signal_in_beep = false;
    const AppRun plan = run_app(
        {"--seconds", "10"},
        [] {
            standin_clock_manual(true);
            last_now_ns = standin_clock_now_ns();
            fakeadc_set_millivolts(400); // the PLAY key's level
            standin_clock_set_hook(signal_in_hold);
        },
        [](int) { printf("settles=%d\n", settles); });
    ASSERT_EQ(plan.status, 0) << plan.err;
    const int polls = number(whole_run::report_of(plan.out), "settles");
    ASSERT_GT(polls, 60) << "about one poll per 40 ms over 3 s";

    struct Case {
        std::string name;
        int settle; // signal at this poll's settling wait; 0: none
        bool beep;  // signal in the confirmation beep
    };
    const Case cases[] = {
        {"at the first poll of the hold", 1, false},
        {"as the rising tone sounds", 2, false},
        {"half way", polls / 2, false},
        {"at the last poll before 3 s", polls - 1, false},
        {"at the poll that completes the hold", polls, false},
        {"in the confirmation beep", 0, true},
    };
    for (int signo : {SIGTERM, SIGINT}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << strsignal(signo) << " " << c.name);
            which_signal = signo;
            signal_at_settle = c.settle;
            signal_in_beep = c.beep;
            const AppRun run = run_app(
                {"--seconds", "10"},
                [] {
                    standin_clock_manual(true);
                    last_now_ns = standin_clock_now_ns();
                    fakeadc_set_millivolts(400);
                    whole_run::note_before();
                    standin_clock_set_hook(signal_in_hold);
                },
                [](int status) {
                    whole_run::print_report(status);
                    int beeps = 0;
                    for (const std::string &w : fakepwm_trace()) beeps += w == "period=588235" ? 1 : 0;
                    printf("beeps=%d\n", beeps);
                });
            expect_clean_end(run);
            // The signal ends the hold before it completes; from the poll that
            // reaches 3 s on, the confirmation beep (1700 Hz) is played whole.
            EXPECT_EQ(number(whole_run::report_of(run.out), "beeps"), c.settle > 0 && c.settle < polls ? 0 : 1)
                << run.out;
            long ms = 0;
            sscanf(whole_run::lines_of(run.err).back().c_str(), "nrxbrikfall: exit after %ld ms", &ms);
            EXPECT_LT(ms, 3200) << "ended by the signal or the hold, not by the time limit";
        }
    }
}

// ---- a log reader that went away ------------------------------------------------

// Standard error is a pipe whose reader has closed it (a log pipe that ended,
// an ssh session without a terminal that dropped): every line the game
// writes fails with EPIPE instead of ending the process by SIGPIPE, from the
// first one (the version line) on. The game plays on to its time limit and
// ends with status 0 and its whole shutdown.
TEST(Signals, AStandardErrorNobodyReadsCostsTheLinesNotTheGame) {
    static bool reader_gone;
    int flips[2] = {-1, -1};
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "nobody reads" : "read as usual");
        reader_gone = gone;
        const AppRun run = run_app(
            {"--seconds", "2"},
            [] {
                standin_clock_manual(true);
                whole_run::note_before();
                if (!reader_gone) return;
                int p[2];
                ASSERT_EQ(pipe(p), 0);
                close(p[0]);
                dup2(p[1], 2);
                close(p[1]);
            },
            whole_run::print_report);
        ASSERT_EQ(run.status, 0) << "ended by " << (run.status > 128 ? strsignal(run.status - 128) : "its status");
        EXPECT_EQ(run.err.empty(), gone) << run.err;
        const whole_run::Report r = whole_run::report_of(run.out);
        flips[gone ? 1 : 0] = number(r, "flips-ok");
        EXPECT_EQ(number(r, "threads-after"), number(r, "threads-before")) << run.out;
        EXPECT_EQ(number(r, "home-last"), 1) << run.out;
        EXPECT_EQ(r.at("buzzer"), "off");
    }
    EXPECT_GT(flips[0], 50);
    EXPECT_EQ(flips[1], flips[0]) << "the same two seconds of frames";
}

} // namespace
