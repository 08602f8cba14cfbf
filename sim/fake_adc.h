// Stand-in for the goggles' key ADC behind /dev/mem.
//
// The device is one 4096-byte register page. A mapping of /dev/mem at the
// ADC's physical address (0x60632000) returns that page itself, so the program
// really writes the converter's set-up registers into it and really reads the
// conversion result out of it with its own volatile accesses. Nothing
// converts anything: the sample register 0x810 holds whatever the front-end or
// the test last put there, the way the hardware holds its last conversion.
//
// Key levels: each goggle key pulls the line to its own voltage, 1020 counts
// are 1800 mV. fakeadc_set_millivolts() picks the counts for a level;
// fakeadc_set_sample() sets raw counts.
//
// Threads: the value is one aligned 32-bit word stored atomically, so the
// program's read sees the old value or the new one, never a mix, just as with
// the real register. The program reads the page with plain volatile loads, as
// it must on the hardware, so a data-race checker flags a store from another
// thread: call these setters on the game's own thread (the simulator does so
// from the clock hook between the game's turns). Everything else is for a test
// driving the program on one thread.
//
// Disturbing a sample: keys_read sleeps for the settling wait before it takes
// its second reading and checks the control register. The *_after_sleep calls
// arm a change that the stand-in applies at the next advance of the manual
// clock (see standin_clock.h), which is exactly that sleep when the manual
// clock is on and the code under test is the only thing moving it. They add
// the stand-in's own clock hook to the clock's list, beside any other (a
// test's, the simulator's), until the next standin_reset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/adc_rules.h"

// The page and its registers (devices/adc_rules.h), by the names the tests use.
constexpr uint64_t FAKEADC_PHYS = static_cast<uint64_t>(ADCR_PHYS);
constexpr size_t FAKEADC_PAGE_BYTES = ADCR_PAGE_BYTES;
constexpr unsigned FAKEADC_REG_CTRL = ADCR_REG_SETUP;
constexpr unsigned FAKEADC_REG_MODE = ADCR_REG_MODE;
constexpr unsigned FAKEADC_REG_CLOCK = ADCR_REG_START;
constexpr unsigned FAKEADC_REG_CHANNEL = ADCR_REG_CHANNEL;
constexpr unsigned FAKEADC_REG_SAMPLE = ADCR_REG_RESULT;

// The five registers as they were when the clock advanced (the settling wait).
struct FakeAdcRegs {
    uint32_t ctrl, mode, clock, channel, sample;
};

// What the program did with the device. Counters and records are cleared by
// standin_reset(); `ever_mapped` is not (it tells a test whether this process
// has mapped the page before, which no reset can undo for the program).
struct FakeAdc {
    bool present = true;   // false: opening /dev/mem fails with ENOENT
    int map_errno = 0;     // not 0: every mapping fails with this errno
    int open_count = 0;
    int close_count = 0;
    int open_flags = 0;    // flags of the last open
    int map_count = 0;     // successful mappings
    int map_prot = 0;      // arguments of the last mapping attempt
    int map_flags = 0;
    size_t map_len = 0;
    int64_t map_offset = 0;
    int advances = 0;      // clock advances seen by the stand-in's hook
    FakeAdcRegs at_advance{}; // registers at the last of those advances
    int ever_mapped = 0;
};

FakeAdc &fakeadc();

// Raw conversion result, 0..any 32-bit value (real hardware stays at or
// below 1023). Any thread.
void fakeadc_set_sample(uint32_t counts);
// The smallest count that the program reads back as at least `mv` millivolts
// (counts * 1800 / 1020, truncated); exactly `mv` whenever a count gives it.
uint32_t fakeadc_counts_for_mv(unsigned mv);
// fakeadc_set_sample(fakeadc_counts_for_mv(mv)). Any thread.
void fakeadc_set_millivolts(unsigned mv);

// Present / missing device, failing mapping (errno, 0 = mapping works).
void fakeadc_set_present(bool present);
void fakeadc_fail_map(int err);

// Applied at the next manual clock advance (the settling wait), then disarmed.
void fakeadc_set_sample_after_sleep(uint32_t counts);
void fakeadc_set_ctrl_after_sleep(uint32_t value);
// The stand-in's clock hook: counts the advance, takes the register snapshot
// (FakeAdc::at_advance) and applies what is armed. The *_after_sleep calls
// add it; a test that only wants the snapshot adds it itself
// (standin_clock_set_hook(fakeadc_on_clock_advance) or _add_hook): it is
// called once an advance either way.
void fakeadc_on_clock_advance(int64_t now_ns);

// Register access for checks and set-ups (offset in bytes, multiple of 4).
uint32_t fakeadc_reg(unsigned offset);
void fakeadc_poke(unsigned offset, uint32_t value);
// Fills the whole page with one word (to see later which words were touched).
void fakeadc_fill(uint32_t value);
// The page itself, for whole-page comparisons.
const volatile uint32_t *fakeadc_page();
