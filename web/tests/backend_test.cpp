// The web backend of the seam under node: its devices keep the goggles'
// rules (the PWM core's, the framebuffer driver's, a file system's), the
// buzzer is heard with the times the game made its writes, the sound pump
// keeps the sound thread's cadence, the best-score folder replaces whole or
// not at all, the in-page bridge reaches the game's own link, and rand is
// glibc's sequence.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/mman.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/display/fb.h"
#include "src/game/game.h"
#include "src/game/hiscore.h"
#include "src/input/controller.h"
#include "src/os/clock.h"
#include "src/os/os.h"
#include "src/sound/buzzer.h"
#include "src/sound/sfx_queue.h"
#include "web/os_web.h"
#include "web/tests/rand_digest.h"
#include "web/web_bridge.h"
#include "web/web_sound.h"

namespace {

struct Heard {
    int64_t at_us;
    double hz;
    bool operator==(const Heard &o) const { return at_us == o.at_us && std::fabs(hz - o.hz) < 1e-6; }
};
std::vector<Heard> heard;
void listen(int64_t at_us, double hz) { heard.push_back({at_us, hz}); }

std::ostream &operator<<(std::ostream &os, const Heard &h) { return os << "{" << h.at_us << " us, " << h.hz << " Hz}"; }

// What storage did, and whether it refuses.
std::vector<std::string> saved;
bool storage_fails = false;
bool save(const char *name, const char *bytes, size_t len) {
    if (storage_fails) return false;
    saved.push_back(std::string(name) + "=" + std::string(bytes, len));
    return true;
}
bool forget(const char *) { return !storage_fails; }
const OsWebStorage storage = {save, forget};

class WebBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        os_web_reset();
        os_web_set_buzzer_hook(listen);
        heard.clear();
        saved.clear();
        storage_fails = false;
    }
};

// Writes text to a file of the seam; the write's result, errno in *error.
ssize_t write_text(const char *path, const char *text, int *error) {
    const int fd = os_open(path, O_WRONLY);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    errno = 0;
    const ssize_t n = os_write(fd, text, strlen(text));
    *error = n < 0 ? errno : 0;
    os_close(fd);
    return n;
}

double hz_of(uint32_t freq) { return 1.0e9 / static_cast<double>(buzzer_period_ns(freq)); }

// ---- the PWM channel --------------------------------------------------------

TEST_F(WebBackend, PwmKeepsTheKernelsRules) {
    struct Write {
        const char *file;
        const char *text;
        int error; // 0 or the errno
    };
    const Write writes[] = {
        {"pwm7/period", "1000", ENOENT},  // not exported yet: no channel folder
        {"export", "8", ENODEV},          // the chip has eight channels
        {"export", "7", 0},
        {"export", "7", EBUSY},           // exported already
        {"pwm7/enable", "1", EINVAL},     // no period yet
        {"pwm7/duty_cycle", "10", EINVAL},
        {"pwm7/period", "0", EINVAL},
        {"pwm7/period", "1000\n", 0},     // one trailing newline is fine
        {"pwm7/duty_cycle", "1001", EINVAL}, // above the period
        {"pwm7/duty_cycle", "500", 0},
        {"pwm7/period", "400", EINVAL},   // below the duty cycle
        {"pwm7/enable", "2", EINVAL},
        {"pwm7/enable", " 1", EINVAL},
        {"pwm7/enable", "1", 0},
    };
    for (const Write &w : writes) {
        const std::string path = std::string("/sys/class/pwm/pwmchip0/") + w.file;
        int error = 0;
        write_text(path.c_str(), w.text, &error);
        EXPECT_EQ(error, w.error) << w.file << " <- \"" << w.text << "\"";
    }
    // Only the last write made it sound: 1 MHz.
    EXPECT_EQ(heard, (std::vector<Heard>{{heard.empty() ? 0 : heard[0].at_us, 1.0e6}}));
}

TEST_F(WebBackend, TheBuzzerIsHeardAtTheFrequencyOfItsPeriodAndOnlyWhenItChanges) {
    ASSERT_EQ(buzzer_init(), 0);
    EXPECT_TRUE(heard.empty()); // silenced, as it was
    buzzer_set_tone(1047);
    buzzer_set_tone(1047); // the same again: nothing new to hear
    buzzer_set_tone(1500);
    buzzer_stop();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_DOUBLE_EQ(heard[0].hz, hz_of(1047)); // 1e9 / 955109 ns, 1047.0003 Hz
    EXPECT_DOUBLE_EQ(heard[1].hz, hz_of(1500));
    EXPECT_EQ(heard[2].hz, 0.0);
    EXPECT_LE(heard[0].at_us, heard[1].at_us);
}

