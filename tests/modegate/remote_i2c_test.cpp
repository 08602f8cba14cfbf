// The remote I2C transport: the request records and payload bytes each
// operation hands to the device, and what it takes back.
#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>

#include <vector>

#include "sim/fake_i2c.h"
#include "sim/standin.h"
#include "src/modegate/remote_i2c.h"

namespace {

using Bytes = std::vector<uint8_t>;

class RemoteI2cTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin_reset();
        fd = remote_i2c_open();
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        remote_i2c_close(fd);
        standin_reset();
    }
    // Needs at least one logged transfer, since back() on an empty log is undefined.
    const FakeI2cTransfer &last() { return fakei2c().log.back(); }
    int fd = -1;
};

TEST_F(RemoteI2cTest, OpensReadWriteNonBlocking) {
    // O_RDWR is a value within O_ACCMODE, not a single flag, so the whole mode is masked out and
    // compared.
    EXPECT_EQ(fakei2c().open_flags & (O_ACCMODE | O_NONBLOCK), O_RDWR | O_NONBLOCK);
}

TEST(RemoteI2cOpen, MissingDeviceAndNegativeDescriptors) {
    standin_reset();
    fakei2c().present = false;
    EXPECT_LT(remote_i2c_open(), 0);
    remote_i2c_close(-1);
    remote_i2c_close(-9);
    EXPECT_EQ(fakei2c().close_count, 0);
    standin_reset();
}

TEST_F(RemoteI2cTest, TargetSendsFourWords) {
    EXPECT_EQ(remote_i2c_target(fd, 1, 0x43), 0);
    ASSERT_EQ(fakei2c().log.size(), 1u);
    EXPECT_EQ(last().op, RI2C_OP_TARGET);
    EXPECT_EQ(last().length, 16u);
    EXPECT_EQ(last().payload, (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0x43, 0, 0, 0, 0, 0, 0, 0}));

    // Words are little-endian whatever their size (no chip answers there:
    // ENXIO, as the driver says).
    EXPECT_EQ(remote_i2c_target(fd, 0x04030201u, 0x0A0B0C0Du), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(last().payload, (Bytes{1, 2, 3, 4, 0, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0, 0, 0, 0}));
}

TEST_F(RemoteI2cTest, BankSelectWritesE0ToRegisterFF) {
    EXPECT_EQ(lt8668_select_bank(fd), 0);
    ASSERT_EQ(fakei2c().log.size(), 1u);
    EXPECT_EQ(last().op, RI2C_OP_WRITE);
    EXPECT_EQ(last().length, 14u);
    // Three words, then the data: the third word, 2, counts the bytes that follow, giving 12 + 2 =
    // 14.
    EXPECT_EQ(last().payload, (Bytes{1, 0, 0, 0, 0x43, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xE0}));
    EXPECT_EQ(fakei2c().bank, 0xE0);
}

TEST_F(RemoteI2cTest, RegisterReadTakesTheAnswerFromOffset17) {
    fakei2c_set_readings({{0x5A, 0x00, 0x00}});
    ASSERT_EQ(remote_i2c_target(fd, 1, 0x43), 0);
    ASSERT_EQ(lt8668_select_bank(fd), 0);
    uint8_t value = 0;
    EXPECT_EQ(lt8668_read_reg(fd, 0xB7, &value), 0);
    EXPECT_EQ(value, 0x5A);
    EXPECT_EQ(last().op, RI2C_OP_WRITE_READ);
    EXPECT_EQ(last().length, 18u);
    // Four words take 16 bytes, the register sits at offset 16, and offset 17 goes out as 0.
    EXPECT_EQ(last().payload, (Bytes{1, 0, 0, 0, 0x43, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0xB7, 0}));
}

// Any result but 0 is a failure: the output byte keeps its value, the result
// is handed back (the bank write folds it into -1).
TEST_F(RemoteI2cTest, FailuresAreReportedAndLeaveTheOutputAlone) {
    // The positive 3 catches a check that looks only for negative results.
    for (const int fail_result : {-1, 3}) {
        SCOPED_TRACE(fail_result);
        fakei2c().fail_result = fail_result;
        fakei2c().fail_target = fakei2c().fail_write = fakei2c().fail_write_read = true;
        uint8_t value = 0x77;
        EXPECT_EQ(lt8668_read_reg(fd, 0xAD, &value), fail_result);
        EXPECT_EQ(value, 0x77);
        EXPECT_EQ(remote_i2c_target(fd, 1, 0x43), fail_result);
        EXPECT_EQ(lt8668_select_bank(fd), -1);
    }
}

} // namespace
