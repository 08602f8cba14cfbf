// Goggle keys against the stand-in ADC register page: opening /dev/mem, the
// converter set-up, the settling read, the read-back check and the key windows.
#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/fake_adc.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/input/keys.h"
#include "src/input/keys_internal.h"

namespace {

std::vector<uint32_t> page_copy() {
    const volatile uint32_t *p = fakeadc_page();
    return std::vector<uint32_t>(p, p + FAKEADC_PAGE_BYTES / 4);
}

// Keeps running with the manual clock so the 9 ms settling wait is measured
// exactly and costs nothing.
class Keys : public ::testing::Test {
protected:
    void SetUp() override {
        standin_reset();
        standin_clock_manual(true);
    }
    void TearDown() override { standin_reset(); }

    void open_keys() { ASSERT_EQ(keys_open(), 0); }

    // One keys_read; returns the result and the time it slept, in microseconds.
    std::pair<int, int64_t> read_timed() {
        const int64_t before = standin_clock_now_ns();
        const int k = keys_read();
        return {k, (standin_clock_now_ns() - before) / 1000};
    }
};

// Must run before any mapping in this process: the module cannot be closed
// again once opened. (ctest runs each case in a process of its own.)
TEST_F(Keys, WithoutAMappingReadsNoKeyAndTouchesNothing) {
    if (fakeadc().ever_mapped != 0) GTEST_SKIP() << "keys were already opened in this process";

    fakeadc_set_present(false);
    EXPECT_EQ(keys_open(), -1);
    EXPECT_EQ(fakeadc().open_count, 0);

    fakeadc_set_present(true);
    fakeadc_fail_map(ENOMEM);
    EXPECT_EQ(keys_open(), -1);
    EXPECT_EQ(fakeadc().open_count, 1);
    EXPECT_EQ(fakeadc().close_count, 1) << "the descriptor is closed when the mapping fails";

    fakeadc_fill(0xA5A5A5A5u);
    fakeadc_set_sample(227); // a PLAY level: would sleep if it were sampled
    const std::vector<uint32_t> before = page_copy();
    const auto [k, slept_us] = read_timed();
    EXPECT_EQ(k, KEY_NONE);
    EXPECT_EQ(slept_us, 0);
    EXPECT_EQ(page_copy(), before);
}

TEST_F(Keys, OpenMapsTheAdcPageReadWriteSharedAndClosesTheDescriptor) {
    open_keys();
    const FakeAdc &adc = fakeadc();
    EXPECT_EQ(adc.open_flags, O_RDWR | O_SYNC);
    EXPECT_EQ(adc.open_flags, 0x101002) << "the open flags of the goggles' platform";
    EXPECT_EQ(adc.map_offset, static_cast<int64_t>(0x60632000));
    EXPECT_EQ(adc.map_len, 4096u);
    EXPECT_EQ(adc.map_prot, PROT_READ | PROT_WRITE);
    EXPECT_EQ(adc.map_flags, MAP_SHARED);
    EXPECT_EQ(adc.map_count, 1);
    EXPECT_EQ(adc.close_count, adc.open_count);
}

TEST_F(Keys, OpenFailuresLeaveNothingOpen) {
    fakeadc_set_present(false);
    EXPECT_EQ(keys_open(), -1);
    EXPECT_EQ(fakeadc().open_count, 0);

    fakeadc_set_present(true);
    fakeadc_fail_map(EPERM);
    EXPECT_EQ(keys_open(), -1);
    EXPECT_EQ(fakeadc().open_count, 1);
    EXPECT_EQ(fakeadc().close_count, 1);
    EXPECT_EQ(fakeadc().map_count, 0);
}

struct CountCase {
    uint32_t counts;
    uint32_t mv;      // what the counts convert to
    int key;
};

// Millivolt edges through real counts. One count is 1.76 mV, so 200, 299, 500,
// 1700 and 1899 mV cannot be produced: the counts on both sides of them are
// here instead, and the exact values are in the next test.
const CountCase kCountCases[] = {
    {0, 0, KEY_NONE},        {113, 199, KEY_NONE},     {114, 201, KEY_NONE}, {115, 202, KEY_NONE},
    {142, 250, KEY_NONE},    {169, 298, KEY_NONE},     {170, 300, KEY_PLAY}, {227, 400, KEY_PLAY},
    {283, 499, KEY_PLAY},    {284, 501, KEY_BACK},     {396, 698, KEY_BACK}, {397, 700, 0},
    {963, 1699, 1},          {964, 1701, 5},           {1020, 1800, 5},      {1076, 1898, 5},
    {1077, 1900, KEY_NONE},  {1078, 1902, KEY_NONE},   {1023, 1805, 5},      {4095, 7226, KEY_NONE},
};

TEST_F(Keys, CountsClassifyIntoTheKeyWindows) {
    open_keys();
    for (const CountCase &c : kCountCases) {
        SCOPED_TRACE(testing::Message() << c.counts << " counts");
        EXPECT_EQ(keys_counts_to_mv(c.counts), c.mv);
        fakeadc_set_sample(c.counts);
        const auto [k, slept_us] = read_timed();
        EXPECT_EQ(k, c.key);
        EXPECT_EQ(slept_us, c.counts >= 115 ? 9000 : 0) << "only 115 counts and more wait for the line to settle";
    }
}

TEST_F(Keys, MillivoltWindowEdges) {
    const struct {
        uint32_t mv;
        int key;
    } cases[] = {
        {199, KEY_NONE}, {200, KEY_NONE}, {250, KEY_NONE}, {299, KEY_NONE}, {300, KEY_PLAY}, {499, KEY_PLAY},
        {500, KEY_BACK}, {699, KEY_BACK}, {700, 0},        {899, 0},        {900, KEY_LEFT}, {1099, KEY_LEFT},
        {1100, KEY_RIGHT}, {1299, KEY_RIGHT}, {1300, 4},   {1499, 4},       {1500, 1},       {1699, 1},
        {1700, 5},       {1899, 5},       {1900, KEY_NONE}, {1901, KEY_NONE}, {UINT32_MAX, KEY_NONE},
    };
    for (const auto &c : cases) EXPECT_EQ(keys_classify_mv(c.mv), c.key) << c.mv << " mV";
}

TEST_F(Keys, EveryKeyAtItsNominalLevel) {
    open_keys();
    const struct {
        unsigned mv;
        int key;
    } levels[] = {{800, 0}, {1600, 1}, {1000, KEY_LEFT}, {1200, KEY_RIGHT},
                  {1400, 4}, {1800, 5}, {400, KEY_PLAY}, {600, KEY_BACK}};
    for (const auto &l : levels) {
        fakeadc_set_millivolts(l.mv);
        EXPECT_EQ(keys_read(), l.key) << l.mv << " mV";
    }
}

TEST_F(Keys, AGlitchedWordFarAboveFullScaleIsNoKey) {
    open_keys();
    // 2386263 * 1800 wraps a 32-bit product to 306104, which would read as
    // 300 mV: PLAY out of a garbage word.
    for (uint32_t counts : {2386263u, 0x80000000u, UINT32_MAX}) {
        fakeadc_set_sample(counts);
        EXPECT_EQ(keys_read(), KEY_NONE) << counts;
    }
}

TEST_F(Keys, OnlyTheReadingAfterTheSettlingWaitCounts) {
    open_keys();
    const struct {
        uint32_t first, second;
        int key;
    } cases[] = {
        {227, 1020, 5},       // PLAY level at first, settles to key 5
        {1020, 0, KEY_NONE},  // released while settling
        {115, 227, KEY_PLAY}, // barely above the threshold, then a real key
    };
    for (const auto &c : cases) {
        fakeadc_set_sample(c.first);
        fakeadc_set_sample_after_sleep(c.second);
        EXPECT_EQ(keys_read(), c.key) << c.first << " then " << c.second;
    }

    // Below the threshold there is no second reading at all.
    fakeadc_set_sample(114);
    fakeadc_set_sample_after_sleep(227);
    const int advances = fakeadc().advances;
    const auto [k, slept_us] = read_timed();
    EXPECT_EQ(k, KEY_NONE);
    EXPECT_EQ(slept_us, 0);
    EXPECT_EQ(fakeadc().advances, advances);
}

TEST_F(Keys, ControlRegisterChangedDuringTheSampleFailsTheRead) {
    open_keys();
    const struct {
        uint32_t ctrl;
        int key;
    } cases[] = {{0, -1}, {7, -1}, {0x0605, -1}, {0x1206, KEY_PLAY}, {6, KEY_PLAY}};
    for (const auto &c : cases) {
        fakeadc_set_sample(227);
        fakeadc_set_ctrl_after_sleep(c.ctrl);
        EXPECT_EQ(keys_read(), c.key) << "control register 0x" << std::hex << c.ctrl;
    }
    // The next read programs the converter again and succeeds.
    EXPECT_EQ(keys_read(), KEY_PLAY);
}

TEST_F(Keys, ConverterSetUpIsWrittenBeforeTheSample) {
    open_keys();
    fakeadc_fill(0xDEADBEEFu);
    fakeadc_set_sample(397);
    const std::vector<uint32_t> before = page_copy();
    standin_clock_set_hook(fakeadc_on_clock_advance); // snapshot at the settling wait

    EXPECT_EQ(keys_read(), 0);

    // All set-up writes are in place when the converter is left to settle.
    ASSERT_EQ(fakeadc().advances, 1);
    const FakeAdcRegs &r = fakeadc().at_advance;
    EXPECT_EQ(r.ctrl, 6u);
    EXPECT_EQ(r.channel, 6u);
    EXPECT_EQ(r.clock, 140u);
    EXPECT_EQ(r.mode, 6u) << "a mode register whose low byte is not 6 is rewritten";
    EXPECT_EQ(r.sample, 397u);

    // Nothing else on the page was written.
    std::vector<uint32_t> after = page_copy();
    for (unsigned off : {FAKEADC_REG_CTRL, FAKEADC_REG_MODE, FAKEADC_REG_CLOCK, FAKEADC_REG_CHANNEL}) {
        EXPECT_NE(after[off / 4], before[off / 4]) << std::hex << off;
        after[off / 4] = before[off / 4];
    }
    EXPECT_EQ(after, before);
}

TEST_F(Keys, ModeRegisterIsLeftAloneWhenItsLowByteIsSix) {
    open_keys();
    for (uint32_t mode : {0x12345606u, 6u}) {
        fakeadc_poke(FAKEADC_REG_MODE, mode);
        fakeadc_set_sample(50);
        EXPECT_EQ(keys_read(), KEY_NONE);
        EXPECT_EQ(fakeadc_reg(FAKEADC_REG_MODE), mode);
    }
    fakeadc_poke(FAKEADC_REG_MODE, 0x00000605u);
    keys_read();
    EXPECT_EQ(fakeadc_reg(FAKEADC_REG_MODE), 6u) << "rewritten as a whole word";
}

TEST_F(Keys, ASampleSetFromAnotherThreadIsSeen) {
    open_keys();
    // The simulator's window thread sets the level while the game polls.
    std::thread([] { fakeadc_set_millivolts(1200); }).join();
    EXPECT_EQ(keys_read(), KEY_RIGHT);
}

} // namespace
