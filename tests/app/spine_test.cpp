// The whole program's spine: command line, exit statuses, the loop's cadences
// and time limit, signals, the frame-cost line, flipping and the way home.
// Every case runs app_main in a forked child with the stand-in devices.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/fake_fb.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/app/cmdline.h"
#include "src/app/cmdline_internal.h"
#include "tests/support/app_runner.h"

namespace {

// The search resumes one character past each match, so overlapping matches count too. None of the
// texts searched for here can overlap themselves, so each count is the number of occurrences.
int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Position of a line in the log, or npos; a helper for order checks.
size_t line_at(const std::string &log, const std::string &line) { return log.find(line); }

// A named setup for the cases that need nothing else arranged. Time then moves by the program's
// own sleeps and not by the speed of the machine, which lets the tests demand exact milliseconds
// and frame counts.
void manual_clock() { standin_clock_manual(true); }

// Prints every pan offset the program asked for, one per line, for `after`.
void print_pans(int) {
    // The log keeps failed requests as well, so the result is printed with the offset: "pan 1080
    // 0" is a flip that worked, "pan 1080 -1" one that was refused.
    for (const FakeFbIoctl &e : fakefb().log)
        if (e.request == FBIOPAN_DISPLAY) printf("pan %u %d\n", e.var.yoffset, e.result);
}

// The result stays within 0 to 3600. 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits,
// so the 3600 wanted for it shows that large values are clamped and not wrapped.
TEST(CommandLine, SecondsValueReadLikeAtoiAndClamped) {
    const struct {
        const char *text;
        int want;
    } cases[] = {
        {"0", 0},         {"-5", 0},           {"abc", 0},        {"", 0},         {"100000", 3600},
        {"3600", 3600},   {"3601", 3600},      {"  42xyz", 42},   {"+7", 7},       {"\t 12", 12},
        {"-0", 0},        {"1", 1},            {"99999999999", 3600},
        {"99999999999999999999999999999999", 3600}, {"-99999999999", 0}, {"4294967297", 3600},
    };
    for (const auto &c : cases) EXPECT_EQ(cmdline_seconds(c.text), c.want) << '"' << c.text << '"';
}

TEST(CommandLine, ParsesOptionsAnywhereAndTheLastSecondsWins) {
    const struct {
        std::vector<const char *> args;
        bool ok;
        int seconds;
        bool probe;
    } cases[] = {
        {{}, true, 0, false},
        {{"--seconds", "5"}, true, 5, false},
        {{"--probe"}, true, 0, true},
        {{"--probe", "--seconds", "9", "--probe"}, true, 9, true},
        {{"--seconds", "5", "--seconds", "7"}, true, 7, false},
        {{"--seconds", "--probe"}, true, 0, false}, // the value is consumed, whatever it says
        {{"--seconds"}, false, 0, false},
        {{"--probe", "--seconds"}, false, 0, false},
        {{"--bogus"}, false, 0, false},
        {{"-s", "5"}, false, 0, false},
        {{"--seconds=5"}, false, 0, false},
        {{"5"}, false, 0, false},
        {{""}, false, 0, false},
    };
    // The program name goes in front because parsing starts after argv[0], and the joined
    // arguments only label a failure.
    for (const auto &c : cases) {
        std::vector<const char *> argv{"nrxbrikfall"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Both start at values the defaults do not have, so the empty command line passes only if
        // the parser itself writes 0 and false.
        int seconds = -1;
        bool probe = true;
        const bool ok = cmdline_parse(static_cast<int>(argv.size()), argv.data(), &seconds, &probe);
        std::string joined;
        for (const char *a : c.args) joined += std::string(a) + " ";
        EXPECT_EQ(ok, c.ok) << joined;
        // After a refused command line the two outputs are not checked, so callers should rely on
        // the return value alone.
        if (ok) {
            EXPECT_EQ(seconds, c.seconds) << joined;
            EXPECT_EQ(probe, c.probe) << joined;
        }
    }
}

TEST(CommandLine, AUsageErrorPrintsExactlyTheUsageTextBeforeAnythingRuns) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--bogus"}, {"--seconds"}, {"--probe", "extra"}, {"--seconds", "3", "x"}}) {
        // The hook writes to standard error, the stream compared below, so a single early open
        // would break the exact match with the usage text.
        const AppRun run = run_app(args, [] {
            // Any device opened before the usage check would show up here.
            standin_set_open_hook([](const char *path) {
                fprintf(stderr, "opened %s\n", path);
            });
        });
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "Usage: nrxbrikfall [--seconds N] [--probe]\n");
        EXPECT_EQ(run.err.size(), 43u);
    }
}

