// Stand-in for /dev/remote_i2c and the LT8668 behind it (see fake_i2c.h).
#include "sim/fake_i2c.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/modegate/remote_i2c.h"

namespace {

// Decodes I2C transfer requests and answers them from a small register model. i2c_ioctl checks the
// request, logs it, applies the failure switches and passes a copy of the payload to transfer,
// which works through chip_register for reads. A useful exchange goes in order: announce the
// target, which picks the reading, write the bank register, then write a register number and read
// values back. All of it shares the plain record dev, which has no lock, so callers must stay on
// one thread.
constexpr uint32_t kMaxPayload = 4096;
constexpr uint8_t kRegB7 = 0xB7;
constexpr uint8_t kRegAd = 0xAD;
constexpr uint8_t kRegAc = 0xAC;

FakeI2c dev;

void i2c_reset() {
    dev.present = true;
    dev.open_errno_when_missing = ENOENT;
    dev.readings = {FakeI2cReading{0x01, 0x00, 0x00}}; // the goggles in their normal mode
    // One before the first reading, so that the first announcement moves to index 0 instead of
    // skipping it.
    dev.reading_index = -1;
    dev.bank = 0x00;
    dev.fail_target = false;
    dev.fail_write = false;
    dev.fail_write_read = false;
    dev.fail_nth.clear();
    dev.fail_result = -1;
    dev.fail_errno = EIO;
    dev.log.clear();
    dev.open_tries = 0;
    dev.open_count = 0;
    dev.close_count = 0;
    dev.open_flags = 0;
    dev.is_open = false;
}

// Assembles a little-endian word byte by byte, so p needs no alignment: 43 00 00 00 gives 0x43.
// The caller must have checked that four bytes exist at the offset.
uint32_t word_at(const uint8_t *p, uint32_t offset) {
    return static_cast<uint32_t>(p[offset]) | static_cast<uint32_t>(p[offset + 1]) << 8 |
           static_cast<uint32_t>(p[offset + 2]) << 16 | static_cast<uint32_t>(p[offset + 3]) << 24;
}

bool is_lt8668(uint32_t bus, uint32_t address) { return bus == LT8668_BUS && address == LT8668_ADDR; }

uint8_t chip_register(uint8_t reg) {
    // The bank register answers in every bank, so it comes before the bank check.
    if (reg == LT8668_REG_BANK) return dev.bank;
    if (dev.bank != LT8668_BANK_MODE || dev.readings.empty()) return 0x00;
    // Before any announcement the index is -1 and is clamped to 0, the first reading. The empty
    // queue has to be ruled out above, or the upper bound would be below the lower one.
    const size_t at = static_cast<size_t>(std::clamp(dev.reading_index, 0, static_cast<int>(dev.readings.size()) - 1));
    const FakeI2cReading &r = dev.readings[at];
    switch (reg) {
    case kRegB7:
        return r.b7;
    case kRegAd:
        return r.ad;
    case kRegAc:
        return r.ac;
    default:
        return 0x00;
    }
}

// Carries out one well-formed transfer; returns 0 or the errno.
int transfer(uint32_t op, uint8_t *p, uint32_t length) {
    switch (op) {
    case RI2C_OP_TARGET: {
        // Four words, with the bus in the first and the address in the third. With two readings
        // queued, the index goes from -1 to 0, then 1, and stays at 1 on further announcements.
        if (length != 16) return EINVAL;
        // A new reading begins with each announcement of the chip.
        if (is_lt8668(word_at(p, 0), word_at(p, 8)) && dev.reading_index + 1 < static_cast<int>(dev.readings.size()))
            dev.reading_index++;
        return 0;
    }
    case RI2C_OP_WRITE: {
        if (length < 12) return EINVAL;
        // Held in 64 bits so that adding the 12 header bytes cannot wrap round and let a huge
        // count match a small length.
        const uint64_t count = word_at(p, 8);
        if (12 + count != length) return EINVAL;
        if (!is_lt8668(word_at(p, 0), word_at(p, 4))) return ENXIO;
        // A bank change needs both the register and its value, as in a 14-byte payload with count
        // 2. Writes to other registers succeed and change nothing.
        if (count >= 2 && p[12] == LT8668_REG_BANK) dev.bank = p[13];
        return 0;
    }
    case RI2C_OP_WRITE_READ: {
        if (length < 16) return EINVAL;
        const uint64_t write_count = word_at(p, 8);
        const uint64_t read_count = word_at(p, 12);
        // The answer's room is part of the payload: one register byte and a two-byte read make 16
        // + 1 + 2 = 19. Starting at 0xAC, that read returns AC and then AD.
        if (16 + write_count + read_count != length || write_count < 1) return EINVAL;
        if (!is_lt8668(word_at(p, 0), word_at(p, 4))) return ENXIO;
        // The first written byte is the register; the chip counts up from it.
        const uint8_t reg = p[16];
        for (uint64_t i = 0; i < read_count; ++i)
            p[16 + write_count + i] = chip_register(static_cast<uint8_t>(reg + i));
        return 0;
    }
    default:
        return EINVAL;
    }
}

// nth is the position in the log, so clearing dev.log starts the numbering for fail_nth again at
// 1.
bool injected_failure(uint32_t op, int nth) {
    if (std::find(dev.fail_nth.begin(), dev.fail_nth.end(), nth) != dev.fail_nth.end()) return true;
    return (op == RI2C_OP_TARGET && dev.fail_target) || (op == RI2C_OP_WRITE && dev.fail_write) ||
           (op == RI2C_OP_WRITE_READ && dev.fail_write_read);
}

bool i2c_owns(const char *path) { return strcmp(path, REMOTE_I2C_PATH) == 0; }

int i2c_open(const char *, int flags, unsigned) {
    // Counted before the device is looked for, so tries minus open_count gives the refused opens.
    dev.open_tries++;
    if (!dev.present) {
        errno = dev.open_errno_when_missing;
        return -1;
    }
    dev.open_count++;
    dev.open_flags = flags;
    dev.is_open = true;
    return 0;
}

int i2c_ioctl(int, unsigned long request, void *arg) {
    if (request != REMOTE_I2C_IOC_XFER) {
        errno = ENOTTY;
        return -1;
    }
    if (arg == nullptr) {
        errno = EFAULT;
        return -1;
    }
    RemoteI2cRequest req;
    memcpy(&req, arg, sizeof req);
    FakeI2cTransfer entry;
    entry.op = req.op;
    entry.length = req.length;
    entry.time_ns = standin_clock_now_ns();
    entry.result = -1;
    if (req.payload == nullptr || req.length > kMaxPayload) {
        // Logged without payload bytes, but it still takes up a number for fail_nth. A request
        // code other than REMOTE_I2C_IOC_XFER, or a null arg, is not logged at all.
        dev.log.push_back(entry);
        errno = req.payload == nullptr ? EFAULT : EINVAL;
        return -1;
    }
    entry.payload.assign(req.payload, req.payload + req.length);
    const int nth = static_cast<int>(dev.log.size()) + 1;
    // Decided before transfer runs, so an injected failure leaves the chip as it was: a failed
    // announcement does not use up a reading.
    if (injected_failure(req.op, nth)) {
        entry.result = dev.fail_result;
        dev.log.push_back(entry);
        errno = dev.fail_errno;
        return dev.fail_result;
    }
    // The device works on its own copy and hands the answer back, as a
    // driver copying from and to user memory would.
    std::vector<uint8_t> work = entry.payload;
    const int error = transfer(req.op, work.data(), req.length);
    entry.result = error == 0 ? 0 : -1;
    dev.log.push_back(entry);
    if (error != 0) {
        errno = error;
        return -1;
    }
    // Reached only on success; after a failure the caller's buffer keeps the bytes it handed in.
    memcpy(req.payload, work.data(), req.length);
    return 0;
}

int i2c_close(int) {
    dev.close_count++;
    dev.is_open = false;
    return 0;
}

// Gives dev its defaults at program start, before a test or the simulator calls any reset.
struct I2cInit {
    I2cInit() { i2c_reset(); }
} i2c_init;

} // namespace

extern const StandinDevice fake_i2c_device = {
    "remote_i2c", i2c_owns, i2c_open, nullptr, nullptr, i2c_ioctl, nullptr,
    nullptr, nullptr, i2c_close, nullptr, nullptr, i2c_reset,
};

FakeI2c &fakei2c() { return dev; }

void fakei2c_set_readings(const std::vector<FakeI2cReading> &readings) {
    dev.readings = readings;
    // The next announcement selects the first new reading. The selected bank and the log are left
    // alone.
    dev.reading_index = -1;
}

int fakei2c_count(uint32_t op) {
    int n = 0;
    // Failed and refused requests count as well, because they are logged with their op.
    for (const FakeI2cTransfer &t : dev.log)
        if (t.op == op) n++;
    return n;
}
