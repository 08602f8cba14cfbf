// The PWM buzzer: the exact attribute writes of every operation, the export
// and its EBUSY, and a missing controller.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "sim/fake_pwm.h"
#include "sim/standin.h"
#include "src/sound/buzzer.h"
#include "src/sound/buzzer_internal.h"

namespace {

using Trace = std::vector<std::string>;

// The trace's line for a write refused with `err` ("export=7 !16"). Built by
// appending: `"export=7 !" + std::to_string(err)` inserts in front of a
// temporary, which GCC 12 at -O3 for ARM flags as an overlapping memcpy (a
// false -Wrestrict).
std::string refused(const char *write, int err) {
    std::string line = write;
    line.append(" !").append(std::to_string(err));
    return line;
}

class BuzzerTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin_reset();
        buzzer_ready = false;
        buzzer_freq = 0;
    }
    void TearDown() override { EXPECT_EQ(fakepwm_open_files(), 0) << "an attribute file was left open"; }

    // buzzer_init on a fresh controller, then forget its writes.
    void ready() {
        ASSERT_EQ(buzzer_init(), 0);
        fakepwm_clear_writes();
    }
};

TEST_F(BuzzerTest, InitExportsAndSilencesWithExactTextAndPaths) {
    EXPECT_EQ(buzzer_init(), 0);
    EXPECT_TRUE(buzzer_ready);
    EXPECT_EQ(buzzer_freq, 0u);
    const std::vector<FakePwmWrite> w = fakepwm_writes();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].path, "/sys/class/pwm/pwmchip0/export");
    EXPECT_EQ(w[0].text, "7"); // no newline, no NUL
    EXPECT_EQ(w[1].path, "/sys/class/pwm/pwmchip0/pwm7/enable");
    EXPECT_EQ(w[1].text, "0");
    EXPECT_EQ(w[2].path, "/sys/class/pwm/pwmchip0/pwm7/duty_cycle");
    EXPECT_EQ(w[2].text, "0");
    // A freshly exported channel has period 0, and the PWM core refuses any
    // state with period 0: both silencing writes fail (EINVAL) and are
    // skipped, the channel being silent already.
    EXPECT_EQ(w[0].error, 0);
    EXPECT_EQ(w[1].error, EINVAL);
    EXPECT_EQ(w[2].error, EINVAL);
    EXPECT_TRUE(fakepwm_output().exported);
}

// The channel exported already (by an earlier run, or by ourselves): EBUSY
// on the write or on the open both count as success.
TEST_F(BuzzerTest, ExportOfExportedChannelCountsAsSuccess) {
    struct Case {
        bool busy_on_open;
        Trace trace;
    };
    const Case cases[] = {
        {false, {refused("export=7", EBUSY), refused("enable=0", EINVAL), refused("duty_cycle=0", EINVAL)}},
        {true, {refused("enable=0", EINVAL), refused("duty_cycle=0", EINVAL)}}, // no period yet: see above
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.busy_on_open ? "EBUSY at open" : "EBUSY at write");
        standin_reset();
        buzzer_ready = false;
        fakepwm_set_exported(true);
        fakepwm_set_busy_on_open(c.busy_on_open);
        EXPECT_EQ(buzzer_init(), 0);
        EXPECT_TRUE(buzzer_ready);
        EXPECT_EQ(fakepwm_trace(), c.trace);
    }
}