TEST(Startup, ProbePrintsTheFramebufferAndExitsZero) {
    // A virtual height of 1 has no room for overlay pages. The probe must print it as found
    // (yvirt=1), where a normal run enlarges it to 3240 first. The time limit is given too and
    // must make no difference.
    const AppRun run = run_app({"--probe", "--seconds", "5"}, [] { fakefb().var.yres_virtual = 1; });
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(line_at(run.err, "nrxbrikfall v1.5.4 start\n"), std::string::npos);
    EXPECT_NE(line_at(run.err, "fb0: stride=7680 smem=24883200 yres=720 yvirt=1 yoff=0\n"), std::string::npos);
    // A missing fb0 line would give npos, the largest position, and pass this comparison, so the
    // two presence checks above are needed as well.
    EXPECT_LT(line_at(run.err, "nrxbrikfall v1.5.4 start\n"), line_at(run.err, "fb0: stride="));
    EXPECT_EQ(run.err.find("active="), std::string::npos);
    EXPECT_EQ(run.err.find("exit after"), std::string::npos);
}

TEST(Startup, NoFramebufferMeansStatusOne) {
    const AppRun run = run_app({}, [] { fakefb().present = false; });
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("fb0: No such file or directory\n"), std::string::npos);
    EXPECT_EQ(run.err.find("active="), std::string::npos);
}

TEST(Startup, ARefusedLayoutMeansStatusOneWithTheDeviceClosed) {
    // The third argument runs in the child after app_main has returned, the only place where the
    // fake device's final state can be seen. Offset 540 is not the start of a page; 0, 1080 and
    // 2160 are the accepted ones.
    const AppRun run = run_app(
        {}, [] { fakefb().var.yoffset = 540; },
        [](int) { printf("open=%d closes=%d\n", fakefb().is_open ? 1 : 0, fakefb().close_count); });
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("refusing: unknown pan offset (yoffset=540)\n"), std::string::npos);
    EXPECT_EQ(run.out, "open=0 closes=1\n");
}

TEST(MainLoop, TimeLimitStopsAtTheFirstTurnAtOrAfterIt) {
    const AppRun run = run_app({"--seconds", "1"}, manual_clock, print_pans);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("active=0 first-back=1080\n"), std::string::npos);
    // Turns come every 2 ms of the manual clock, so the loop ends at exactly
    // 1000 ms and the exit line says so.
    EXPECT_NE(run.err.find("nrxbrikfall: exit after 1000 ms\n"), std::string::npos) << run.err;
    // Frames at 34, 68, ... 986 ms: 29 flips, alternating, then the way home.
    EXPECT_EQ(count_of(run.out, "pan 1080 0\n"), 15);
    EXPECT_EQ(count_of(run.out, "pan 2160 0\n"), 14);
    EXPECT_EQ(run.out.substr(0, 11), "pan 1080 0\n");
    EXPECT_EQ(run.out.substr(run.out.size() - 8), "pan 0 0\n");
}

TEST(MainLoop, FrameCostLineOnFramesOneAndSixtyOne) {
    const AppRun run = run_app({"--seconds", "3"}, manual_clock, print_pans);
    EXPECT_EQ(run.status, 0);
    // 3000 ms / 34 ms per frame: 88 frames, so frames 1 and 61 report.
    EXPECT_EQ(count_of(run.out, " 0\n") - 1, 88);
    EXPECT_EQ(count_of(run.err, "frame-cost: render="), 2) << run.err;
    // Drawing and panning do not move the manual clock, so both costs come out as exactly 0 ms.
    EXPECT_NE(run.err.find("frame-cost: render=0ms pan=0ms\n"), std::string::npos);
    EXPECT_LT(run.err.find("active="), run.err.find("frame-cost:"));
    EXPECT_LT(run.err.find("frame-cost:"), run.err.find("nrxbrikfall: exit after 3000 ms\n"));
}

