// Start-up and shutdown as the steps every host calls (src/app/app.h): the
// host record's three calls come at their places in the fixed order, a host
// without signals leaves every signal as it found it, and a sound that cannot
// start fails start-up. Each case runs the steps in place of app_main in
// run_app's forked child (tests/support/app_runner.h), on the stand-in devices.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "sim/fake_fb.h"
#include "sim/fake_pwm.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/app/app.h"
#include "src/os/quit.h"
#include "tests/support/app_runner.h"
#include "tests/app/whole_run.h"

namespace {

using whole_run::Lines;
using whole_run::lines_of;

// Runs `steps` in run_app's child instead of app_main; what it returns is the
// child's exit status.
AppRun run_steps(const std::function<int()> &steps) {
    return run_app({}, [&steps] {
        standin_clock_manual(true);
        const int status = steps();
        fflush(stdout);
        fflush(stderr);
        _exit(status);
    });
}

void log_open(const char *path) { fprintf(stderr, "open %s\n", path); }
void host_signals() { fprintf(stderr, "host: signals\n"); }
bool host_sound_starts() {
    fprintf(stderr, "host: sound starts\n");
    return true;
}
bool host_sound_fails() {
    fprintf(stderr, "host: sound fails\n");
    return false;
}
void host_sound_joins() { fprintf(stderr, "host: sound joins, quit=%d\n", quit_requested.load()); }

const char *const kExport = "open /sys/class/pwm/pwmchip0/export";
const char *const kEnable = "open /sys/class/pwm/pwmchip0/pwm7/enable";
const char *const kDuty = "open /sys/class/pwm/pwmchip0/pwm7/duty_cycle";

// Every line of a run with a host that says when it is called: the signals
// once the framebuffer and the font are up and before the keys, the sound
// once the best score is loaded and before the first page, the join after
// the quit flag and the controller's close and before the buzzer goes off.
TEST(AppSteps, TheHostIsCalledAtItsPlacesInTheOrder) {
    const AppRun run = run_steps([] {
        standin_set_open_hook(log_open);
        const AppHost host = {host_signals, host_sound_starts, host_sound_joins};
        const AppStart started = app_start(host, false);
        if (!started.running) return 10 + started.exit_status;
        standin_clock_advance_us(250000);
        app_stop(host, started.start_ms);
        return 0;
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(whole_run::own_lines(run.err), (Lines{"open /dev/remote_i2c", "mode: LT8668 B7=0x01 AD=0x00 AC=0x00", "nrxbrikfall v1.5.4 start",
                          kExport, kEnable, kDuty, "open /dev/fb0",
                          "fb0: stride=7680 smem=24883200 yres=720 yvirt=3240 yoff=0", "host: signals",
                          "open /dev/mem", "open /record/norax-x/data/brikfall.hi", "host: sound starts",
                          "active=0 first-back=1080", "host: sound joins, quit=1", kDuty, kEnable,
                          "nrxbrikfall: exit after 250 ms"}))
        << run.err;
}

// A page has no signals: with no call for them, start-up and shutdown leave
// every disposition as the process had it (the sanitizers' own handlers of
// SIGSEGV and the like included).
TEST(AppSteps, AHostWithoutSignalsLeavesThemAlone) {
    const AppRun run = run_steps([] {
        constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGPIPE, SIGUSR1};
        struct sigaction before[std::size(kSignals)] = {};
        for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &before[i]);
        const AppHost host = {nullptr, host_sound_starts, host_sound_joins};
        const AppStart started = app_start(host, false);
        if (!started.running) return 10 + started.exit_status;
        app_stop(host, started.start_ms);
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            struct sigaction now {};
            sigaction(kSignals[i], nullptr, &now);
            if (now.sa_handler != before[i].sa_handler) printf("signal %d handled\n", kSignals[i]);
        }
        return 0;
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("nrxbrikfall: exit after 0 ms\n"), std::string::npos) << run.err;
}

// A sound that cannot start ends start-up with status 1: the framebuffer
// closed, no first page, no join, nothing more written to the buzzer.
TEST(AppSteps, ASoundThatCannotStartFailsStartUpWithTheFramebufferClosed) {
    const AppRun run = run_steps([] {
        const AppHost host = {host_signals, host_sound_fails, host_sound_joins};
        const size_t pwm_writes = fakepwm_write_count();
        const AppStart started = app_start(host, false);
        printf("running=%d status=%d fb open=%d closes=%d pwm writes=%zu\n", started.running ? 1 : 0,
               started.exit_status, fakefb().is_open ? 1 : 0, fakefb().close_count,
               fakepwm_write_count() - pwm_writes);
        return 0;
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "running=0 status=1 fb open=0 closes=1 pwm writes=3\n") << run.err;
    const Lines err = lines_of(run.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), "host: sound fails") << run.err;
}

} // namespace