TEST_F(BuzzerTest, InitFailuresLeaveTheBuzzerSilentForGood) {
    struct Case {
        const char *name;
        void (*arrange)();
        Trace trace;
    };
    const Case cases[] = {
        {"no controller", [] { fakepwm_set_present(false); }, {}},
        {"export not openable", [] { fakepwm_fail_open(FAKEPWM_EXPORT, EACCES); }, {}},
        {"export write refused",
         [] { fakepwm_fail_write(FAKEPWM_EXPORT, EINVAL); },
         {refused("export=7", EINVAL)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin_reset();
        buzzer_ready = false;
        buzzer_freq = 0;
        c.arrange();
        EXPECT_EQ(buzzer_init(), -1);
        EXPECT_FALSE(buzzer_ready);
        buzzer_set_tone(400);
        EXPECT_EQ(buzzer_freq, 0u);
        EXPECT_EQ(fakepwm_trace(), c.trace);
        EXPECT_EQ(fakepwm_open_files(), 0);
    }
}

TEST_F(BuzzerTest, ToneArithmeticTruncates) {
    struct Case {
        uint32_t hz;
        const char *period;
        const char *duty;
    };
    const Case cases[] = {
        {400, "2500000", "1250000"}, {1500, "666666", "333333"},        {1700, "588235", "294117"},
        {140, "7142857", "3571428"}, {3, "333333333", "166666666"},     {1, "1000000000", "500000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hz);
        standin_reset();
        buzzer_ready = false;
        buzzer_freq = 0;
        ready();
        buzzer_set_tone(c.hz);
        EXPECT_EQ(fakepwm_trace(), (Trace{std::string("period=") + c.period, std::string("duty_cycle=") + c.duty,
                                          "enable=1"}));
        EXPECT_EQ(buzzer_freq, c.hz);
    }
}

TEST_F(BuzzerTest, PitchChangeWhileSoundingIsPeriodThenDutyOnly) {
    ready();
    buzzer_set_tone(400);
    buzzer_set_tone(414);
    EXPECT_EQ(fakepwm_trace(), (Trace{"period=2500000", "duty_cycle=1250000", "enable=1", "period=2415458",
                                      "duty_cycle=1207729"}));
    EXPECT_EQ(buzzer_freq, 414u);
    EXPECT_TRUE(fakepwm_output().enabled);
}

TEST_F(BuzzerTest, StopClearsTheFrequencySoTheNextToneEnablesAgain) {
    ready();
    buzzer_set_tone(400);
    buzzer_stop();
    EXPECT_EQ(buzzer_freq, 0u);
    buzzer_set_tone(1700);
    EXPECT_EQ(fakepwm_trace(), (Trace{"period=2500000", "duty_cycle=1250000", "enable=1", "duty_cycle=0", "enable=0",
                                      "period=588235", "duty_cycle=294117", "enable=1"}));
    EXPECT_TRUE(fakepwm_output().enabled);
}

// buzzer_off does not touch buzzer_freq: the channel goes quiet, and a later
// set_tone believes it is still sounding, so it stays disabled.
TEST_F(BuzzerTest, OffBetweenTonesLeavesTheChannelDisabled) {
    ready();
    buzzer_set_tone(400);
    buzzer_off();
    EXPECT_EQ(buzzer_freq, 400u);
    buzzer_set_tone(500);
    EXPECT_EQ(fakepwm_trace(), (Trace{"period=2500000", "duty_cycle=1250000", "enable=1", "duty_cycle=0", "enable=0",
                                      "period=2000000", "duty_cycle=1000000"}));
    const FakePwmOutput out = fakepwm_output();
    EXPECT_FALSE(out.enabled);
    EXPECT_EQ(out.period_ns, 2000000u);
    EXPECT_EQ(buzzer_freq, 500u);
}

TEST_F(BuzzerTest, ZeroHertzAndNotReadyWriteNothing) {
    buzzer_set_tone(400); // before buzzer_init
    EXPECT_TRUE(fakepwm_trace().empty());
    EXPECT_EQ(buzzer_freq, 0u);

    ready();
    buzzer_set_tone(400);
    fakepwm_clear_writes();
    buzzer_set_tone(0);
    EXPECT_TRUE(fakepwm_trace().empty());
    EXPECT_EQ(buzzer_freq, 400u);
}

// A refused or unopenable attribute is skipped; the operation carries on.
TEST_F(BuzzerTest, FailedAttributeWritesAreSkipped) {
    ready();
    buzzer_set_tone(500); // a period for the channel, so that only the injected failures fail
    buzzer_stop();
    fakepwm_clear_writes();
    fakepwm_fail_write(FAKEPWM_PERIOD, EINVAL);
    fakepwm_fail_open(FAKEPWM_DUTY_CYCLE, EACCES);
    buzzer_set_tone(400);
    EXPECT_EQ(fakepwm_trace(), (Trace{refused("period=2500000", EINVAL), "enable=1"}));
    EXPECT_EQ(buzzer_freq, 400u);

    fakepwm_clear_writes();
    fakepwm_fail_open(FAKEPWM_DUTY_CYCLE, 0);
    fakepwm_fail_write(FAKEPWM_ENABLE, EIO);
    buzzer_stop();
    EXPECT_EQ(fakepwm_trace(), (Trace{"duty_cycle=0", refused("enable=0", EIO)}));
    EXPECT_EQ(buzzer_freq, 0u); // cleared whether or not the writes worked
}

TEST_F(BuzzerTest, WriteAttrOnMissingFileDoesNothing) {
    pwm_write_attr("/sys/class/pwm/pwmchip0/pwm7/period", "100"); // not exported yet: no such file
    EXPECT_TRUE(fakepwm_writes().empty());
    ready();
    pwm_write_attr("/sys/class/pwm/pwmchip0/pwm7/period", "100");
    EXPECT_EQ(fakepwm_trace(), Trace{"period=100"});
}

} // namespace
