// The remote I2C transport and the LT8668's registers (see i2c_rules.h).
#include "devices/i2c_rules.h"

#include <cerrno>
#include <cstring>

#include "src/modegate/remote_i2c.h"

namespace {

// Assembles the word from bytes, low byte first, so p needs no alignment. The index counts words,
// not bytes, and the caller checks the length first.
uint32_t word_at(const uint8_t *p, uint32_t index) {
    const uint8_t *w = p + 4 * index;
    return static_cast<uint32_t>(w[0]) | static_cast<uint32_t>(w[1]) << 8 | static_cast<uint32_t>(w[2]) << 16 |
           static_cast<uint32_t>(w[3]) << 24;
}

bool is_chip(uint32_t bus, uint32_t address) { return bus == LT8668_BUS && address == LT8668_ADDR; }

// The pointer is 8 bits and wraps: the bytes FF E0 select bank 0xE0 and leave the pointer at 0, so
// a third byte would land in register 0 of that bank. An empty write leaves the pointer alone.
void chip_write(Lt8668 *chip, const uint8_t *bytes, uint32_t count) {
    if (count == 0) return;
    chip->pointer = bytes[0];
    for (uint32_t i = 1; i < count; ++i) {
        if (chip->pointer == LT8668_REG_BANK)
            chip->bank = bytes[i];
        else
            chip->regs[chip->bank][chip->pointer] = bytes[i];
        chip->pointer++;
    }
}

void chip_read(Lt8668 *chip, uint8_t *bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        bytes[i] = chip->pointer == LT8668_REG_BANK ? chip->bank : chip->regs[chip->bank][chip->pointer];
        chip->pointer++;
    }
}

} // namespace

void lt8668_reset(Lt8668 *chip, Lt8668Mode mode) {
    memset(chip, 0, sizeof *chip);
    lt8668_show_mode(chip, mode);
}

// Writes the registers directly, so the bank and pointer a transfer has set stay as they are.
void lt8668_show_mode(Lt8668 *chip, Lt8668Mode mode) {
    uint8_t *bank = chip->regs[LT8668_BANK_MODE];
    bank[0xB7] = mode.b7;
    bank[0xAD] = mode.ad;
    bank[0xAC] = mode.ac;
}

int ri2cr_check_record(uint32_t length, const void *payload) {
    if (length == 0 || length > RI2CR_MAX_PAYLOAD) return EINVAL;
    return payload == nullptr ? EFAULT : 0;
}

int ri2cr_transfer(Lt8668 *chip, uint32_t op, uint8_t *p, uint32_t length, bool *announced) {
    *announced = false;
    switch (op) {
    case RI2C_OP_TARGET:
        if (length != 16) return EINVAL;
        if (!is_chip(word_at(p, 0), word_at(p, 2))) return ENXIO;
        *announced = true;
        return 0;
    case RI2C_OP_WRITE: {
        if (length < 12) return EINVAL;
        const uint32_t count = word_at(p, 2);
        // Subtracting from the checked length cannot wrap, whereas count + 12 could for a huge
        // count.
        if (count != length - 12) return EINVAL;
        if (!is_chip(word_at(p, 0), word_at(p, 1))) return ENXIO;
        chip_write(chip, p + 12, count);
        return 0;
    }
    case RI2C_OP_WRITE_READ: {
        if (length < 16) return EINVAL;
        const uint32_t wcount = word_at(p, 2);
        const uint32_t rcount = word_at(p, 3);
        // The first test keeps the second subtraction from wrapping: length 20 with wcount 1
        // leaves 4 - 1, so rcount must be 3.
        if (wcount > length - 16 || rcount != length - 16 - wcount) return EINVAL;
        if (!is_chip(word_at(p, 0), word_at(p, 1))) return ENXIO;
        chip_write(chip, p + 16, wcount);
        // The write goes first because its first byte sets the register the read starts from.
        chip_read(chip, p + 16 + wcount, rcount);
        return 0;
    }
    default:
        return EINVAL;
    }
}
