// The goggles' keys: one ADC channel, one voltage per key.
//
// keys_open maps the converter's register page out of /dev/mem once; keys_read
// programs the converter, takes one conversion (two when a key seems down, to
// let the line settle) and classifies the millivolts into a KeyCode. The page
// is device memory: every access is a whole 32-bit volatile word, in program
// order, and nothing is cached in between.
#include "src/input/keys.h"

#include <fcntl.h>
#include <sys/mman.h>

#include "src/input/keys_internal.h"
#include "src/os/os.h"

namespace {

constexpr uint64_t KEYS_ADC_PHYS = 0x60632000u; // ADC register page
constexpr unsigned KEYS_ADC_PAGE = 4096;
constexpr unsigned KEYS_REG_CTRL = 0x018;    // written 6; must read back 6
constexpr unsigned KEYS_REG_MODE = 0x038;    // low byte kept at 6
constexpr unsigned KEYS_REG_CLOCK = 0x040;   // written 140
constexpr unsigned KEYS_REG_CHANNEL = 0x800; // written 6
constexpr unsigned KEYS_REG_SAMPLE = 0x810;  // conversion result, raw counts

struct KeyLevel {
    int32_t code;
    int32_t nominal_mv;
};

constexpr const char *KEYS_DEVICE = "/dev/mem";
constexpr uint32_t KEYS_CTRL_VALUE = 6;
constexpr uint32_t KEYS_MODE_VALUE = 6;
constexpr uint32_t KEYS_CLOCK_VALUE = 140;
constexpr uint32_t KEYS_CHANNEL_VALUE = 6;
// At or above this many counts a key may be down and the line still settling.
constexpr uint32_t KEYS_SETTLE_COUNTS = 115;
constexpr unsigned KEYS_SETTLE_US = 9000;
// 1020 counts are 1800 mV.
constexpr uint32_t KEYS_FULL_COUNTS = 1020;
constexpr uint32_t KEYS_FULL_MV = 1800;
constexpr uint32_t KEYS_MIN_MV = 200;
constexpr uint32_t KEYS_MAX_MV = 1900;
constexpr int32_t KEYS_HALF_WINDOW_MV = 100;

// Searched in this order; the windows do not overlap.
constexpr KeyLevel KEYS_LEVELS[] = {
    {6, 400}, {7, 600}, {0, 800}, {1, 1600}, {3, 1200}, {2, 1000}, {4, 1400}, {5, 1800},
};

uint8_t keys_opened = 0;
volatile uint32_t *reg_ctrl = nullptr;
volatile uint32_t *reg_mode = nullptr;
volatile uint32_t *reg_clock = nullptr;
volatile uint32_t *reg_channel = nullptr;
volatile uint32_t *reg_sample = nullptr;

volatile uint32_t *register_at(void *page, unsigned offset) {
    return reinterpret_cast<volatile uint32_t *>(static_cast<uint8_t *>(page) + offset);
}

} // namespace

int keys_open() {
    const int fd = os_open(KEYS_DEVICE, O_RDWR | O_SYNC);
    if (fd < 0) return -1;
    void *page = os_mmap(nullptr, KEYS_ADC_PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                         static_cast<int64_t>(KEYS_ADC_PHYS));
    if (page == MAP_FAILED) {
        os_close(fd);
        return -1;
    }
    reg_ctrl = register_at(page, KEYS_REG_CTRL);
    reg_mode = register_at(page, KEYS_REG_MODE);
    reg_clock = register_at(page, KEYS_REG_CLOCK);
    reg_channel = register_at(page, KEYS_REG_CHANNEL);
    reg_sample = register_at(page, KEYS_REG_SAMPLE);
    // The mapping outlives the descriptor.
    os_close(fd);
    keys_opened = 1;
    return 0;
}

int keys_classify_mv(uint32_t mv) {
    if (mv < KEYS_MIN_MV || mv > KEYS_MAX_MV) return KEY_NONE;
    const int32_t v = static_cast<int32_t>(mv);
    for (const KeyLevel &level : KEYS_LEVELS)
        if (level.nominal_mv - KEYS_HALF_WINDOW_MV <= v && v < level.nominal_mv + KEYS_HALF_WINDOW_MV)
            return level.code;
    return KEY_NONE;
}

uint32_t keys_counts_to_mv(uint32_t counts) {
    // Formed in 64 bits: a glitched register word far above full scale must
    // read as far above 1900 mV, not wrap around into some key's window.
    const uint64_t mv = static_cast<uint64_t>(counts) * KEYS_FULL_MV / KEYS_FULL_COUNTS;
    return mv > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(mv);
}

int keys_read() {
    if (keys_opened != 1) return KEY_NONE;

    *reg_ctrl = KEYS_CTRL_VALUE;
    *reg_channel = KEYS_CHANNEL_VALUE;
    *reg_clock = KEYS_CLOCK_VALUE;
    if ((*reg_mode & 0xFFu) != KEYS_MODE_VALUE) *reg_mode = KEYS_MODE_VALUE;

    uint32_t sample = *reg_sample;
    if (sample >= KEYS_SETTLE_COUNTS) {
        os_sleep_us(KEYS_SETTLE_US);
        sample = *reg_sample;
    }

    // The converter's set-up changed under the sample: do not trust it.
    if ((*reg_ctrl & 0xFFu) != KEYS_CTRL_VALUE) return -1;

    return keys_classify_mv(keys_counts_to_mv(sample));
}
