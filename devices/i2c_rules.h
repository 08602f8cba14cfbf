// The remote I2C transport's rules: /dev/remote_i2c of the goggles and the
// LT8668 video chip behind it (bus 1, address 0x43).
//
// One REMOTE_I2C_IOC_XFER ioctl carries one transfer: a record {op, length,
// payload address}; the payload starts with 32-bit words naming the bus, the
// 7-bit address and the byte counts, then the bytes to write and room for
// the bytes read:
//
//   op 1 target      bus, 0, address, 0                     length 16
//   op 2 write       bus, address, count, count bytes       length 12 + count
//   op 3 write-read  bus, address, wcount, rcount,
//                    wcount bytes, rcount bytes read        length 16 + wcount + rcount
//
// A length of 0 or above 4096 is EINVAL, a payload the device cannot read
// EFAULT, a payload whose counts do not add up to its length or an unknown op
// EINVAL, and a transfer to anything but the chip ENXIO (no acknowledge).
// Only a write-read's payload is written back to the caller.
//
// The chip: 8-bit registers in banks of 256, the bank chosen by register
// 0xFF. A write sets the register pointer from its first byte and stores the
// rest from there on; a read continues from the pointer. In bank 0xE0 the
// registers 0xB7, 0xAD and 0xAC tell the video mode, and each announcement of
// the chip (op 1) begins a new reading of them: the caller then loads the mode
// it wants the chip to show (lt8668_show_mode).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t RI2CR_MAX_PAYLOAD = 4096;

struct Lt8668 {
    uint8_t regs[256][256]; // [bank][register]
    uint8_t bank;
    uint8_t pointer;
};

// B7, AD, AC of bank 0xE0.
struct Lt8668Mode {
    uint8_t b7, ad, ac;
};
constexpr Lt8668Mode LT8668_NORMAL = {0x01, 0x00, 0x00};

// Power-up: every register 0, bank 0, pointer 0, then the mode shown.
void lt8668_reset(Lt8668 *chip, Lt8668Mode mode);
void lt8668_show_mode(Lt8668 *chip, Lt8668Mode mode);

// The record's own checks, before the payload is read: 0 or the errno.
int ri2cr_check_record(uint32_t length, const void *payload);

// One transfer on the device's copy of the payload (length bytes): 0 or the
// errno. *announced: a target announcement of the chip was taken, a new
// reading begins (the caller shows the mode of it).
int ri2cr_transfer(Lt8668 *chip, uint32_t op, uint8_t *payload, uint32_t length, bool *announced);
