// The video-mode gate: before start-up touches anything else it reads the
// LT8668's mode registers through the remote I2C device and lets the game
// run only in the required mode. An unreadable (unknown) mode is read up to
// three times, 600 ms apart, since the chip may still be settling after the
// goggles switched modes; a known mode ends the readings at once.
#include "src/modegate/mode_gate.h"

#include <cstdio>

#include "src/modegate/mode_gate_internal.h"
#include "src/modegate/remote_i2c.h"
#include "src/os/os.h"

VideoMode mode_decode(uint8_t b7, uint8_t ad, uint8_t ac) {
    if (b7 == 2 && ad == 2 && ac == 1) return MODE_AV;
    if (b7 == 2) return MODE_HDMI;
    if (b7 == 1) return MODE_NORMAL;
    return MODE_UNKNOWN;
}

namespace {

// The three LT8668 registers that tell the mode (bank 0xE0).
constexpr uint8_t LT8668_REG_B7 = 0xB7;
constexpr uint8_t LT8668_REG_AD = 0xAD;
constexpr uint8_t LT8668_REG_AC = 0xAC;

constexpr int MODE_GATE_READINGS = 3;          // at most, while the mode is unknown
constexpr unsigned MODE_GATE_RETRY_US = 600000; // between readings

// One reading on an open remote I2C descriptor; writes the register line.
VideoMode read_video_mode(int fd) {
    // A failed transfer is not looked at: its register simply reads as 0.
    uint8_t b7 = 0, ad = 0, ac = 0;
    remote_i2c_target(fd, LT8668_BUS, LT8668_ADDR);
    lt8668_select_bank(fd);
    lt8668_read_reg(fd, LT8668_REG_B7, &b7);
    lt8668_read_reg(fd, LT8668_REG_AD, &ad);
    lt8668_read_reg(fd, LT8668_REG_AC, &ac);
    fprintf(stderr, "mode: LT8668 B7=0x%02x AD=0x%02x AC=0x%02x\n", static_cast<unsigned>(b7),
            static_cast<unsigned>(ad), static_cast<unsigned>(ac));
    return mode_decode(b7, ad, ac);
}

} // namespace

int mode_gate(int required) {
    const int fd = remote_i2c_open();
    if (fd < 0) {
        fputs("mode_gate: brak transportu i2c — ODMOWA\n", stderr);
        return 0;
    }
    VideoMode mode = read_video_mode(fd);
    for (int reading = 1; reading < MODE_GATE_READINGS && mode == MODE_UNKNOWN; ++reading) {
        os_sleep_us(MODE_GATE_RETRY_US);
        mode = read_video_mode(fd);
    }
    remote_i2c_close(fd);
    if (mode == required) return 1;
    fprintf(stderr, "ODMOWA: tryb gogli=%d, apka wymaga=%d (0=? 1=NORMAL 2=HDMI 3=AV)\n", static_cast<int>(mode),
            required);
    return 0;
}
