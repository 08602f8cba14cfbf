// Stand-in for /dev/remote_i2c and the LT8668 behind it (see fake_i2c.h).
#include "sim/fake_i2c.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "devices/i2c_rules.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/modegate/remote_i2c.h"

namespace {

// Plays a queue of chip readings to a program that talks to the device through transfer ioctls.
// i2c_ioctl checks a request, applies any injected failure, and otherwise runs it on chip through
// ri2cr_transfer; an announcement there moves the queue in dev on and loads the next reading into
// chip. Transfers are logged in dev, and the length of that log also numbers them for fail_nth.
FakeI2c dev;
Lt8668 chip;

// The reading the chip shows now: the queue's, the last one staying.
Lt8668Mode current_reading() {
    // The empty case must leave first, since std::clamp needs a lower bound no greater than the
    // upper. Index -1, before any announcement, shows the first reading. With readings A and B the
    // first announcement still shows A, the second shows B, and later ones stay at B.
    if (dev.readings.empty()) return Lt8668Mode{0x00, 0x00, 0x00};
    const size_t at = static_cast<size_t>(std::clamp(dev.reading_index, 0, static_cast<int>(dev.readings.size()) - 1));
    const FakeI2cReading &r = dev.readings[at];
    return Lt8668Mode{r.b7, r.ad, r.ac};
}


void i2c_reset() {
    dev.present = true;
    dev.open_errno_when_missing = ENOENT;
    dev.readings = {FakeI2cReading{0x01, 0x00, 0x00}}; // the goggles in their normal mode
    dev.reading_index = -1;
    dev.bank = 0x00;
    // Has to follow the readings and the index, because current_reading takes the chip's first
    // mode from them.
    lt8668_reset(&chip, current_reading());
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

// nth counts from 1 and matches whatever the operation; the three switches fail every transfer of
// their own kind.
bool injected_failure(uint32_t op, int nth) {
    if (std::find(dev.fail_nth.begin(), dev.fail_nth.end(), nth) != dev.fail_nth.end()) return true;
    return (op == RI2C_OP_TARGET && dev.fail_target) || (op == RI2C_OP_WRITE && dev.fail_write) ||
           (op == RI2C_OP_WRITE_READ && dev.fail_write_read);
}

bool i2c_owns(const char *path) { return strcmp(path, REMOTE_I2C_PATH) == 0; }

int i2c_open(const char *, int flags, unsigned) {
    // Counts refused opens too, unlike open_count.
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
    // Copies the record only; req.payload still points at the caller's buffer, where an answer is
    // written at the end.
    memcpy(&req, arg, sizeof req);
    FakeI2cTransfer entry;
    entry.op = req.op;
    entry.length = req.length;
    entry.time_ns = standin_clock_now_ns();
    entry.result = -1;
    // Checked before the payload is read. A refused record is logged with an empty payload and
    // still uses up a number for fail_nth.
    if (const int error = ri2cr_check_record(req.length, req.payload)) {
        dev.log.push_back(entry);
        errno = error;
        return -1;
    }
    entry.payload.assign(req.payload, req.payload + req.length);
    const int nth = static_cast<int>(dev.log.size()) + 1;
    // The chip never sees an injected failure, so its bank and the reading queue stay put. The
    // call returns fail_result, which need not be -1.
    if (injected_failure(req.op, nth)) {
        entry.result = dev.fail_result;
        dev.log.push_back(entry);
        errno = dev.fail_errno;
        return dev.fail_result;
    }
    // The device works on its own copy and hands the answer back, as a
    // driver copying from and to user memory would.
    std::vector<uint8_t> work = entry.payload;
    bool announced = false;
    const int error = ri2cr_transfer(&chip, req.op, work.data(), req.length, &announced);
    // A new reading begins with each announcement of the chip.
    if (announced) {
        // Stops at the last reading; with an empty queue the index stays -1.
        if (dev.reading_index + 1 < static_cast<int>(dev.readings.size())) dev.reading_index++;
        lt8668_show_mode(&chip, current_reading());
    }
    // A copy for tests to look at; the transfers work from chip.bank.
    dev.bank = chip.bank;
    entry.result = error == 0 ? 0 : -1;
    dev.log.push_back(entry);
    if (error != 0) {
        errno = error;
        return -1;
    }
    // Only a write-read hands bytes back. The log keeps the payload as sent, not the answer.
    if (req.op == RI2C_OP_WRITE_READ) memcpy(req.payload, work.data(), req.length);
    return 0;
}

// The chip, the queue and the log carry over to the next open.
int i2c_close(int) {
    dev.close_count++;
    dev.is_open = false;
    return 0;
}

struct I2cInit {
    I2cInit() { i2c_reset(); }
} i2c_init;

} // namespace

extern const StandinDevice fake_i2c_device = {
    "remote_i2c", i2c_owns, i2c_open, nullptr, nullptr, i2c_ioctl, nullptr,
    nullptr, nullptr, i2c_close, nullptr, nullptr, i2c_reset,
};

FakeI2c &fakei2c() { return dev; }

// Shows the first new reading at once and rewinds the queue, but keeps the log and the failure
// switches.
void fakei2c_set_readings(const std::vector<FakeI2cReading> &readings) {
    dev.readings = readings;
    dev.reading_index = -1;
    lt8668_show_mode(&chip, current_reading());
}

// Includes refused and failed transfers, counted since the log was last cleared.
int fakei2c_count(uint32_t op) {
    int n = 0;
    for (const FakeI2cTransfer &t : dev.log)
        if (t.op == op) n++;
    return n;
}
