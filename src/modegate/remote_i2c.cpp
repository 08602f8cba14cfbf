// The remote I2C transport: each operation builds its payload in a local
// buffer (little-endian 32-bit words, then raw bytes), points one request
// record at it and issues a single REMOTE_I2C_IOC_XFER ioctl. No retries and
// no timeouts of our own at this level.
#include "src/modegate/remote_i2c.h"

#include <fcntl.h>

#include "src/os/os.h"

namespace {

// Payload layouts: little-endian 32-bit words, then raw bytes.
constexpr uint32_t RI2C_TARGET_LENGTH = 16;     // bus, 0, address, 0
constexpr uint32_t RI2C_BANK_WRITE_LENGTH = 14; // bus, address, 2, then register 0xFF and 0xE0
constexpr uint32_t RI2C_REG_READ_LENGTH = 18;   // bus, address, 1, 1, then register, then the answer
constexpr uint32_t RI2C_REG_READ_ANSWER = 17;   // payload offset of the byte read

// Byte by byte, so the layout is the device's on any host.
void put_word(uint8_t *payload, uint32_t offset, uint32_t value) {
    payload[offset + 0] = static_cast<uint8_t>(value);
    payload[offset + 1] = static_cast<uint8_t>(value >> 8);
    payload[offset + 2] = static_cast<uint8_t>(value >> 16);
    payload[offset + 3] = static_cast<uint8_t>(value >> 24);
}

int xfer(int fd, uint32_t op, uint8_t *payload, uint32_t length) {
    RemoteI2cRequest request{};
    request.op = op;
    request.length = length;
    request.payload = payload;
    return os_ioctl(fd, REMOTE_I2C_IOC_XFER, &request);
}

} // namespace

int remote_i2c_open() { return os_open(REMOTE_I2C_PATH, O_RDWR | O_NONBLOCK); }

void remote_i2c_close(int fd) {
    if (fd >= 0) os_close(fd);
}

int remote_i2c_target(int fd, uint32_t bus, uint32_t address) {
    uint8_t payload[RI2C_TARGET_LENGTH] = {};
    put_word(payload, 0, bus);
    put_word(payload, 4, 0);
    put_word(payload, 8, address);
    put_word(payload, 12, 0);
    return xfer(fd, RI2C_OP_TARGET, payload, sizeof payload);
}

int lt8668_select_bank(int fd) {
    uint8_t payload[RI2C_BANK_WRITE_LENGTH] = {};
    put_word(payload, 0, LT8668_BUS);
    put_word(payload, 4, LT8668_ADDR);
    put_word(payload, 8, 2);
    payload[12] = LT8668_REG_BANK;
    payload[13] = LT8668_BANK_MODE;
    return xfer(fd, RI2C_OP_WRITE, payload, sizeof payload) == 0 ? 0 : -1;
}

int lt8668_read_reg(int fd, uint8_t reg, uint8_t *out) {
    uint8_t payload[RI2C_REG_READ_LENGTH] = {};
    put_word(payload, 0, LT8668_BUS);
    put_word(payload, 4, LT8668_ADDR);
    put_word(payload, 8, 1);
    put_word(payload, 12, 1);
    payload[16] = reg;
    const int result = xfer(fd, RI2C_OP_WRITE_READ, payload, sizeof payload);
    if (result == 0) *out = payload[RI2C_REG_READ_ANSWER];
    return result;
}