// A channel enabled with a duty cycle of 0 drives the buzzer at a constant
// level: no sound, whatever its period. Dropping the duty cycle under a tone
// that is playing silences it at once, and raising it again plays the tone.
TEST_F(WebBackend, AnEnabledChannelWithDutyCycleZeroIsSilent) {
    struct Write {
        const char *file;
        const char *value;
        double hz; // what is heard after it; -1: nothing new
    };
    const Write writes[] = {
        {"export", "7", -1},
        {"pwm7/period", "1000000", -1},
        {"pwm7/enable", "1", -1},         // enabled, duty 0: silence, as before
        {"pwm7/duty_cycle", "500000", 1000.0},
        {"pwm7/duty_cycle", "0", 0.0},    // still enabled: silent
        {"pwm7/period", "500000", -1},    // a new period at duty 0: still silent
        {"pwm7/duty_cycle", "1", 2000.0}, // any duty cycle above 0 sounds
        {"pwm7/duty_cycle", "0", 0.0},
    };
    for (const Write &w : writes) {
        const size_t before = heard.size();
        int error = 0;
        const std::string path = std::string("/sys/class/pwm/pwmchip0/") + w.file;
        ASSERT_GT(write_text(path.c_str(), w.value, &error), 0) << path << " " << w.value << ": " << error;
        if (w.hz < 0) {
            EXPECT_EQ(heard.size(), before) << path << " " << w.value;
        } else {
            ASSERT_EQ(heard.size(), before + 1) << path << " " << w.value;
            EXPECT_DOUBLE_EQ(heard.back().hz, w.hz) << path << " " << w.value;
        }
    }
}

// ---- the sound pump ------------------------------------------------------------

TEST_F(WebBackend, ThePumpPlaysTheQueueWithTheSoundThreadsCadence) {
    ASSERT_EQ(buzzer_init(), 0);
    sfx_push(520, 30);
    sfx_push(240, 16);
    const int64_t t0 = 5000000;
    web_sound_start(t0);
    EXPECT_EQ(web_sound_step(t0), 30000); // the first tone sounds for 30 ms
    // Late timer calls change nothing: each write keeps the thread's time.
    web_sound_step(t0 + 200000);
    const std::vector<Heard> want = {
        {t0, hz_of(520)},          {t0 + 30000, 0.0},          // the tone, then 12 ms of silence
        {t0 + 42000, hz_of(240)},  {t0 + 58000, 0.0},
    };
    EXPECT_EQ(heard, want);
    // An empty queue is looked at every 8 ms: at 70, 78, ... 198, 206 ms.
    EXPECT_EQ(web_sound_step(t0 + 200000), 6000);
    sfx_push(980, 28);
    web_sound_step(t0 + 206000);
    ASSERT_EQ(heard.size(), 5u);
    EXPECT_EQ(heard[4], (Heard{t0 + 206000, hz_of(980)}));
    // The quit flag: the tone plays to its end, then its gap, then off.
    EXPECT_EQ(web_sound_finish(t0 + 210000), t0 + 206000 + 28000 + 12000);
    ASSERT_EQ(heard.size(), 6u);
    EXPECT_EQ(heard[5], (Heard{t0 + 234000, 0.0}));
}

TEST_F(WebBackend, TheMainThreadsWritesCarryTheClockAndASleepMovesItAtOnce) {
    const int64_t before = os_web_now_us();
    os_sleep_us(250000);
    const int64_t after = os_web_now_us();
    EXPECT_GE(after - before, 250000);
    EXPECT_LT(after - before, 250000 + 100000);
    ASSERT_EQ(buzzer_init(), 0);
    buzzer_set_tone(1700);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_GE(heard[0].at_us, after);
    // The clock never goes back.
    int32_t last = monotonic_ms();
    for (int i = 0; i < 1000; ++i) {
        const int32_t now = monotonic_ms();
        ASSERT_GE(ms_diff(now, last), 0);
        last = now;
    }
}

// ---- the framebuffer -------------------------------------------------------------

TEST_F(WebBackend, TheOverlayOpensOnBothPanelsAndTheShownPageFollowsThePan) {
    for (const int panel : {720, 1080}) {
        os_web_reset();
        os_web_set_panel(panel);
        fb_state = FbState{-1, nullptr, {}, {}, {}, {1080, 2160}, 0, 0, false, 0};
        Canvas canvas{};
        ASSERT_EQ(fb_overlay_open(false, &canvas), FB_OPENED) << panel;
        EXPECT_EQ(canvas.height, panel);
        EXPECT_EQ(fb_state.var.yres_virtual, 3240u);
        fb_choose_first_page();
        const int row = canvas_set_page(&canvas);
        canvas.pixels[0] = 0xFF123456u;
        const uint32_t pans = os_web_pan_count();
        ASSERT_EQ(fb_flip(), 0);
        EXPECT_EQ(os_web_pan_count(), pans + 1);
        EXPECT_EQ(os_web_shown_page(), canvas.pixels);
        EXPECT_EQ(os_web_shown_page()[0], 0xFF123456u);
        EXPECT_EQ(row, 1080);
        fb_restore();
        EXPECT_EQ(os_web_shown_page(), reinterpret_cast<const uint32_t *>(fb_state.fb_map));
        fb_close();
    }
}

