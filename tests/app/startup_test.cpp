// The whole start-up and shutdown in their fixed order: the gate before
// anything else, the devices in turn, the sound thread, the loop, the way
// down; every failure row of start-up with its status; and the PLAY hold with
// its rising tone and confirmation beep on the stand-in buzzer. Each case runs
// app_main in a forked child (tests/support/app_runner.h).
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/fake_adc.h"
#include "sim/fake_fb.h"
#include "sim/fake_i2c.h"
#include "sim/fake_pwm.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/game/game.h"
#include "src/game/render.h"
#include "src/game/render_internal.h"
#include "src/os/quit.h"
#include "tests/support/app_runner.h"

namespace {

using Lines = std::vector<std::string>;

Lines lines_of(const std::string &text) {
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// Index of the first line equal to `line` at or after `from`, or -1.
int index_of(const Lines &lines, const std::string &line, int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<size_t>(i)] == line) return i;
    return -1;
}

// True when `want` appears in `lines` in this order (other lines between).
::testing::AssertionResult in_order(const Lines &lines, const Lines &want) {
    int at = 0;
    for (const std::string &w : want) {
        const int i = index_of(lines, w, at);
        if (i < 0) return ::testing::AssertionFailure() << "missing or out of order: \"" << w << '"';
        at = i + 1;
    }
    return ::testing::AssertionSuccess();
}

void log_opens(const char *path) { fprintf(stderr, "open %s\n", path); }

const char *const kExport = "open /sys/class/pwm/pwmchip0/export";
const char *const kEnable = "open /sys/class/pwm/pwmchip0/pwm7/enable";
const char *const kDuty = "open /sys/class/pwm/pwmchip0/pwm7/duty_cycle";
// The start-up writes on a freshly booted machine: the exported channel has
// period 0, so the PWM core refuses the silencing writes (EINVAL).
const Lines kInitWrites = {"export=7", "enable=0 !22", "duty_cycle=0 !22"};

void print_pwm_trace() {
    for (const std::string &w : fakepwm_trace()) printf("pwm %s\n", w.c_str());
}

Lines pwm_lines(const std::string &out) {
    Lines pwm;
    for (const std::string &l : lines_of(out))
        if (starts_with(l, "pwm ")) pwm.push_back(l.substr(4));
    return pwm;
}

