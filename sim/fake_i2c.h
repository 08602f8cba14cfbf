// Stand-in for the goggles' remote I2C device /dev/remote_i2c with the LT8668
// video chip behind it (bus 1, address 0x43).
//
// Each REMOTE_I2C_IOC_XFER request is decoded from its RemoteI2cRequest and
// payload and carried out with the transport's and the chip's own rules
// (devices/i2c_rules.h): banks of registers, register 0xFF selecting the bank,
// the mode registers 0xB7, 0xAD and 0xAC in bank 0xE0. What they tell comes
// from a queue of readings: every target announcement (op 1) moves on to the
// next queued reading, and the last one stays for any further readings.
// Requests to another bus or address fail with ENXIO (no acknowledge);
// malformed requests fail with EINVAL.
//
// The gate runs on the main thread before any other thread exists, so the
// record is plain data like the framebuffer stand-in's.
#pragma once

#include <cstdint>
#include <vector>

struct FakeI2cReading {
    uint8_t b7;
    uint8_t ad;
    uint8_t ac;
};

// One request as the device received it: the payload is the bytes handed in,
// before the device wrote any answer into them.
struct FakeI2cTransfer {
    uint32_t op;
    uint32_t length;
    std::vector<uint8_t> payload;
    int result;
    int64_t time_ns; // stand-in clock when the request came in
};

struct FakeI2c {
    bool present;                         // false: the device is missing (ENOENT)
    int open_errno_when_missing;          // errno of a failed open, ENOENT by default
    std::vector<FakeI2cReading> readings; // queue of readings; default one NORMAL reading
    int reading_index;                    // reading now answered; -1 before the first target
    uint8_t bank;                         // value of register 0xFF after the last transfer
    // Failure switches: every transfer of that kind fails; fail_nth[k] makes
    // the k-th transfer (1-based, counting all kinds) fail.
    bool fail_target;
    bool fail_write;
    bool fail_write_read;
    std::vector<int> fail_nth;
    int fail_result;                      // what a failed ioctl returns (-1 by default, errno EIO)
    int fail_errno;
    std::vector<FakeI2cTransfer> log;     // every request, in order
    int open_tries;                       // opens asked for, also those refused
    int open_count;
    int close_count;
    int open_flags;                       // flags of the last open
    bool is_open;
};

FakeI2c &fakei2c();
// Replaces the queue with these readings (each one B7, AD, AC).
void fakei2c_set_readings(const std::vector<FakeI2cReading> &readings);
// Number of logged requests of this op.
int fakei2c_count(uint32_t op);
