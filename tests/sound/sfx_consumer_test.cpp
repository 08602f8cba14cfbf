// The sound queue's consumer as steps, without a thread: what each step
// writes to the buzzer, the wait it hands its host, where the host may stop,
// and when a tone's slot comes free. The thread that sleeps these waits is
// tested in sfx_thread_test.cpp, the page's pump in web/tests.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "sim/fake_pwm.h"
#include "sim/standin.h"
#include "src/sound/buzzer.h"
#include "src/sound/sfx_consumer.h"
#include "tests/sound/sfx_fixture.h"

namespace {

using Trace = std::vector<std::string>;

// The channel of a freshly booted machine has period 0, and the PWM core
// refuses every state with period 0 (EINVAL) until a tone sets one.
const std::string kRefused = " !" + std::to_string(EINVAL);

class SfxConsumerTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin_reset();
        sfx_queue_reset();
        buzzer_ready = false;
        buzzer_freq = 0;
        ASSERT_EQ(buzzer_init(), 0); // as at start-up: the main thread exported the channel
        fakepwm_clear_writes();
    }
    void TearDown() override { standin_reset(); }
};

TEST_F(SfxConsumerTest, EachStepPlaysWaitsAndFreesTheSlotInTurn) {
    SfxConsumer consumer{};
    sfx_consumer_begin(&consumer);
    EXPECT_EQ(fakepwm_trace(), (Trace{"export=7 !" + std::to_string(EBUSY), "enable=0" + kRefused,
                                      "duty_cycle=0" + kRefused}));
    EXPECT_TRUE(sfx_consumer_may_stop(consumer));

    sfx_push(520, 30);
    sfx_push(0, 0); // no pitch, no length: played and gone like any other
    const Trace off = {"duty_cycle=0", "enable=0"};
    struct Step {
        const char *what;
        uint64_t wait_us;
        bool may_stop;
        int read_index; // after the step
        Trace writes;
    };
    const Step steps[] = {
        {"the first tone starts", 30000, false, 0,
         {"enable=0" + kRefused, "duty_cycle=0" + kRefused, "period=1923076", "duty_cycle=961538", "enable=1"}},
        {"it ends and its slot comes free: the gap", 12000, true, 1, off},
        {"the 0 Hz tone starts, its period refused", 0, false, 1,
         {"enable=0", "duty_cycle=0", "period=0" + kRefused, "duty_cycle=0", "enable=1"}},
        {"it ends: the gap", 12000, true, 2, off},
        {"the queue is empty", 8000, true, 2, {}},
        {"still empty", 8000, true, 2, {}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        fakepwm_clear_writes();
        EXPECT_EQ(sfx_consumer_step(&consumer), s.wait_us);
        EXPECT_EQ(sfx_consumer_may_stop(consumer), s.may_stop);
        EXPECT_EQ(sfx_queue.read_index.load(), s.read_index);
        EXPECT_EQ(fakepwm_trace(), s.writes);
    }

    fakepwm_clear_writes();
    sfx_consumer_end(&consumer);
    EXPECT_EQ(fakepwm_trace(), off);
    EXPECT_FALSE(fakepwm_output().enabled);
}

// The wait of the longest tone a game could queue does not fit 32 bits of
// microseconds; the host is handed all of it.
TEST_F(SfxConsumerTest, TheLongestToneWaitsItsWholeLength) {
    sfx_push(440, UINT32_MAX);
    SfxConsumer consumer{};
    sfx_consumer_begin(&consumer);
    EXPECT_EQ(sfx_consumer_step(&consumer), uint64_t{UINT32_MAX} * 1000u);
}

} // namespace