TEST(StartupShutdown, NormalRunInStartupOrder) {
    const AppRun run = run_app(
        {"--seconds", "1"},
        [] {
            standin_clock_manual(true);
            standin_set_open_hook(log_opens);
        },
        [](int) {
            printf("i2c open=%d opens=%d closes=%d\n", fakei2c().is_open ? 1 : 0, fakei2c().open_count,
                   fakei2c().close_count);
            const FakePwmOutput out = fakepwm_output();
            printf("pwm enabled=%d duty=%u\n", out.enabled ? 1 : 0, out.duty_ns);
        });
    ASSERT_EQ(run.status, 0) << run.err;
    const Lines err = lines_of(run.err);

    // The program's own lines, exactly, with the device opens and the
    // controller's state lines (they depend on whether a bridge answers)
    // taken out.
    Lines own;
    for (const std::string &l : err)
        if (!starts_with(l, "open ") && !starts_with(l, "controller: ")) own.push_back(l);
    EXPECT_EQ(own, (Lines{"mode: LT8668 B7=0x01 AD=0x00 AC=0x00", "nrxbrikfall v1.5.4 start",
                          "fb0: stride=7680 smem=24883200 yres=720 yvirt=3240 yoff=0", "active=0 first-back=1080",
                          "frame-cost: render=0ms pan=0ms", "nrxbrikfall: exit after 1000 ms"}))
        << run.err;

    // The main thread's order: gate, version, buzzer export and silence,
    // framebuffer, keys, best score, then the loop and the way down.
    EXPECT_TRUE(in_order(err, {"open /dev/remote_i2c", "mode: LT8668 B7=0x01 AD=0x00 AC=0x00",
                               "nrxbrikfall v1.5.4 start", kExport, kEnable, kDuty, "open /dev/fb0",
                               "fb0: stride=7680 smem=24883200 yres=720 yvirt=3240 yoff=0", "open /dev/mem",
                               "open /record/norax-x/data/brikfall.hi", "active=0 first-back=1080",
                               "frame-cost: render=0ms pan=0ms", "nrxbrikfall: exit after 1000 ms"}))
        << run.err;
    // The sound thread starts once every device is open: its own export
    // comes after the best-score file.
    const int second_export = index_of(err, kExport, index_of(err, kExport) + 1);
    EXPECT_GT(second_export, index_of(err, "open /record/norax-x/data/brikfall.hi"));
    EXPECT_EQ(index_of(err, kExport, second_export + 1), -1) << "exported twice in all";
    // The way down: the sound thread's buzzer_off, then (after the join) the
    // main thread's, then the exit line as the very last.
    const int n = static_cast<int>(err.size());
    ASSERT_GE(n, 5);
    EXPECT_EQ(Lines(err.end() - 5, err.end()),
              (Lines{kDuty, kEnable, kDuty, kEnable, "nrxbrikfall: exit after 1000 ms"}));
    // Nothing failed along the way.
    EXPECT_EQ(run.err.find("keys:"), std::string::npos);
    EXPECT_EQ(run.err.find("unavailable"), std::string::npos);
    EXPECT_EQ(run.err.find("sfx:"), std::string::npos);
    // The gate closed its device; the buzzer is left silent.
    EXPECT_NE(run.out.find("i2c open=0 opens=1 closes=1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("pwm enabled=0 duty=0\n"), std::string::npos) << run.out;
}

TEST(StartupShutdown, RefusedGateExitsTwoBeforeAnythingElse) {
    struct Case {
        const char *name;
        void (*arrange)();
        std::string err;
    };
    const Case cases[] = {
        {"no device", [] { fakei2c().present = false; }, "mode_gate: brak transportu i2c \xe2\x80\x94 ODMOWA\n"},
        {"AV mode", [] { fakei2c_set_readings({{0x02, 0x02, 0x01}}); },
         "mode: LT8668 B7=0x02 AD=0x02 AC=0x01\nODMOWA: tryb gogli=3, apka wymaga=1 (0=? 1=NORMAL 2=HDMI 3=AV)\n"},
        {"unknown mode", [] { fakei2c_set_readings({{0x00, 0x00, 0x00}}); },
         "mode: LT8668 B7=0x00 AD=0x00 AC=0x00\nmode: LT8668 B7=0x00 AD=0x00 AC=0x00\n"
         "mode: LT8668 B7=0x00 AD=0x00 AC=0x00\nODMOWA: tryb gogli=0, apka wymaga=1 (0=? 1=NORMAL 2=HDMI 3=AV)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        static void (*arrange)();
        arrange = c.arrange;
        const AppRun run = run_app(
            {"--probe"},
            [] {
                standin_clock_manual(true);
                arrange();
            },
            [](int) {
                printf("fb opens=%d pwm writes=%zu i2c open=%d\n", fakefb().open_count, fakepwm_writes().size(),
                       fakei2c().is_open ? 1 : 0);
            });
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "fb opens=0 pwm writes=0 i2c open=0\n");
    }
}

// Every framebuffer failure ends start-up with status 1 and the device
// closed; the sound thread never starts and buzzer_off is not called, so the
// buzzer keeps the silence that buzzer_init left.
TEST(StartupShutdown, FramebufferFailuresExitOneWithTheDeviceClosed) {
    struct Case {
        const char *name;
        void (*arrange)();
        const char *line;
    };
    const Case cases[] = {
        {"screen info unreadable", [] { fakefb().ok_calls[FAKEFB_GET_VAR] = 0; }, "ioctl: Invalid argument"},
        {"layout refused", [] { memcpy(fakefb().fix.id, "ARFB", 4); }, "unsupported fb0 layout: id=ARFB"},
        {"too small", [] { fakefb().fix.smem_len = 24883199; },
         "refusing: fb0 too small for two overlay pages (smem=24883199)"},
        {"pan offset", [] { fakefb().var.yoffset = 540; }, "refusing: unknown pan offset (yoffset=540)"},
        {"resize refused",
         [] {
             fakefb().var.yres_virtual = 2160;
             fakefb().ok_calls[FAKEFB_PUT_VAR] = 0;
         },
         "FBIOPUT yvirt=3240 failed errno=22"},
        {"re-read fails",
         [] {
             fakefb().var.yres_virtual = 2160;
             fakefb().ok_calls[FAKEFB_GET_VAR] = 1;
         },
         "post-PUT re-GET failed \xe2\x80\x94 refusing"},
        {"resize ignored",
         [] {
             fakefb().var.yres_virtual = 2160;
             fakefb().put_ignores_yres_virtual = true;
         },
         "post-PUT yvirt!=3240 \xe2\x80\x94 refusing"},
        {"mapping fails", [] { fakefb().ok_calls[FAKEFB_MMAP] = 0; }, "mmap: Invalid argument"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        static void (*arrange)();
        arrange = c.arrange;
        const AppRun run = run_app({}, [] { arrange(); },
                                   [](int) {
                                       printf("fb open=%d opens=%d closes=%d\n", fakefb().is_open ? 1 : 0,
                                              fakefb().open_count, fakefb().close_count);
                                       print_pwm_trace();
                                   });
        EXPECT_EQ(run.status, 1);
        const Lines err = lines_of(run.err);
        ASSERT_FALSE(err.empty());
        EXPECT_TRUE(starts_with(err.back(), c.line)) << run.err;
        EXPECT_EQ(run.err.find("active="), std::string::npos);
        EXPECT_EQ(run.err.find("exit after"), std::string::npos);
        EXPECT_NE(run.out.find("fb open=0 opens=1 closes=1\n"), std::string::npos) << run.out;
        EXPECT_EQ(pwm_lines(run.out), kInitWrites);
    }
}

// The sound thread cannot start: every thread's stack is made larger than the
// address space, so pthread_create fails (the call uses default attributes).
TEST(StartupShutdown, SoundThreadFailingToStartExitsOneWithTheFramebufferClosed) {
    const AppRun run = run_app(
        {},
        [] {
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            const size_t huge = sizeof(void *) == 8 ? size_t{1} << 46 : size_t{0xF0000000u};
            pthread_attr_setstacksize(&attr, huge);
            pthread_setattr_default_np(&attr);
            pthread_attr_destroy(&attr);
        },
        [](int) {
            printf("fb open=%d closes=%d\n", fakefb().is_open ? 1 : 0, fakefb().close_count);
            print_pwm_trace();
        });
    EXPECT_EQ(run.status, 1);
    const Lines err = lines_of(run.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), "pthread_create failed") << run.err;
    EXPECT_EQ(run.err.find("active="), std::string::npos);
    EXPECT_NE(run.out.find("fb open=0 closes=1\n"), std::string::npos) << run.out;
    EXPECT_EQ(pwm_lines(run.out), kInitWrites) << "no buzzer_off on this path";
}

// The generator is seeded once with 1337 just before the stars are placed, and
// nothing else draws from it before the loop: every star is the star of the
// rule, from the first three values of that sequence on, and the next value
// after start-up is the 211th. Stars placed before the seed, a second seed
// after them, or another seed each change one or the other. The loop is
// skipped (the quit flag is up, as after a signal during start-up), so that
// no frame draws in between.
TEST(StartupShutdown, SeedsOnceWith1337RightBeforeTheStars) {
    const AppRun run = run_app(
        {}, [] { quit_requested.store(1); },
        [](int) {
            for (const Star &s : stars) printf("star %a %a %a\n", double(s.x), double(s.y), double(s.z));
            printf("next %d\n", rand());
        });
    ASSERT_EQ(run.status, 0) << run.err;

    srand(1337);
    const auto direction = [] { return static_cast<float>((rand() & 0x7FFF) - 16384) / 16384.0f; };
    std::vector<std::string> want;
    for (int k = 0; k < STAR_COUNT; ++k) {
        const float x = direction(), y = direction();
        const float z = 0.05f + static_cast<float>(rand() & 0x7FFF) / 32768.0f * 0.95f;
        char line[128];
        snprintf(line, sizeof line, "star %a %a %a", double(x), double(y), double(z));
        want.push_back(line);
    }
    want.push_back("next " + std::to_string(rand()));
    EXPECT_EQ(lines_of(run.out), want);
}

// The key device and the controller are not essential: their failures are
// one line each and the program runs to its end.
TEST(StartupShutdown, KeysAndControllerFailuresCarryOn) {
    // Keys only: no /dev/mem.
    {
        const AppRun run = run_app({"--seconds", "1"}, [] {
            standin_clock_manual(true);
            fakeadc_set_present(false);
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(in_order(lines_of(run.err), {"fb0: stride=7680 smem=24883200 yres=720 yvirt=3240 yoff=0",
                                                 "keys: ADC open fail (exit gesture dead)", "active=0 first-back=1080",
                                                 "nrxbrikfall: exit after 1000 ms"}))
            << run.err;
        EXPECT_EQ(run.err.find("controller: input unavailable"), std::string::npos);
    }
    // No descriptors left from the key device on: both the key device and the
    // controller's socket fail (EMFILE); the limit is lifted again when the
    // best-score file is opened.
    {
        const AppRun run = run_app({"--seconds", "1"}, [] {
            standin_clock_manual(true);
            standin_set_open_hook([](const char *path) {
                static rlimit saved;
                if (strcmp(path, "/dev/mem") == 0) {
                    getrlimit(RLIMIT_NOFILE, &saved);
                    const int lowest_free = dup(0);
                    close(lowest_free);
                    rlimit none = saved;
                    none.rlim_cur = static_cast<rlim_t>(lowest_free);
                    setrlimit(RLIMIT_NOFILE, &none);
                } else if (strncmp(path, "/record/", 8) == 0) {
                    setrlimit(RLIMIT_NOFILE, &saved);
                }
            });
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(in_order(lines_of(run.err),
                             {"keys: ADC open fail (exit gesture dead)", "controller: input unavailable (errno 24)",
                              "active=0 first-back=1080", "nrxbrikfall: exit after 1000 ms"}))
            << run.err;
        // The failed link stays in its error state and never logs again.
        EXPECT_EQ(run.err.find("controller: IDLE"), std::string::npos);
        EXPECT_EQ(run.err.find("controller: ERROR"), std::string::npos);
    }
}

// A missing best-score file is no failure: best is 0. A readable one is
// loaded before the loop.
TEST(StartupShutdown, BestScoreLoadedOrZero) {
    struct Case {
        const char *name;
        const char *content; // nullptr: no file
        const char *best;
    };
    const Case cases[] = {{"no file", nullptr, "best=0\n"}, {"stored", "1234\n", "best=1234\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char dir[] = "/tmp/brikfall-startup-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string data = std::string(dir) + "/norax-x/data";
        ASSERT_EQ(system(("mkdir -p " + data).c_str()), 0);
        if (c.content) {
            FILE *f = fopen((data + "/brikfall.hi").c_str(), "w");
            ASSERT_NE(f, nullptr);
            fputs(c.content, f);
            fclose(f);
        }
        static std::string record_dir;
        record_dir = dir;
        const AppRun run = run_app(
            {"--seconds", "1"},
            [] {
                standin_clock_manual(true);
                standin_set_record_dir(record_dir.c_str());
            },
            [](int) { printf("best=%d\n", static_cast<int>(game.best)); });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.best);
        EXPECT_EQ(system(("rm -rf " + std::string(dir)).c_str()), 0);
    }
}

// Started with standard error closed (`nrxbrikfall 2>&-`), or with all three
// standard descriptors closed by a launcher: no device and no file of the
// game gets descriptor 0, 1 or 2, where the C library's streams would write
// the game's log lines into it (before, the gate's /dev/remote_i2c took
// descriptor 2 and its "mode:" line went into the transport, and later lines
// into the framebuffer). A usage error still comes first and touches nothing.
// The report goes out on a copy of standard output kept above them.
constexpr int REPORT_FD = 60;

TEST(StartupShutdown, ClosedStandardDescriptorsAreNeverGivenToADevice) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int closed; // 2: only descriptor 2; 3: 0, 1 and 2
        int status;
    };
    const Case cases[] = {
        {"standard error closed", {"--seconds", "1"}, 2, 0},
        {"0, 1 and 2 closed", {"--seconds", "1"}, 3, 0},
        {"0, 1 and 2 closed, a probe run", {"--probe"}, 3, 0},
        {"standard error closed, a usage error", {"--bogus"}, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        static int closed;
        closed = c.closed;
        const AppRun run = run_app(
            c.args,
            [] {
                standin_clock_manual(true);
                if (dup2(1, REPORT_FD) != REPORT_FD) _exit(99);
                if (closed == 2) {
                    close(2);
                } else {
                    close(0);
                    close(1);
                    close(2);
                }
            },
            [](int) {
                char line[128];
                const int n = snprintf(line, sizeof line, "lowest=%d\n", standin_lowest_descriptor());
                if (write(REPORT_FD, line, static_cast<size_t>(n)) != n) _exit(98);
            });
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, "") << "standard error was closed";
        int lowest = -2;
        ASSERT_EQ(sscanf(run.out.c_str(), "lowest=%d", &lowest), 1) << run.out;
        if (c.status == 2) {
            EXPECT_EQ(lowest, -1) << "a usage error opens nothing";
        } else {
            EXPECT_GE(lowest, 3) << "a device took a standard stream's descriptor";
        }
    }
}

// PLAY held from the start: the hold tone rises from 400 Hz at every key poll
// until the 3 s mark, then the confirmation beep at 1700 Hz for 100 ms, and
// the program ends with status 0. The key goes down only once the sound
// thread has done its start-up writes, so the main thread's writes of the
// hold are the only ones in between.
TEST(StartupShutdown, PlayHoldRisesBeepsAndExits) {
    const AppRun run = run_app(
        {"--seconds", "10"},
        [] {
            standin_clock_manual(true);
            standin_clock_set_hook([](int64_t) {
                static bool pressed = false;
                if (pressed) return;
                pressed = true;
                for (int i = 0; i < 5000 && fakepwm_writes().size() < 6; ++i) {
                    struct timespec ts {0, 1000000};
                    nanosleep(&ts, nullptr);
                }
                fakeadc_set_millivolts(400); // the PLAY key's level
            });
        },
        [](int) {
            for (const FakePwmWrite &w : fakepwm_writes())
                printf("pwm %s=%s %lld\n", w.path.substr(w.path.rfind('/') + 1).c_str(), w.text.c_str(),
                       static_cast<long long>(w.time_ns / 1000000));
        });
    ASSERT_EQ(run.status, 0) << run.err;
    const Lines err = lines_of(run.err);
    ASSERT_FALSE(err.empty());
    long ran_ms = 0;
    ASSERT_EQ(sscanf(err.back().c_str(), "nrxbrikfall: exit after %ld ms", &ran_ms), 1) << run.err;
    EXPECT_GE(ran_ms, 3000);
    EXPECT_LT(ran_ms, 3300);

    struct Write {
        std::string what;
        long long ms;
    };
    std::vector<Write> w;
    for (const std::string &l : lines_of(run.out)) {
        char what[64];
        long long ms = 0;
        if (sscanf(l.c_str(), "pwm %63s %lld", what, &ms) == 2) w.push_back({what, ms});
    }
    // buzzer_init, the sound thread's export and silence; the hold; the beep;
    // the sound thread's buzzer_off and the main thread's.
    ASSERT_GE(w.size(), 6u + 3u + 2u + 7u + 4u);
    const std::vector<std::string> start = {"export=7",     "enable=0", "duty_cycle=0",
                                            "export=7",     "enable=0", "duty_cycle=0"};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(w[i].what, start[i]) << i;
    // exit_tone_begin: 400 Hz and the channel on.
    EXPECT_EQ(w[6].what, "period=2500000");
    EXPECT_EQ(w[7].what, "duty_cycle=1250000");
    EXPECT_EQ(w[8].what, "enable=1");
    // exit_tone_progress at every poll: period then duty, rising to 1500 Hz,
    // without enable.
    const size_t beep = w.size() - 4 - 7;
    ASSERT_EQ((beep - 9) % 2, 0u);
    unsigned last_period = 2500000 + 1;
    for (size_t i = 9; i < beep; i += 2) {
        unsigned period = 0, duty = 0;
        ASSERT_EQ(sscanf(w[i].what.c_str(), "period=%u", &period), 1) << w[i].what;
        ASSERT_EQ(sscanf(w[i + 1].what.c_str(), "duty_cycle=%u", &duty), 1) << w[i + 1].what;
        EXPECT_EQ(duty, period / 2);
        EXPECT_LE(period, last_period) << "the pitch only rises";
        last_period = period;
    }
    EXPECT_EQ(w[9].what, "period=2500000") << "the first progress is at 0 ms: 400 Hz";
    EXPECT_EQ(w[beep - 2].what, "period=666666") << "the last is at 3 s: 1500 Hz";
    EXPECT_GE((beep - 9) / 2, 60u) << "about one progress per 40 ms poll over 3 s";
    // exit_tone_finish: stop, 1700 Hz for 100 ms, stop.
    const std::vector<std::string> finish = {"duty_cycle=0", "enable=0",     "period=588235", "duty_cycle=294117",
                                             "enable=1",     "duty_cycle=0", "enable=0"};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(w[beep + i].what, finish[i]) << i;
    EXPECT_EQ(w[beep + 5].ms - w[beep + 4].ms, 100);
    // Shutdown: the sound thread's buzzer_off, then the main thread's.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(w[beep + 7 + i].what, i % 2 == 0 ? "duty_cycle=0" : "enable=0") << i;
}

} // namespace