// The first frame must go to an overlay page that is not on display: 1080 normally, but 2160 when
// the run starts with 1080 showing.
TEST(MainLoop, StartOffsetDecidesTheFirstPage) {
    const struct {
        unsigned start;
        const char *line;
        const char *first_pan;
    } cases[] = {
        {0, "active=0 first-back=1080\n", "pan 1080 0\n"},
        {1080, "active=1080 first-back=2160\n", "pan 2160 0\n"},
        {2160, "active=2160 first-back=1080\n", "pan 1080 0\n"},
    };
    for (const auto &c : cases) {
        const unsigned start = c.start;
        // Static because the setup lambda captures nothing. It is set before run_app forks, so the
        // child inherits the value of this case.
        static unsigned start_offset;
        start_offset = start;
        const AppRun run = run_app(
            {"--seconds", "1"},
            [] {
                standin_clock_manual(true);
                fakefb().var.yoffset = start_offset;
            },
            print_pans);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
        EXPECT_EQ(run.out.substr(0, strlen(c.first_pan)), c.first_pan);
    }
}

TEST(MainLoop, FailingFlipsRedrawTheSamePageAndTheExitDoesNotPan) {
    const AppRun run = run_app(
        {"--seconds", "1"},
        [] {
            standin_clock_manual(true);
            // Zero successful calls allowed, so every pan fails from the first one on.
            fakefb().ok_calls[FAKEFB_PAN] = 0;
        },
        print_pans);
    EXPECT_EQ(run.status, 0);
    // 29 is the frame count of a normal one-second run, so failed flips neither slow the loop nor
    // move it on to the other page.
    EXPECT_EQ(count_of(run.out, "pan 1080 -1\n"), 29) << "every frame retries the same page";
    EXPECT_EQ(run.out.find("pan 0"), std::string::npos) << "never moved, so never moved back";
    EXPECT_NE(run.err.find("nrxbrikfall: exit after"), std::string::npos);
}

TEST(MainLoop, FramesAreDrawnIntoTheOverlayPagesOnly) {
    const AppRun run = run_app({"--seconds", "1"}, manual_clock, [](int) {
        const std::vector<uint32_t> &mem = fakefb().mem;
        // Both overlay pages hold a frame (the background at the top-left
        // corner); the goggles' own page at line 0 and the columns past a
        // 1280-wide panel are never written.
        printf("%08x %08x %08x %08x %08x\n", mem[1080u * 1920u], mem[2160u * 1920u], mem[0], mem[1080u * 1920u + 1280u],
               mem[1080u * 1920u + 719u * 1920u + 1279u]);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(0, 27), "ff05070e ff05070e 00000000 ");
    EXPECT_EQ(run.out.substr(27, 9), "00000000 ");
}

TEST(Signals, ASignalBeforeTheLoopSkipsItButShutsDown) {
    for (int signo : {SIGTERM, SIGINT}) {
        static int which;
        which = signo;
        // The time limit only guards against a hang if the signal were lost.
        const AppRun run = run_app(
            {"--seconds", "5"},
            [] {
                standin_clock_manual(true);
                // The key device is opened after the handler is installed.
                standin_set_open_hook([](const char *path) {
                    // raise returns only after the handler has run on this thread, so the request
                    // to stop is in place before start-up goes on from this open.
                    if (strcmp(path, "/dev/mem") == 0) raise(which);
                });
            },
            print_pans);
        EXPECT_EQ(run.status, 0) << signo;
        EXPECT_NE(run.err.find("active=0 first-back=1080\n"), std::string::npos);
        EXPECT_EQ(run.err.find("frame-cost"), std::string::npos) << "no frame was drawn";
        EXPECT_NE(run.err.find("nrxbrikfall: exit after 0 ms\n"), std::string::npos);
        EXPECT_EQ(run.out, "") << "no flip, so no pan home";
    }
}

TEST(Signals, ASignalDuringTheLoopEndsItWithStatusZero) {
    for (int signo : {SIGTERM, SIGINT}) {
        static int which;
        which = signo;
        const AppRun run = run_app(
            {"--seconds", "5"},
            [] {
                standin_clock_manual(true);
                standin_clock_set_hook([](int64_t now_ns) {
                    // Set on the first call, after the first 2 ms sleep, so the 500 ms count from
                    // there. The signal comes at 502 ms, which the shorter text "exit after 50"
                    // below matches.
                    static int64_t first = now_ns;
                    if (now_ns - first >= 500ll * 1000000ll) raise(which);
                });
            },
            print_pans);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.err.find("nrxbrikfall: exit after 50"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.substr(run.out.size() - 8), "pan 0 0\n");
    }
}

} // namespace
