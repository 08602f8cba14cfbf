// The sound thread. It runs as a real thread; where the test needs to know
// how long something sounded, the sound thread drives the manual clock
// itself, so its sleeps take no real time and every write carries the exact
// time at which it happened. The PWM stand-in's listener runs on the sound
// thread at each write, which lets a test act at a precise point of a tone
// (set the quit flag, push another tone) without racing it.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "sim/fake_pwm.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/os/quit.h"
#include "src/sound/buzzer.h"
#include "src/sound/sfx_queue_internal.h"
#include "src/sound/sfx_thread.h"

namespace {

using Trace = std::vector<std::string>;

constexpr int64_t MS = 1000000;

// A channel exported on a freshly booted machine has period 0, and the PWM
// core refuses every state with period 0: the silencing writes before the
// first tone fail with EINVAL (the channel is silent anyway).
const std::string kNoPeriod = std::string(" !").append(std::to_string(EINVAL));
const Trace kStart = {"export=7 !" + std::to_string(EBUSY), "enable=0" + kNoPeriod, "duty_cycle=0" + kNoPeriod};
const Trace kEnd = {"duty_cycle=0", "enable=0"};
const Trace kEndWithoutTone = {"duty_cycle=0" + kNoPeriod, "enable=0" + kNoPeriod};

Trace tone_writes(const char *period, const char *duty, bool first_tone = false) {
    const std::string refused = first_tone ? kNoPeriod : "";
    return {"enable=0" + refused, "duty_cycle=0" + refused, std::string("period=") + period,
            std::string("duty_cycle=") + duty, "enable=1", "duty_cycle=0", "enable=0"};
}

Trace cat(std::initializer_list<Trace> parts) {
    Trace all;
    for (const Trace &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

void pause_real_ms(int ms) {
    struct timespec ts {0, ms * 1000000L};
    nanosleep(&ts, nullptr);
}

void *sound_thread_on_manual_clock(void *) {
    standin_clock_manual(true);
    return sfx_thread(nullptr);
}

// Set by a test's listener; read by the test thread after the join.
std::atomic<int> enables_seen{0};
std::atomic<int> read_index_at_first_tone{-1};
std::atomic<int> write_index_after_push{-1};
bool was_enabled = false; // listener side only (the sound thread)

// True at the write that switches the channel on: the start of a tone.
bool tone_starts(const FakePwmOutput &out) {
    const bool rose = out.enabled && !was_enabled;
    was_enabled = out.enabled;
    return rose;
}

class SfxThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin_reset();
        buzzer_ready = false;
        buzzer_freq = 0;
        sfx_queue.read_index.store(0);
        sfx_queue.write_index.store(0);
        quit_requested.store(0);
        enables_seen.store(0);
        read_index_at_first_tone.store(-1);
        write_index_after_push.store(-1);
        was_enabled = false;
        // As at start-up: the main thread has exported the channel already.
        ASSERT_EQ(buzzer_init(), 0);
        fakepwm_clear_writes();
    }
    void TearDown() override {
        if (running) stop();
        quit_requested.store(0);
        standin_reset();
    }

    void start(bool manual_clock) {
        ASSERT_EQ(pthread_create(&thread, nullptr, manual_clock ? sound_thread_on_manual_clock : sfx_thread, nullptr),
                  0);
        running = true;
    }
    void stop() {
        quit_requested.store(1);
        join();
    }
    void join() {
        pthread_join(thread, nullptr);
        running = false;
    }
    // Waits (in real time) until the trace has at least n writes.
    bool wait_for_writes(size_t n) {
        for (int i = 0; i < 5000; ++i) {
            if (fakepwm_writes().size() >= n) return true;
            pause_real_ms(1);
        }
        return false;
    }

    pthread_t thread{};
    bool running = false;
};

// Quit already set: export, silence, buzzer_off, return; the queue is untouched.
TEST_F(SfxThreadTest, QuitBeforeStartPlaysNothing) {
    sfx_push(520, 30);
    quit_requested.store(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sfx_thread(nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fakepwm_trace(), cat({kStart, kEndWithoutTone}));
    EXPECT_EQ(sfx_queue.read_index.load(), 0);
}

// The export line appears only for errors other than EBUSY, and the thread
// goes on with its writes in every case.
TEST_F(SfxThreadTest, ExportFailureIsLoggedUnlessBusy) {
    struct Case {
        const char *name;
        void (*arrange)();
        std::string line;
    };
    const Case cases[] = {
        {"exported, EBUSY at write", [] {}, ""},
        {"exported, EBUSY at open", [] { fakepwm_set_busy_on_open(true); }, ""},
        {"not exported yet", [] { fakepwm_set_exported(false); }, ""},
        {"no controller", [] { fakepwm_set_present(false); },
         std::string("sfx: pwm export failed (") + strerror(ENOENT) + ")\n"},
        {"export refused", [] { fakepwm_fail_open(FAKEPWM_EXPORT, EACCES); },
         std::string("sfx: pwm export failed (") + strerror(EACCES) + ")\n"},
        {"export write fails", [] { fakepwm_fail_write(FAKEPWM_EXPORT, EINVAL); },
         std::string("sfx: pwm export failed (") + strerror(EINVAL) + ")\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin_reset();
        fakepwm_set_exported(true);
        c.arrange();
        quit_requested.store(1);
        testing::internal::CaptureStderr();
        sfx_thread(nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(fakepwm_open_files(), 0);
    }
}

// 140 Hz for 220 ms, then a 12 ms gap before the next tone starts.
TEST_F(SfxThreadTest, ToneSoundsForItsDurationThenTwelveMsGap) {
    sfx_push(140, 220);
    sfx_push(520, 30);
    start(true);
    ASSERT_TRUE(wait_for_writes(kStart.size() + 14));
    stop();
    EXPECT_EQ(fakepwm_trace(),
              cat({kStart, tone_writes("7142857", "3571428", true), tone_writes("1923076", "961538"), kEnd}));
    const std::vector<FakePwmWrite> w = fakepwm_writes();
    const size_t first = kStart.size();
    EXPECT_EQ(w[first + 5].time_ns - w[first + 4].time_ns, 220 * MS) << "enable=1 .. duty_cycle=0";
    EXPECT_EQ(w[first + 7].time_ns - w[first + 6].time_ns, 12 * MS) << "gap before the second tone";
    EXPECT_EQ(w[first + 12].time_ns - w[first + 11].time_ns, 30 * MS);
    EXPECT_EQ(sfx_queue.read_index.load(), 2);
}

// With nothing queued the thread looks every 8 ms: a tone pushed later starts
// on that 8 ms grid.
TEST_F(SfxThreadTest, IdleQueueIsLookedAtEvery8ms) {
    start(true);
    ASSERT_TRUE(wait_for_writes(kStart.size()));
    const int64_t t0 = fakepwm_writes().back().time_ns;
    pause_real_ms(2);
    sfx_push(520, 30);
    ASSERT_TRUE(wait_for_writes(kStart.size() + 7));
    stop();
    const FakePwmWrite first = fakepwm_writes()[kStart.size()];
    EXPECT_EQ(first.text, "0");
    EXPECT_GT(first.time_ns, t0);
    EXPECT_EQ((first.time_ns - t0) % (8 * MS), 0);
}

void quit_at_first_enable(const FakePwmOutput &out) {
    if (tone_starts(out) && enables_seen.fetch_add(1) == 0) quit_requested.store(1);
}

// The flag set while a tone plays: the tone finishes, the 12 ms gap runs, the
// thread looks at the flag and returns; the rest of the queue stays unplayed.
TEST_F(SfxThreadTest, StopsATonePlusTwelveMsAfterTheFlag) {
    sfx_push(140, 220);
    sfx_push(520, 30);
    sfx_push(880, 30);
    fakepwm_set_listener(quit_at_first_enable);
    start(true);
    join();
    EXPECT_EQ(fakepwm_trace(), cat({kStart, tone_writes("7142857", "3571428", true), kEnd}));
    const std::vector<FakePwmWrite> w = fakepwm_writes();
    const int64_t flag_set = w[kStart.size() + 4].time_ns;
    EXPECT_EQ(w.back().time_ns - flag_set, (220 + 12) * MS);
    EXPECT_EQ(sfx_queue.read_index.load(), 1);
    EXPECT_EQ(sfx_queue.write_index.load(), 3);
}

// A tone longer than os_sleep_us's 32-bit count of microseconds (about 71
// minutes) keeps its length: the thread sleeps it in pieces.
TEST_F(SfxThreadTest, AToneLongerThanOneSleepKeepsItsLength) {
    sfx_push(440, 5000000); // 83 minutes and 20 seconds
    fakepwm_set_listener(quit_at_first_enable);
    start(true);
    join();
    EXPECT_EQ(fakepwm_trace(), cat({kStart, tone_writes("2272727", "1136363", true), kEnd}));
    const std::vector<FakePwmWrite> w = fakepwm_writes();
    ASSERT_GE(w.size(), kStart.size() + 6);
    EXPECT_EQ(w[kStart.size() + 5].time_ns - w[kStart.size() + 4].time_ns, int64_t{5000000} * MS);
}

// The slot of the tone that plays stays taken until the tone ends: with the
// ring full a push during the first tone is dropped, and one during the
// second (after the first slot came free) gets in. The run also wraps both
// indices from 11 to 0.
void push_during_tones(const FakePwmOutput &out) {
    if (!tone_starts(out)) return;
    const int n = enables_seen.fetch_add(1);
    if (n == 0) {
        read_index_at_first_tone.store(sfx_queue.read_index.load());
        sfx_push(2000, 1); // ring full: dropped
    } else if (n == 1) {
        sfx_push(3000, 1);
        write_index_after_push.store(sfx_queue.write_index.load());
    } else if (n == 11) {
        quit_requested.store(1);
    }
}

TEST_F(SfxThreadTest, PlayingSlotIsFreedOnlyWhenTheToneEnds) {
    for (uint32_t i = 0; i < 12; ++i) sfx_push(100 + i, 1); // the 12th does not fit
    EXPECT_EQ(sfx_queue.write_index.load(), 11);
    fakepwm_set_listener(push_during_tones);
    start(true);
    join();
    EXPECT_EQ(read_index_at_first_tone.load(), 0);
    EXPECT_EQ(write_index_after_push.load(), 0) << "write_index wraps from 11 to 0";
    EXPECT_EQ(sfx_queue.read_index.load(), 0) << "read_index wraps from 11 to 0";

    std::vector<uint32_t> played;
    for (const FakePwmWrite &x : fakepwm_writes())
        if (x.file == FAKEPWM_PERIOD) played.push_back(1000000000u / static_cast<uint32_t>(std::stoul(x.text)));
    const std::vector<uint32_t> expected = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 3000};
    EXPECT_EQ(played, expected);
}

// A push while the only queued tone plays gets in behind it, and is played
// after it.
void push_behind_the_only_tone(const FakePwmOutput &out) {
    if (!tone_starts(out)) return;
    const int n = enables_seen.fetch_add(1);
    if (n == 0) {
        read_index_at_first_tone.store(sfx_queue.read_index.load());
        sfx_push(880, 30);
        write_index_after_push.store(sfx_queue.write_index.load());
    } else {
        quit_requested.store(1);
    }
}

TEST_F(SfxThreadTest, PushWhileTheOnlyTonePlaysSucceeds) {
    sfx_push(140, 220);
    fakepwm_set_listener(push_behind_the_only_tone);
    start(true);
    join();
    EXPECT_EQ(read_index_at_first_tone.load(), 0) << "the playing tone still holds its slot";
    EXPECT_EQ(write_index_after_push.load(), 2);
    EXPECT_EQ(fakepwm_trace(),
              cat({kStart, tone_writes("7142857", "3571428", true), tone_writes("1136363", "568181"), kEnd}));
}

// A failed attribute write is skipped and the tone keeps its length.
TEST_F(SfxThreadTest, FailedWritesKeepTheTiming) {
    fakepwm_fail_write(FAKEPWM_PERIOD, EINVAL);
    fakepwm_fail_open(FAKEPWM_ENABLE, EACCES);
    sfx_push(140, 220);
    sfx_push(520, 30);
    start(true);
    ASSERT_TRUE(wait_for_writes(2 + 2 + 2 + 2 + 2));
    stop();
    const std::vector<FakePwmWrite> w = fakepwm_writes();
    // export, duty 0 | tone 1: duty 0, period (refused), duty, duty 0 | tone 2 ...
    ASSERT_GE(w.size(), 10u);
    EXPECT_EQ(w[4].file, FAKEPWM_DUTY_CYCLE);
    EXPECT_EQ(w[5].file, FAKEPWM_DUTY_CYCLE);
    EXPECT_EQ(w[5].time_ns - w[4].time_ns, 220 * MS);
    EXPECT_EQ(w[6].time_ns - w[5].time_ns, 12 * MS);
}

// A 0 Hz tone has no period; the thread must survive it and play on.
TEST_F(SfxThreadTest, ZeroHertzToneDoesNotStopTheThread) {
    sfx_push(0, 5);
    sfx_push(520, 30);
    start(true);
    ASSERT_TRUE(wait_for_writes(kStart.size() + 14));
    stop();
    const Trace t = fakepwm_trace();
    // The zero tone's period 0 was refused too: the channel has no period yet.
    EXPECT_EQ(Trace(t.begin() + static_cast<long>(kStart.size()) + 7, t.begin() + static_cast<long>(kStart.size()) + 14),
              tone_writes("1923076", "961538", true));
}

// The same thread on the real clock, as it runs in the program: a pushed tone
// is played and the thread ends once the flag is set.
TEST_F(SfxThreadTest, RealTimeSmoke) {
    start(false);
    sfx_push(520, 20);
    ASSERT_TRUE(wait_for_writes(kStart.size() + 7));
    stop();
    EXPECT_EQ(fakepwm_trace(), cat({kStart, tone_writes("1923076", "961538", true), kEnd}));
    EXPECT_FALSE(fakepwm_output().enabled);
}

} // namespace
