// Injected device faults, each in a whole-program run (tests/support/app_runner.h):
// the rows of the failure tables that the start-up suite does not already
// run. Every case gives exactly the program's own lines of its row and its
// status, and either ends start-up cleanly (status 1 or 2, the framebuffer
// closed, no thread left) or carries on to the time limit and shuts down as
// usual (the sound thread joined, the buzzer left off, the pan home after a
// successful flip).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/fake_adc.h"
#include "sim/fake_fb.h"
#include "sim/fake_i2c.h"
#include "sim/fake_loopback.h"
#include "sim/fake_pwm.h"
#include "sim/fake_record.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/game/game.h"
#include "tests/app/whole_run.h"
#include "tests/support/app_runner.h"

namespace {

using whole_run::Lines;
using whole_run::number;

const std::string kGate = "mode: LT8668 B7=0x01 AD=0x00 AC=0x00";
const std::string kStart = "nrxbrikfall v1.5.4 start";
const std::string kFb = "fb0: stride=7680 smem=24883200 yres=720 yvirt=3240 yoff=0";
const std::string kFbResize = "fb0: stride=7680 smem=24883200 yres=720 yvirt=2160 yoff=0";
const std::string kActive = "active=0 first-back=1080";
const std::string kCost = "frame-cost: render=0ms pan=0ms";
const std::string kExit = "nrxbrikfall: exit after 1000 ms";
const std::string kKeys = "keys: ADC open fail (exit gesture dead)";
const std::string kRefusal0 = "ODMOWA: tryb gogli=0, apka wymaga=1 (0=? 1=NORMAL 2=HDMI 3=AV)";
const std::string kZeros = "mode: LT8668 B7=0x00 AD=0x00 AC=0x00";
const Lines kNormal = {kGate, kStart, kFb, kActive, kCost, kExit};
// The start-up writes on a freshly booted machine: the exported channel has
// period 0, so the PWM core refuses the silencing writes (EINVAL).
const Lines kInitWrites = {"export=7", "enable=0 !22", "duty_cycle=0 !22"};

struct Fault {
    const char *name;
    std::function<void()> arrange;
    int status;
    Lines lines;            // the program's own lines, exactly, in order
    std::string sound_line; // the sound thread's one line, or empty (its place among the others is free)
    bool buzzer_writes;     // shutdown's buzzer_off reaches the attribute files
};

// Runs one case with --seconds 1 on the manual clock and checks what every
// row shares: the status and lines, and a clean end for its status.
void run_fault(const Fault &c) {
    SCOPED_TRACE(c.name);
    const AppRun run = run_app(
        {"--seconds", "1"},
        [&] {
            standin_clock_manual(true);
            c.arrange();
            whole_run::note_before();
        },
        [](int status) {
            whole_run::print_report(status);
            for (const std::string &w : fakepwm_trace()) printf("pwm %s\n", w.c_str());
        });
    ASSERT_EQ(run.status, c.status) << run.err;
    Lines own = whole_run::own_lines(run.err);
    if (!c.sound_line.empty()) {
        int seen = 0;
        for (auto it = own.begin(); it != own.end();)
            if (*it == c.sound_line) {
                ++seen;
                it = own.erase(it);
            } else {
                ++it;
            }
        EXPECT_EQ(seen, 1) << "the sound thread's line: " << c.sound_line << "\n" << run.err;
    }
    EXPECT_EQ(own, c.lines) << run.err;

    const whole_run::Report r = whole_run::report_of(run.out);
    EXPECT_EQ(number(r, "threads-after"), number(r, "threads-before")) << "a thread outlived app_main";
    EXPECT_EQ(number(r, "pwm-writes-after-return"), 0) << "the buzzer was written after app_main returned";
    EXPECT_EQ(number(r, "sockets-after"), number(r, "sockets-before")) << "a socket left open";
    Lines pwm;
    for (const std::string &l : whole_run::lines_of(run.out))
        if (whole_run::starts_with(l, "pwm ")) pwm.push_back(l.substr(4));
    if (c.status == 0) {
        // Shut down as usual: home after a flip that worked, buzzer off last.
        EXPECT_EQ(number(r, "home-last"), number(r, "flips-ok") > 0 ? 1 : 0) << run.out;
        EXPECT_EQ(number(r, "home"), number(r, "flips-ok") > 0 ? 1 : 0) << run.out;
        EXPECT_EQ(r.at("buzzer"), "off");
        if (c.buzzer_writes) {
            ASSERT_GE(pwm.size(), 2u);
            EXPECT_TRUE(whole_run::starts_with(pwm[pwm.size() - 2], "duty_cycle=0")) << run.out;
            EXPECT_TRUE(whole_run::starts_with(pwm.back(), "enable=0")) << run.out;
        }
    } else if (c.status == 1) {
        // Start-up ended at the framebuffer: closed, no thread, no buzzer_off.
        EXPECT_EQ(number(r, "fb-open"), 0);
        EXPECT_EQ(number(r, "fb-closes"), 1);
        EXPECT_EQ(pwm, kInitWrites);
    } else {
        // The gate refused before anything else was touched.
        EXPECT_EQ(number(r, "fb-closes"), 0);
        EXPECT_TRUE(pwm.empty()) << run.out;
    }
}

TEST(Faults, FramebufferRowsAfterTheStartupSuite) {
    const Fault cases[] = {
        {"fixed information unreadable", [] { fakefb().ok_calls[FAKEFB_GET_FIX] = 0; }, 1,
         {kGate, kStart, "ioctl: Invalid argument"}, "", false},
        {"fixed information unreadable after the resize",
         [] {
             fakefb().var.yres_virtual = 2160;
             fakefb().ok_calls[FAKEFB_GET_FIX] = 1;
         },
         1, {kGate, kStart, kFbResize, "post-PUT re-GET failed \xe2\x80\x94 refusing"}, "", false},
        {"driver shrinks the memory on resize",
         [] {
             fakefb().var.yres_virtual = 2160;
             fakefb().on_put = [](fb_var_screeninfo &) { fakefb().fix.smem_len = 24883199; };
         },
         1, {kGate, kStart, kFbResize, "refusing: fb0 too small for two overlay pages (smem=24883199)"}, "", false},
        {"driver moves the pan offset on resize",
         [] {
             fakefb().var.yres_virtual = 2160;
             fakefb().on_put = [](fb_var_screeninfo &v) { v.yoffset = 540; };
         },
         1, {kGate, kStart, kFbResize, "refusing: unknown pan offset (yoffset=540)"}, "", false},
        {"driver changes the pixel format on resize",
         [] {
             fakefb().var.yres_virtual = 4320;
             fakefb().on_put = [](fb_var_screeninfo &v) { v.bits_per_pixel = 16; };
         },
         1,
         {kGate, kStart, "fb0: stride=7680 smem=24883200 yres=720 yvirt=4320 yoff=0",
          "unsupported fb0 layout: id=arfb 1280x720 virt=1920x3240 bpp=16 stride=7680 smem=24883200 (need arfb, "
          "1280x720 or 1920x1080, stride=7680, yvirt>=2160, ARGB8888)"},
         "", false},
        // Three flips work, then every pan fails, the one home included: the
        // frames go on, the exit still tries the way home and ends normally.
        {"pans fail after three flips", [] { fakefb().ok_calls[FAKEFB_PAN] = 3; }, 0, kNormal, "", true},
    };
    for (const Fault &c : cases) run_fault(c);
}

TEST(Faults, KeyAndBuzzerRowsCarryOn) {
    const Fault cases[] = {
        {"ADC page cannot be mapped", [] { fakeadc_fail_map(EACCES); }, 0,
         {kGate, kStart, kFb, kKeys, kActive, kCost, kExit}, "", true},
        {"no PWM controller", [] { fakepwm_set_present(false); }, 0, kNormal,
         "sfx: pwm export failed (No such file or directory)", false},
        {"export write fails", [] { fakepwm_fail_write(FAKEPWM_EXPORT, EIO); }, 0, kNormal,
         "sfx: pwm export failed (Input/output error)", false},
        {"export open fails", [] { fakepwm_fail_open(FAKEPWM_EXPORT, EACCES); }, 0, kNormal,
         "sfx: pwm export failed (Permission denied)", false},
        {"channel already exported (busy on write)", [] { fakepwm_set_exported(true); }, 0, kNormal, "", true},
        {"channel already exported (busy on open)",
         [] {
             fakepwm_set_exported(true);
             fakepwm_set_busy_on_open(true);
         },
         0, kNormal, "", true},
        {"enable cannot be written", [] { fakepwm_fail_write(FAKEPWM_ENABLE, EIO); }, 0, kNormal, "", true},
        {"duty cycle cannot be opened", [] { fakepwm_fail_open(FAKEPWM_DUTY_CYCLE, EACCES); }, 0, kNormal, "",
         false},
    };
    for (const Fault &c : cases) run_fault(c);
}

TEST(Faults, RemoteI2cTransferRows) {
    const Fault cases[] = {
        // The gate does not look at the target announcement or the bank write.
        {"target announcement fails", [] { fakei2c().fail_target = true; }, 0, kNormal, "", true},
        // Without the bank write the mode registers read 0: three unknown
        // readings, then the refusal.
        {"bank write fails", [] { fakei2c().fail_write = true; }, 2, {kZeros, kZeros, kZeros, kRefusal0}, "", false},
        {"every register read fails", [] { fakei2c().fail_write_read = true; }, 2,
         {kZeros, kZeros, kZeros, kRefusal0}, "", false},
        // The first reading's B7 read (the third transfer) fails: one unknown
        // reading, then the mode is read again and the game starts.
        {"one register read fails", [] { fakei2c().fail_nth = {3}; }, 0,
         {kZeros, kGate, kStart, kFb, kActive, kCost, kExit}, "", true},
    };
    for (const Fault &c : cases) run_fault(c);
}

// ---- the controller socket ------------------------------------------------------

// Installs a seccomp filter under which the system call `nr` fails with
// `err` (when `arg1` is not -1, only calls whose second argument is arg1).
bool fail_syscall(long nr, long arg1, int err) {
#if defined(__x86_64__)
    constexpr unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
    constexpr unsigned arch = AUDIT_ARCH_ARM;
#elif defined(__i386__)
    constexpr unsigned arch = AUDIT_ARCH_I386;
#else
    return false;
#endif
    const unsigned ret_err = SECCOMP_RET_ERRNO | (static_cast<unsigned>(err) & SECCOMP_RET_DATA);
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(arg1), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, ret_err),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    if (arg1 == -1) code[5] = BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0); // any second argument
    sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Whether a loopback UDP socket can still be made non-blocking and bound.
