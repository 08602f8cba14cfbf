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

// The ioctl argument. On the goggles (32-bit ARM) it is the 12 bytes that the
// request number encodes. A 64-bit build keeps its native record (16 bytes,
// an 8-byte pointer): it only ever meets the stand-in device, never the
// goggles' driver.
struct RemoteI2cRequest {
    uint32_t op;      // RI2C_OP_*
    uint32_t length;  // payload size in bytes
    uint8_t *payload; // the device reads it and, for reads, writes the answer into it
};
static_assert(sizeof(void *) != 4 || sizeof(RemoteI2cRequest) == 12, "the goggles' driver takes a 12-byte record");
static_assert(((REMOTE_I2C_IOC_XFER >> 16) & 0x3FFFu) == 12, "the request number encodes the 32-bit record size");

// O_RDWR | O_NONBLOCK; descriptor or negative.
int remote_i2c_open();
// Closes only a descriptor >= 0.
void remote_i2c_close(int fd);
// Announces the target chip; the ioctl's result (0 success).
int remote_i2c_target(int fd, uint32_t bus, uint32_t address);
// Sets register 0xFF of the LT8668 to 0xE0; 0 or -1.
int lt8668_select_bank(int fd);
// Reads one LT8668 register; the ioctl's result. *out is written only on success.
int lt8668_read_reg(int fd, uint8_t reg, uint8_t *out);