TEST_F(WebBackend, TheDriverRefusesWhatTheKernelRefuses) {
    const int fd = os_open("/dev/fb0", O_RDWR);
    ASSERT_GE(fd, 0);
    fb_var_screeninfo var{};
    ASSERT_EQ(os_ioctl(fd, FBIOGET_VSCREENINFO, &var), 0);
    fb_var_screeninfo want = var;
    want.yres_virtual = 4000; // beyond its memory
    EXPECT_EQ(os_ioctl(fd, FBIOPUT_VSCREENINFO, &want), -1);
    EXPECT_EQ(errno, EINVAL);
    want = var;
    want.yoffset = 2160; // a page beyond the virtual height it has
    EXPECT_EQ(os_ioctl(fd, FBIOPAN_DISPLAY, &want), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(os_ioctl(fd, 0x1234, &want), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(os_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 100), MAP_FAILED); // not a page's start
    EXPECT_EQ(os_mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0), MAP_FAILED);
    os_close(fd);
    EXPECT_EQ(os_open("/dev/fb1", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
}

// ---- the best-score folder ---------------------------------------------------------

TEST_F(WebBackend, ASaveReplacesTheStoredFileWholeThroughOneStorageWrite) {
    os_web_set_storage(&storage);
    os_web_put_file("brikfall.hi", "100\n", 4);
    hiscore_load();
    EXPECT_EQ(game.best, 100);
    game.best = 4210;
    hiscore_save();
    EXPECT_EQ(saved, (std::vector<std::string>{"brikfall.hi=4210\n"}));
    char bytes[64];
    ASSERT_EQ(os_web_file("brikfall.hi", bytes, sizeof bytes), 5);
    EXPECT_EQ(std::string(bytes, 5), "4210\n");
    // No temporary file is left in the folder.
    EXPECT_EQ(os_web_file("brikfall.hi.42.tmp", bytes, sizeof bytes), -1);
    hiscore_load();
    EXPECT_EQ(game.best, 4210);
}

TEST_F(WebBackend, StorageThatRefusesTheWriteKeepsTheOldFile) {
    os_web_set_storage(&storage);
    os_web_put_file("brikfall.hi", "100\n", 4);
    storage_fails = true;
    game.best = 500;
    hiscore_save();
    EXPECT_EQ(game.best, 500);
    hiscore_load();
    EXPECT_EQ(game.best, 100);
    char bytes[8];
    EXPECT_EQ(os_web_file("brikfall.hi.42.tmp", bytes, sizeof bytes), -1);
}

TEST_F(WebBackend, StorageRefusedIsAReadOnlyFolderThatHoldsNothing) {
    os_web_set_storage(nullptr);
    hiscore_load();
    EXPECT_EQ(game.best, 0);
    game.best = 300;
    hiscore_save();
    EXPECT_EQ(game.best, 300);
    EXPECT_EQ(os_open("/record/norax-x/data/x", O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
    EXPECT_EQ(errno, EROFS);
    hiscore_load();
    EXPECT_EQ(game.best, 0);
}

TEST_F(WebBackend, TheStoredTextIsReadByTheGogglesRules) {
    struct Case {
        const char *stored;
        int best;
    };
    const Case cases[] = {
        {"4210\n", 4210}, {"  77 points", 77}, {"-5", -5}, {"", 0}, {"abc", 0},
        {"+", 0},         {"2147483648", 0},   {"2147483647\n", 2147483647},
    };
    for (const Case &c : cases) {
        os_web_reset();
        os_web_set_storage(&storage);
        os_web_put_file("brikfall.hi", c.stored, strlen(c.stored));
        game.best = 99;
        hiscore_load();
        EXPECT_EQ(game.best, c.best) << "\"" << c.stored << "\"";
    }
}

TEST_F(WebBackend, TheFolderHasAFileSystemsRules) {
    os_web_set_storage(&storage);
    const char *path = "/record/norax-x/data/a";
    EXPECT_EQ(os_open(path, O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    const int fd = os_open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(os_open(path, O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(os_read(fd, nullptr, 0), -1); // opened for writing only
    EXPECT_EQ(errno, EBADF);
    struct stat st {};
    ASSERT_EQ(os_fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    os_close(fd);
    const int dir = os_open(OS_WEB_RECORD_DIR, O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    ASSERT_EQ(os_fstat(dir, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(os_fsync(dir), 0);
    os_close(dir);
    EXPECT_EQ(os_unlink(path), 0);
    EXPECT_EQ(os_unlink(path), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(os_rename("/record/norax-x/data/missing", path), -1);
    EXPECT_EQ(errno, ENOENT);
}

// ---- the in-page bridge and the game's link ------------------------------------------

// Polls the link until it is active or about a second has passed, running
// the bridge in between as the page's timer does.
bool poll_until_active(ControllerLink *link) {
    for (int i = 0; i < 100; ++i) {
        controller_poll(link);
        if (controller_active(link)) return true;
        os_sleep_us(10000);
        web_bridge_step(monotonic_ms());
    }
    return false;
}

TEST_F(WebBackend, TheBridgeRelaysTheBrowsersGamepadToTheGamesLink) {
    struct Case {
        bool rc;
        int32_t type;
    };
    for (const Case c : {Case{false, CONTROLLER_GAMEPAD}, Case{true, CONTROLLER_RC}}) {
        os_web_reset();
        web_bridge_open(c.rc);
        ControllerLink link{};
        ASSERT_EQ(controller_open(&link), 0);
        WebPad pad{};
        pad.connected = true;
        pad.buttons[0] = 10000;  // A
        pad.buttons[15] = 10000; // d-pad right: the left stick at full deflection
        pad.axes[3] = 9000;      // the right stick down (the browser's y grows downwards)
        web_bridge_pad(&pad);
        ASSERT_TRUE(poll_until_active(&link)) << (c.rc ? "rc" : "gamepad");
        EXPECT_EQ(link.type, c.type);
        EXPECT_EQ(link.held & 1u, 1u); // A
        EXPECT_EQ(link.axes[0], 10000);
        EXPECT_EQ(link.axes[3], -9000);
        EXPECT_EQ(web_bridge_subscribers(), 1);

        // The pad gone: no signal, the link no longer active.
        pad.connected = false;
        web_bridge_pad(&pad);
        os_sleep_us(25000);
        web_bridge_step(monotonic_ms());
        controller_poll(&link);
        EXPECT_FALSE(controller_active(&link));
        EXPECT_EQ(link.held, 0u);
        controller_close(&link);
        web_bridge_close();
    }
}

TEST_F(WebBackend, APressBetweenTwoPollsIsCountedOnce) {
    web_bridge_open(false);
    ControllerLink link{};
    ASSERT_EQ(controller_open(&link), 0);
    WebPad pad{};
    pad.connected = true;
    web_bridge_pad(&pad);
    ASSERT_TRUE(poll_until_active(&link));
    pad.buttons[9] = 10000; // START down and up again before the game polls
    web_bridge_pad(&pad);
    pad.buttons[9] = 0;
    web_bridge_pad(&pad);
    os_sleep_us(25000);
    web_bridge_step(monotonic_ms());
    controller_poll(&link);
    EXPECT_EQ(link.pressed, 1u << 9);
    EXPECT_EQ(link.held, 0u);
    controller_close(&link);
    web_bridge_close();
}

TEST_F(WebBackend, LoopbackSocketsKeepTheSendersPortAndNeverWait) {
    const int a = os_udp_open(), b = os_udp_open();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    uint8_t buf[8];
    uint32_t addr = 0;
    uint16_t port = 0;
    EXPECT_EQ(os_udp_recv(a, buf, sizeof buf, &addr, &port), -1);
    EXPECT_EQ(errno, EAGAIN);
    // Ports are handed out as the system does, from 32768 up: a has 32768,
    // b 32769.
    ASSERT_TRUE(os_web_udp_deliver(32769, 32768, "hi", 2));
    EXPECT_EQ(os_udp_recv(b, buf, sizeof buf, &addr, &port), 2);
    EXPECT_EQ(addr, 0x7F000001u);
    EXPECT_EQ(port, 32768);
    EXPECT_EQ(os_udp_send(b, "0123456789", 10, 32768), 10);
    EXPECT_EQ(os_udp_recv(a, buf, 4, &addr, &port), 4); // cut to the buffer
    EXPECT_EQ(port, 32769);
    EXPECT_EQ(os_udp_send(a, "x", 1, 9), 1); // nobody there: lost, and sent
    os_close(a);
    EXPECT_EQ(os_udp_send(a, "x", 1, 32769), -1);
    EXPECT_EQ(errno, EBADF);
    os_close(b);
}

// ---- rand ---------------------------------------------------------------------------

TEST(WebRand, TheGameSeedDrawsGlibcsFirstHundredThousand) {
    srand(1337);
    EXPECT_EQ(rand_digest([] { return rand(); }), RAND_1337_DIGEST);
}

} // namespace
