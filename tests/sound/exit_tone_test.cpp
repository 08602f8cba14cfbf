// The exit-hold tone: the rising pitch, cancel and the confirmation beep, and
// how a queued tone that plays during a hold leaves it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/fake_pwm.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/sound/buzzer.h"
#include "src/sound/exit_tone_internal.h"
#include "src/sound/exit_tone.h"

namespace {

using Trace = std::vector<std::string>;

// Plays exit-hold sequences on a fake PWM chip and compares the attribute writes they cause. A
// hold runs from begin through progress calls to either cancel or finish, and buzzer_freq carries
// the sounding state between them. That variable and buzzer_ready are globals, so they are cleared
// before each test, and the clock is set to manual so that durations can be checked exactly.
class ExitToneTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin_reset();
        standin_clock_manual(true);
        buzzer_ready = false;
        buzzer_freq = 0;
    }
    void TearDown() override {
        EXPECT_EQ(fakepwm_open_files(), 0);
        standin_reset();
    }
    // Initialising writes attributes too, so those are dropped from the trace. A failed ASSERT
    // here leaves only this helper, not the calling test.
    void ready() {
        ASSERT_EQ(buzzer_init(), 0);
        fakepwm_clear_writes();
    }
};

TEST_F(ExitToneTest, PitchRisesFrom400To1500Over3Seconds) {
    struct Case {
        uint32_t held_ms;
        uint32_t hz;
    };
    // The rise is linear and truncated: 40 ms gives 400 + 1100 * 40 / 3000 = 414. From 3000 ms on
    // the pitch stays at 1500, up to the largest held time.
    const Case cases[] = {{0, 400},    {40, 414},   {1500, 950},   {2999, 1499},
                          {3000, 1500}, {5000, 1500}, {0xFFFFFFFFu, 1500}};
    for (const Case &c : cases) EXPECT_EQ(exit_tone_freq(c.held_ms), c.hz) << c.held_ms << " ms";
}

TEST_F(ExitToneTest, BeginAndProgressRewritePitchButEnableOnce) {
    ready();
    exit_tone_begin();
    exit_tone_progress(0);
    exit_tone_progress(40);
    // The period is 1000000000 / Hz, truncated, and the duty half of it: 414 Hz gives 2415458 and
    // 1207729. Only the first tone finds buzzer_freq at 0, so only it enables.
    EXPECT_EQ(fakepwm_trace(), (Trace{"period=2500000", "duty_cycle=1250000", "enable=1", // begin: 400 Hz
                                      "period=2500000", "duty_cycle=1250000",             // same pitch again
                                      "period=2415458", "duty_cycle=1207729"}));          // 414 Hz
    EXPECT_EQ(buzzer_freq, 414u);
}

TEST_F(ExitToneTest, CancelSilencesOnlyWhatSounds) {
    ready();
    // Nothing sounds yet, so even the silencing pair must be absent.
    exit_tone_cancel();
    EXPECT_TRUE(fakepwm_trace().empty());

    exit_tone_begin();
    fakepwm_clear_writes();
    exit_tone_cancel();
    EXPECT_EQ(fakepwm_trace(), (Trace{"duty_cycle=0", "enable=0"}));
    EXPECT_EQ(buzzer_freq, 0u);
}

TEST_F(ExitToneTest, FinishStopsThenBeeps1700HzFor100ms) {
    ready();
    exit_tone_begin();
    exit_tone_progress(3000);
    fakepwm_clear_writes();
    const int64_t t0 = standin_clock_now_ns();
    exit_tone_finish();
    // The leading stop clears buzzer_freq, which is why the beep writes its own enable=1.
    EXPECT_EQ(fakepwm_trace(), (Trace{"duty_cycle=0", "enable=0", "period=588235", "duty_cycle=294117", "enable=1",
                                      "duty_cycle=0", "enable=0"}));
    const std::vector<FakePwmWrite> w = fakepwm_writes();
    ASSERT_EQ(w.size(), 7u);
    // Entries 4 and 5 bound the beep: its enable comes with no clock time spent, the next
    // duty_cycle=0 exactly 100 ms later.
    EXPECT_EQ(w[4].time_ns, t0);
    EXPECT_EQ(w[5].time_ns - w[4].time_ns, 100 * 1000000ll);
    EXPECT_EQ(buzzer_freq, 0u);
    EXPECT_FALSE(fakepwm_output().enabled);
}

TEST_F(ExitToneTest, FinishWithoutBuzzerReturnsAtOnce) {
    fakepwm_set_present(false);
    EXPECT_EQ(buzzer_init(), -1);
    exit_tone_begin();
    exit_tone_progress(2000);
    const int64_t t0 = standin_clock_now_ns();
    exit_tone_finish();
    EXPECT_EQ(standin_clock_now_ns(), t0) << "no 100 ms beep without a buzzer";
    EXPECT_TRUE(fakepwm_writes().empty());
}

// A queued tone that plays during the hold ends with buzzer_off, which leaves
// buzzer_freq set: the hold goes on silently, yet the confirmation beep sounds.
TEST_F(ExitToneTest, QueuedToneDuringHoldSilencesTheRestOfTheHold) {
    ready();
    exit_tone_begin();
    buzzer_off(); // what the sound thread does after its tone
    fakepwm_clear_writes();
    // buzzer_freq is still 400, so this counts as a pitch change: 950 Hz gets a period and duty
    // but no enable.
    exit_tone_progress(1500);
    EXPECT_EQ(fakepwm_trace(), (Trace{"period=1052631", "duty_cycle=526315"}));
    EXPECT_FALSE(fakepwm_output().enabled);

    fakepwm_clear_writes();
    exit_tone_finish();
    const Trace t = fakepwm_trace();
    // Stop takes entries 0 and 1, the beep's period and duty 2 and 3, so its enable is entry 4.
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ(t[4], "enable=1");
}

} // namespace
