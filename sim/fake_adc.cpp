// Stand-in for the goggles' key ADC register page behind /dev/mem (see
// fake_adc.h).
#include "sim/fake_adc.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>

#include "devices/adc_rules.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"

namespace {

constexpr size_t WORDS = FAKEADC_PAGE_BYTES / 4;

// The register page. Every access from this side goes through atomic_ref so
// that another thread may set the sample while the program reads the page.
alignas(4096) uint32_t page[WORDS];
FakeAdc adc;

std::atomic<bool> sample_armed{false};
std::atomic<uint32_t> sample_after{0};
std::atomic<bool> ctrl_armed{false};
std::atomic<uint32_t> ctrl_after{0};
// The stand-in's own hook is on the clock's list (from the first change
// armed until the reset), beside any test's or front-end's.
std::atomic<bool> hooked{false};

void hook_on() {
    if (!hooked.exchange(true)) standin_clock_add_hook(fakeadc_on_clock_advance);
}

uint32_t load(unsigned offset) {
    // The offset wraps at the page size and loses its low two bits, so no offset can index outside
    // the array: 0x1810 and 0x812 both reach the word at 0x810.
    return std::atomic_ref<uint32_t>(page[(offset % FAKEADC_PAGE_BYTES) / 4]).load(std::memory_order_relaxed);
}

void store(unsigned offset, uint32_t value) {
    std::atomic_ref<uint32_t>(page[(offset % FAKEADC_PAGE_BYTES) / 4]).store(value, std::memory_order_relaxed);
}

void adc_reset() {
    const int ever = adc.ever_mapped;
    adc = FakeAdc{};
    adc.ever_mapped = ever;
    sample_armed.store(false);
    ctrl_armed.store(false);
    if (hooked.exchange(false)) standin_clock_remove_hook(fakeadc_on_clock_advance);
    fakeadc_fill(0);
}

bool adc_owns(const char *path) { return strcmp(path, "/dev/mem") == 0; }

int adc_open(const char *, int flags, unsigned) {
    if (!adc.present) {
        errno = ENOENT;
        return -1;
    }
    adc.open_count++;
    adc.open_flags = flags;
    return 0;
}

void *adc_mmap(int, size_t len, int prot, int flags, int64_t offset) {
    adc.map_prot = prot;
    adc.map_flags = flags;
    adc.map_len = len;
    adc.map_offset = offset;
    if (adc.map_errno != 0) {
        errno = adc.map_errno;
        return MAP_FAILED;
    }
    // /dev/mem maps whatever lies at the offset; this stand-in only has the
    // ADC page.
    if (const int error = adcr_mmap(len, prot, flags, adc.open_flags, offset)) {
        errno = error;
        return MAP_FAILED;
    }
    adc.map_count++;
    adc.ever_mapped++;
    return page;
}

int adc_close(int) {
    adc.close_count++;
    return 0;
}

} // namespace

// A const object at namespace scope has internal linkage by default; extern lets other source
// files refer to this table.
extern const StandinDevice fake_adc_device = {
    "adc", adc_owns, adc_open, nullptr, nullptr, nullptr, adc_mmap,
    nullptr, nullptr, adc_close, nullptr, nullptr, adc_reset,
};

FakeAdc &fakeadc() { return adc; }

void fakeadc_set_sample(uint32_t counts) { store(FAKEADC_REG_SAMPLE, counts); }

// Adding 1799 before dividing by 1800 rounds up. For 1000 mV, 1021799 / 1800 gives 567, which
// reads back as 567 * 1800 / 1020 = 1000, while 566 would give only 998. The 64-bit product cannot
// overflow for large inputs.
uint32_t fakeadc_counts_for_mv(unsigned mv) {
    // Smallest c with c * 1800 / 1020 >= mv, i.e. c >= mv * 1020 / 1800
    // rounded up.
    const uint64_t c = (static_cast<uint64_t>(mv) * 1020u + 1799u) / 1800u;
    return static_cast<uint32_t>(c);
}

void fakeadc_set_millivolts(unsigned mv) { fakeadc_set_sample(fakeadc_counts_for_mv(mv)); }

void fakeadc_set_present(bool present) { adc.present = present; }

void fakeadc_fail_map(int err) { adc.map_errno = err; }

void fakeadc_set_sample_after_sleep(uint32_t counts) {
    sample_after.store(counts);
    sample_armed.store(true);
    hook_on();
}

void fakeadc_set_ctrl_after_sleep(uint32_t value) {
    ctrl_after.store(value);
    ctrl_armed.store(true);
    hook_on();
}

void fakeadc_on_clock_advance(int64_t) {
    adc.advances++;
    // The snapshot comes before the armed changes below, so it shows the registers as they stood
    // during the wait, not the disturbed values.
    adc.at_advance = FakeAdcRegs{load(FAKEADC_REG_CTRL), load(FAKEADC_REG_MODE), load(FAKEADC_REG_CLOCK),
                                 load(FAKEADC_REG_CHANNEL), load(FAKEADC_REG_SAMPLE)};
    // The exchange clears the flag as it tests it, so one arming changes the register at one
    // advance only.
    if (sample_armed.exchange(false)) store(FAKEADC_REG_SAMPLE, sample_after.load());
    if (ctrl_armed.exchange(false)) store(FAKEADC_REG_CTRL, ctrl_after.load());
}

uint32_t fakeadc_reg(unsigned offset) { return load(offset); }

void fakeadc_poke(unsigned offset, uint32_t value) { store(offset, value); }

void fakeadc_fill(uint32_t value) {
    for (size_t i = 0; i < WORDS; ++i) store(static_cast<unsigned>(i * 4), value);
}

const volatile uint32_t *fakeadc_page() { return page; }
