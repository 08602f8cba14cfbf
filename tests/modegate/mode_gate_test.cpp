// The video-mode gate: the decision rule, the retries 600 ms apart while the
// mode is unknown, and the lines it writes. The manual clock makes the waits
// instant and exact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/fake_i2c.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/modegate/mode_gate.h"
#include "src/modegate/mode_gate_internal.h"
#include "src/modegate/remote_i2c.h"

namespace {

constexpr int64_t MS = 1000000;

// Builds the exact line expected for one reading. Each byte is padded to two hex digits, so (1, 0,
// 0) ends in "B7=0x01 AD=0x00 AC=0x00"; the finished line is 37 characters and fits the buffer.
std::string reg_line(uint8_t b7, uint8_t ad, uint8_t ac) {
    char text[64];
    snprintf(text, sizeof text, "mode: LT8668 B7=0x%02x AD=0x%02x AC=0x%02x\n", b7, ad, ac);
    return text;
}

// The mode found comes first, the required one second: refusal(3, 1) is AV found where NORMAL was
// wanted. Callers pass plain numbers, which pins the printed digits as well as the decision.
std::string refusal(int goggles, int required) {
    return "ODMOWA: tryb gogli=" + std::to_string(goggles) + ", apka wymaga=" + std::to_string(required) +
           " (0=? 1=NORMAL 2=HDMI 3=AV)\n";
}

class ModeGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin_reset();
        standin_clock_manual(true);
    }
    void TearDown() override { standin_reset(); }

    // Runs the gate, returning its result; captures its lines.
    int gate(int required) {
        testing::internal::CaptureStderr();
        // Taken right before the call, so reading_times() and the elapsed-time checks count from
        // the gate's start. Each call overwrites t0 and err, so they describe the latest run only.
        t0 = standin_clock_now_ns();
        const int result = mode_gate(required);
        err = testing::internal::GetCapturedStderr();
        return result;
    }
    // Times of the readings (their target announcements), relative to the call.
    std::vector<int64_t> reading_times() {
        // Relies on a reading announcing its target exactly once, which makes the number of
        // entries the number of readings. The whole log is scanned, whichever call wrote an entry.
        std::vector<int64_t> t;
        for (const FakeI2cTransfer &x : fakei2c().log)
            if (x.op == RI2C_OP_TARGET) t.push_back(x.time_ns - t0);
        return t;
    }

    int64_t t0 = 0;
    std::string err;
};

TEST(ModeDecode, RuleTable) {
    struct Case {
        uint8_t b7, ad, ac;
        VideoMode mode;
    };
    // B7 decides first: 1 is NORMAL whatever AD and AC hold, and values other than 1 and 2 are
    // unknown. With B7 at 2, only AD=2 together with AC=1 gives AV; other pairs give HDMI.
    const Case cases[] = {
        {2, 2, 1, MODE_AV},       {2, 2, 0, MODE_HDMI},     {2, 0, 1, MODE_HDMI},    {2, 0xFF, 0xFF, MODE_HDMI},
        {1, 2, 1, MODE_NORMAL},   {1, 0, 0, MODE_NORMAL},   {0, 2, 1, MODE_UNKNOWN}, {3, 2, 1, MODE_UNKNOWN},
        {0xFF, 0, 0, MODE_UNKNOWN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mode_decode(c.b7, c.ad, c.ac), c.mode) << int(c.b7) << "," << int(c.ad) << "," << int(c.ac);
}

TEST_F(ModeGateTest, NoDeviceRefusesAtOnceWithOneLine) {
    fakei2c().present = false;
    EXPECT_EQ(gate(MODE_NORMAL), 0);
    EXPECT_EQ(err, "mode_gate: brak transportu i2c \xe2\x80\x94 ODMOWA\n");
    EXPECT_TRUE(fakei2c().log.empty());
    // No time has passed, so a missing device is not retried like an unknown mode.
    EXPECT_EQ(standin_clock_now_ns(), t0);
}

struct GateCase {
    const char *name;
    // May be shorter than the number of attempts: the last entry is repeated, as in
    // UnknownThreeTimes, where one entry yields three equal lines.
    std::vector<FakeI2cReading> readings;
    int required;
    int result;
    std::vector<std::string> lines; // register lines, then the refusal if any
};

class ModeGateCases : public ModeGateTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(ModeGateCases, ReadsRetriesAndDecides) {
    const GateCase &c = GetParam();
    fakei2c_set_readings(c.readings);
    EXPECT_EQ(gate(c.required), c.result);
    std::string expected;
    size_t readings = 0;
    for (const std::string &l : c.lines) {
        expected += l;
        // Only register lines stand for a reading; the refusal line adds text but no reading.
        if (l.rfind("mode: ", 0) == 0) readings++;
    }
    EXPECT_EQ(err, expected);
    std::vector<int64_t> times;
    // Three readings are expected at 0, 600 and 1200 ms.
    for (size_t i = 0; i < readings; ++i) times.push_back(static_cast<int64_t>(i) * 600 * MS);
    EXPECT_EQ(reading_times(), times) << "readings 600 ms apart";
    // There is no wait after the last reading, so three take 1200 ms in total. A case needs at
    // least one register line, or the unsigned subtraction would wrap.
    EXPECT_EQ(standin_clock_now_ns() - t0, static_cast<int64_t>(readings - 1) * 600 * MS);
    // One open serves all the retries, and it is closed again after a refusal as well as after a
    // pass.
    EXPECT_EQ(fakei2c().open_count, 1);
    EXPECT_EQ(fakei2c().close_count, 1);
}

// The last argument names each case after its name field; GoogleTest needs these names unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Gate, ModeGateCases,
    ::testing::Values(
        GateCase{"NormalAtOnce", {{0x01, 0x00, 0x00}}, MODE_NORMAL, 1, {reg_line(1, 0, 0)}},
        GateCase{"NormalWhateverAdAc", {{0x01, 0x02, 0x01}}, MODE_NORMAL, 1, {reg_line(1, 2, 1)}},
        GateCase{"AvRefused", {{0x02, 0x02, 0x01}}, MODE_NORMAL, 0, {reg_line(2, 2, 1), refusal(3, 1)}},
        GateCase{"HdmiNotAv", {{0x02, 0x02, 0x00}}, MODE_NORMAL, 0, {reg_line(2, 2, 0), refusal(2, 1)}},
        GateCase{"HdmiWhenHdmiRequired", {{0x02, 0x00, 0x00}}, MODE_HDMI, 1, {reg_line(2, 0, 0)}},
        GateCase{"UnknownThreeTimes",
                 {{0x00, 0x00, 0x00}},
                 MODE_NORMAL,
                 0,
                 {reg_line(0, 0, 0), reg_line(0, 0, 0), reg_line(0, 0, 0), refusal(0, 1)}},
        GateCase{"UnknownThenNormal", {{0x00, 0x00, 0x00}, {0x01, 0x00, 0x00}}, MODE_NORMAL, 1,
                 {reg_line(0, 0, 0), reg_line(1, 0, 0)}},
        GateCase{"B7ThreeIsUnknownThenNormal", {{0x03, 0x02, 0x01}, {0x01, 0x00, 0x00}}, MODE_NORMAL, 1,
                 {reg_line(3, 2, 1), reg_line(1, 0, 0)}},
        GateCase{"UnknownTwiceThenAvRefused",
                 {{0xFF, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x02, 0x02, 0x01}},
                 MODE_NORMAL,
                 0,
                 {reg_line(0xFF, 0, 0), reg_line(0, 0, 0), reg_line(2, 2, 1), refusal(3, 1)}},
        // A known mode, even a wrong one, ends the readings at once.
        GateCase{"WrongModeIsNotRetried", {{0x02, 0x00, 0x00}, {0x01, 0x00, 0x00}}, MODE_NORMAL, 0,
                 {reg_line(2, 0, 0), refusal(2, 1)}}),
    [](const ::testing::TestParamInfo<GateCase> &p) { return std::string(p.param.name); });