int probe_socket_setup() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return errno;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int err = 0;
    if (fcntl(fd, F_SETFL, O_NONBLOCK) != 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) err = errno;
    close(fd);
    return err;
}

// The failure is made real in the child before start-up: fcntl through a
// system call filter (nothing else makes it fail on a fresh socket); bind in
// a network namespace of the child's own whose range of ports for the
// system's choice is one port, taken by another socket, so binding port 0
// finds no free port. Where the system refuses either (no seccomp filters
// under user-mode emulation, no namespaces without the privilege) the case
// is skipped and says so.
TEST(Faults, ControllerSocketSetUpFailuresCarryOnWithoutController) {
    struct Case {
        const char *name;
        bool (*provoke)();
        int err;
    };
    const Case cases[] = {
        {"fcntl fails",
         [] {
#ifdef SYS_fcntl64
             const long nr = SYS_fcntl64;
#else
             const long nr = SYS_fcntl;
#endif
             return fail_syscall(nr, F_SETFL, EPERM);
         },
         EPERM},
        {"bind fails",
         [] {
             // Only the real socket binds.
             standin_use_real_network(true);
             if (unshare(CLONE_NEWNET) != 0) return false;
             FILE *range = fopen("/proc/sys/net/ipv4/ip_local_port_range", "w");
             if (range == nullptr) return false;
             fputs("40000 40000\n", range);
             if (fclose(range) != 0) return false;
             // The one port of the range taken (and kept) by another socket.
             const int holder = socket(AF_INET, SOCK_DGRAM, 0);
             sockaddr_in a{};
             a.sin_family = AF_INET;
             a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             return holder >= 0 && bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
         },
         EADDRINUSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // First find out in a child whether this system lets the fault happen.
        const AppRun probe = run_app({}, [&] {
            const bool ok = c.provoke() && probe_socket_setup() == c.err;
            fflush(stdout);
            _exit(ok ? 0 : 3);
        });
        if (probe.status != 0) {
            GTEST_LOG_(INFO) << "skipped: " << c.name << " cannot be provoked on this system";
            continue;
        }
        const std::string line = "controller: input unavailable (errno " + std::to_string(c.err) + ")";
        run_fault({c.name, [&] { if (!c.provoke()) _exit(99); }, 0, {kGate, kStart, kFb, line, kActive, kCost, kExit},
                   "", true});
    }
}

// ---- the best-score file at game over ----------------------------------------

// A player who loses on purpose, on the goggle keys of the stand-in ADC,
// driven from the manual clock: presses fire (on and off every 100 ms) on the
// title and serve screens, and during play holds the key that moves the
// paddle away from the lowest ball. Half a second into the game-over screen
// it sends SIGTERM.
void lose_on_purpose(int64_t now_ns) {
    static int64_t over_at = -1;
    const Game &g = game;
    unsigned mv = 0; // no key
    if (g.state == STATE_TITLE || g.state == STATE_SERVE) {
        if ((now_ns / 100000000) % 2 == 0) mv = 800; // KeyCode 0, launch / fire
    } else if (g.state == STATE_PLAY && g.ball_count > 0) {
        const Ball *low = &g.balls[0];
        for (int i = 1; i < g.ball_count; ++i)
            if (g.balls[i].y > low->y) low = &g.balls[i];
        mv = low->x < g.paddle_x ? 1200 : 1000; // KEY_RIGHT : KEY_LEFT
    } else if (g.state == STATE_GAME_OVER) {
        if (over_at < 0) over_at = now_ns;
        if (now_ns - over_at >= 500000000 && over_at != -2) {
            over_at = -2;
            raise(SIGTERM);
        }
    }
    fakeadc_set_millivolts(mv);
}

std::string read_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return "<none>";
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The game ends with the storage misbehaving: the save fails without a word,
// the old file stays as it was and no temporary file is left; the program
// plays on and ends normally. With working storage the same game is saved
// (the check that the save really happens in this run).
TEST(Faults, BestScoreStorageFaultsAtGameOverAreSilent) {
    struct Case {
        const char *name;
        std::function<void()> arrange;
        bool saved;
        bool folder; // the data folder exists
    };
    const Case cases[] = {
        {"working storage", [] {}, true, true},
        {"read-only storage", [] { fake_record().readonly_errno = EROFS; }, false, true},
        {"storage full", [] { fake_record().space_bytes = 0; }, false, true},
        {"storage full after one byte", [] { fake_record().space_bytes = 1; }, false, true},
        {"data folder missing", [] {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char tmpl[] = "/tmp/brikfall-faults-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string root = tmpl;
        const std::string data = root + "/norax-x/data";
        const std::string file = data + "/brikfall.hi";
        if (c.folder) {
            ASSERT_EQ(mkdir((root + "/norax-x").c_str(), 0755), 0);
            ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
            std::ofstream(file) << "0 (old)";
        }
        const AppRun run = run_app(
            {"--seconds", "120"},
            [&] {
                standin_clock_manual(true);
                standin_set_record_dir(root.c_str());
                standin_clock_set_hook(lose_on_purpose);
                c.arrange();
                whole_run::note_before();
            },
            [&](int status) {
                whole_run::print_report(status);
                printf("state=%d\nbest=%d\n", static_cast<int>(game.state), game.best);
            });
        ASSERT_EQ(run.status, 0) << run.err;
        Lines own;
        for (const std::string &l : whole_run::own_lines(run.err))
            if (!whole_run::starts_with(l, "frame-cost: ")) own.push_back(l);
        ASSERT_FALSE(own.empty());
        EXPECT_TRUE(whole_run::starts_with(own.back(), "nrxbrikfall: exit after ")) << run.err;
        own.pop_back();
        EXPECT_EQ(own, (Lines{kGate, kStart, kFb, kActive})) << run.err;

        const whole_run::Report r = whole_run::report_of(run.out);
        ASSERT_EQ(number(r, "state"), STATE_GAME_OVER) << "the game never ended";
        EXPECT_EQ(number(r, "threads-after"), number(r, "threads-before"));
        EXPECT_EQ(r.at("buzzer"), "off");
        const std::string want = c.saved ? std::to_string(number(r, "best")) + "\n" : c.folder ? "0 (old)" : "<none>";
        EXPECT_EQ(read_text(file), want);
        // The save's temporary file is named after the child's process id.
        const int left = whole_run::count_entries(data.c_str(), [](const char *, const char *name) {
            const size_t n = strlen(name);
            return n > 4 && strcmp(name + n - 4, ".tmp") == 0;
        });
        EXPECT_EQ(left, 0) << "a temporary file was left behind";
        EXPECT_EQ(system(("rm -rf " + root).c_str()), 0);
    }
}

} // namespace

namespace {

int term_advances = 0;
void term_at_turn_40(int64_t) {
    if (++term_advances == 40) raise(SIGTERM);
}

// Something other than a file at the best-score path. Opening a FIFO used to
// wait for a writer, after the handlers were in place and with the open
// restarted after each signal, so only SIGKILL ended it. Now start-up goes on
// with best 0, the loop runs, and SIGTERM ends it the ordinary way. (An alarm
// ends a run that hangs, so the case fails instead of stalling the suite.)
TEST(Faults, AFifoOrFolderAtTheBestScorePathReadsAsNoScore) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        char tmpl[] = "/tmp/brikfall-bestpath-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string root = tmpl;
        const std::string file = root + "/norax-x/data/brikfall.hi";
        ASSERT_EQ(mkdir((root + "/norax-x").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/norax-x/data").c_str(), 0755), 0);
        ASSERT_EQ(fifo ? mkfifo(file.c_str(), 0644) : mkdir(file.c_str(), 0755), 0);
        const AppRun run = run_app(
            {"--seconds", "60"},
            [&] {
                alarm(60);
                standin_clock_manual(true);
                standin_set_record_dir(root.c_str());
                game.best = 777;
                term_advances = 0;
                standin_clock_set_hook(term_at_turn_40);
            },
            [](int) { printf("best=%d\n", game.best); });
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(whole_run::own_lines(run.err), (Lines{kGate, kStart, kFb, kActive, kCost, "nrxbrikfall: exit after 80 ms"}))
            << run.err;
        EXPECT_EQ(number(whole_run::report_of(run.out), "best"), 0);
        EXPECT_EQ(system(("rm -rf " + root).c_str()), 0);
    }
}

} // namespace
