// The stand-in clock's hooks are a list: every owner's hook runs at each
// advance, and no owner's call drops another's.
#include <gtest/gtest.h>

#include "sim/fake_adc.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/os/os.h"

namespace {

int calls[16];
// Each N gives a separate function with its own address, which is what the list compares.
template <int N> void hook(int64_t) { calls[N]++; }

class ClockHooks : public ::testing::Test {
  protected:
    void SetUp() override {
        standin_reset();
        for (int &c : calls) c = 0;
        // Must follow the reset, which turns the manual clock off.
        standin_clock_manual(true);
    }
    void TearDown() override { standin_reset(); }
};

TEST_F(ClockHooks, AStandInsChangeAtTheNextSleepKeepsTheTestsHook) {
    standin_clock_set_hook(hook<0>);
    fakeadc_set_sample(100);
    fakeadc_set_sample_after_sleep(227);
    os_sleep_us(9000);
    EXPECT_EQ(calls[0], 1) << "the test's hook was dropped";
    EXPECT_EQ(fakeadc_reg(FAKEADC_REG_SAMPLE), 227u);
    // And the other way round: the test setting its hook later keeps the
    // stand-in's.
    fakeadc_set_ctrl_after_sleep(0);
    standin_clock_set_hook(hook<1>);
    // A value other than 0 goes in first, so that the 0 read after the sleep shows the pending
    // change was applied.
    fakeadc_poke(FAKEADC_REG_CTRL, 6);
    os_sleep_us(10);
    EXPECT_EQ(fakeadc_reg(FAKEADC_REG_CTRL), 0u);
    EXPECT_EQ(calls[0], 1) << "the driver's slot holds one hook at a time";
    EXPECT_EQ(calls[1], 1);
}

TEST_F(ClockHooks, EachOwnerTakesOffOnlyItsOwn) {
    ASSERT_TRUE(standin_clock_add_hook(hook<0>));
    standin_clock_set_hook(hook<1>);
    standin_clock_set_hook(hook<2>);
    ASSERT_TRUE(standin_clock_add_hook(hook<2>)); // a second owner of the same hook
    os_sleep_us(1);
    EXPECT_EQ(calls[0], 1);
    EXPECT_EQ(calls[1], 0);
    EXPECT_EQ(calls[2], 1) << "called once, whatever its owners";
    // Drops the owner count of hook<2> from 2 to 1, so its slot stays filled.
    standin_clock_set_hook(nullptr);
    os_sleep_us(1);
    EXPECT_EQ(calls[2], 2) << "its other owner still has it";
    standin_clock_remove_hook(hook<2>);
    standin_clock_remove_hook(hook<3>); // never there
    os_sleep_us(1);
    EXPECT_EQ(calls[0], 3);
    EXPECT_EQ(calls[2], 2);
}

TEST_F(ClockHooks, TheSnapshotHookIsCountedOnceAnAdvance) {
    standin_clock_set_hook(fakeadc_on_clock_advance);
    fakeadc_set_sample_after_sleep(5);
    os_sleep_us(1);
    EXPECT_EQ(fakeadc().advances, 1);
    standin_clock_set_hook(nullptr); // the stand-in keeps its own use
    os_sleep_us(1);
    EXPECT_EQ(fakeadc().advances, 2);
}

// Adds hook<6> again at every advance. The second time only raises its owner count, so it still
// runs once in that advance.
void adds_another(int64_t) {
    calls[5]++;
    standin_clock_add_hook(hook<6>);
}

TEST_F(ClockHooks, AHookAddedByAHookRunsFromTheNextAdvance) {
    standin_clock_set_hook(adds_another);
    os_sleep_us(1);
    EXPECT_EQ(calls[5], 1);
    EXPECT_EQ(calls[6], 0);
    os_sleep_us(1);
    EXPECT_EQ(calls[6], 1);
}

TEST_F(ClockHooks, TheListIsFixedInSizeAndTheResetEmptiesIt) {
    ASSERT_TRUE(standin_clock_add_hook(hook<0>));
    ASSERT_TRUE(standin_clock_add_hook(hook<1>));
    ASSERT_TRUE(standin_clock_add_hook(hook<2>));
    ASSERT_TRUE(standin_clock_add_hook(hook<3>));
    ASSERT_TRUE(standin_clock_add_hook(hook<4>));
    ASSERT_TRUE(standin_clock_add_hook(hook<5>));
    ASSERT_TRUE(standin_clock_add_hook(hook<6>));
    ASSERT_TRUE(standin_clock_add_hook(hook<7>));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(standin_clock_add_hook(hook<8>));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "standin clock: more than 8 hooks at once\n");
    // Succeeds on a full list because a matching slot is found before a free one is needed.
    EXPECT_TRUE(standin_clock_add_hook(hook<0>)) << "one more owner of a hook there takes no slot";
    standin_reset();
    // Without the manual clock the sleep would run no hooks at all, and the zero counts would
    // prove nothing about the reset.
    standin_clock_manual(true);
    os_sleep_us(1);
    for (int n = 0; n < 9; ++n) EXPECT_EQ(calls[n], 0) << n;
}

} // namespace