// One reading: target, bank write, then B7, AD, AC in that order.
TEST_F(ModeGateTest, OneReadingIsTargetBankAndThreeRegisterReads) {
    ASSERT_EQ(gate(MODE_NORMAL), 1);
    const std::vector<FakeI2cTransfer> &log = fakei2c().log;
    // Must stop the test on a mismatch, because the checks below index entries 0 to 4.
    ASSERT_EQ(log.size(), 5u);
    const uint32_t ops[] = {RI2C_OP_TARGET, RI2C_OP_WRITE, RI2C_OP_WRITE_READ, RI2C_OP_WRITE_READ, RI2C_OP_WRITE_READ};
    const uint32_t lengths[] = {16, 14, 18, 18, 18};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(log[i].op, ops[i]) << i;
        EXPECT_EQ(log[i].length, lengths[i]) << i;
    }
    // The bank write's last two bytes are the register, 0xFF, and the value put into it, 0xE0.
    EXPECT_EQ(log[1].payload[12], 0xFF);
    EXPECT_EQ(log[1].payload[13], 0xE0);
    // In a register read the register number is at byte 16 and the answer comes back in byte 17,
    // the last of the 18.
    EXPECT_EQ(log[2].payload[16], 0xB7);
    EXPECT_EQ(log[3].payload[16], 0xAD);
    EXPECT_EQ(log[4].payload[16], 0xAC);
    for (size_t i = 2; i < 5; ++i) EXPECT_EQ(log[i].payload[17], 0) << "answer byte handed in as 0";
}

// Transfer failures are silent: failed reads print 00 and make the mode
// unknown; failed target or bank writes are not looked at.
TEST_F(ModeGateTest, TransferFailures) {
    struct Case {
        const char *name;
        void (*arrange)();
        int result;
        std::string err;
    };
    // Transfers count from 1: target, bank, B7, AD, AC. Losing transfer 3 turns B7 into 0, an
    // unknown mode, so a second reading follows and passes. Losing 4 and 5 leaves B7 at 1, so the
    // first reading already decides.
    const Case cases[] = {
        {"every read fails", [] { fakei2c().fail_write_read = true; }, 0,
         reg_line(0, 0, 0) + reg_line(0, 0, 0) + reg_line(0, 0, 0) + refusal(0, 1)},
        {"target fails", [] { fakei2c().fail_target = true; }, 1, reg_line(1, 2, 1)},
        // Transfers 3..5 are the first reading's register reads.
        {"first B7 read fails", [] { fakei2c().fail_nth = {3}; }, 1, reg_line(0, 2, 1) + reg_line(1, 2, 1)},
        {"first AD and AC reads fail", [] { fakei2c().fail_nth = {4, 5}; }, 1, reg_line(1, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin_reset();
        standin_clock_manual(true);
        fakei2c_set_readings({{0x01, 0x02, 0x01}});
        c.arrange();
        EXPECT_EQ(gate(MODE_NORMAL), c.result);
        EXPECT_EQ(err, c.err);
        EXPECT_FALSE(fakei2c().is_open);
    }
}

} // namespace
