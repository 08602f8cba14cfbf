// Transport to the I2C chips of the goggles' video path through the system's
// remote I2C character device: one request record per transfer, one ioctl.
#pragma once

#include <cstdint>

constexpr const char *REMOTE_I2C_PATH = "/dev/remote_i2c";
constexpr unsigned long REMOTE_I2C_IOC_XFER = 0xC00C4110ul; // _IOWR('A', 0x10, 12 bytes)

constexpr uint32_t RI2C_OP_TARGET = 1;
constexpr uint32_t RI2C_OP_WRITE = 2;
constexpr uint32_t RI2C_OP_WRITE_READ = 3;

constexpr uint32_t LT8668_BUS = 1;
constexpr uint32_t LT8668_ADDR = 0x43;
constexpr uint8_t LT8668_REG_BANK = 0xFF;
constexpr uint8_t LT8668_BANK_MODE = 0xE0;

struct RemoteI2cRequest {
    uint32_t op;
    uint32_t length;
    uint8_t *payload;
};

int remote_i2c_open();
void remote_i2c_close(int fd);
int remote_i2c_target(int fd, uint32_t bus, uint32_t address);
int lt8668_select_bank(int fd);
int lt8668_read_reg(int fd, uint8_t reg, uint8_t *out);
