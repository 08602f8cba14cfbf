// The key converter's rules: the ADC's one 4096-byte register page at
// 0x60632000, which a program maps through /dev/mem.
//
//   0x018  set-up: 6 (low byte) for a conversion
//   0x038  mode: 6 (low byte) when the result is taken
//   0x040  start: 140 starts a conversion
//   0x800  channel: 6
//   0x810  result, raw counts: 1020 counts are 1800 mV
//
// The stand-ins hold the page as memory that keeps what was written and the
// last conversion in the result register (the emulated goggles' converter
// also runs the conversion's timing: see emu/kernel/goggle_adc).
#pragma once

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

constexpr int64_t ADCR_PHYS = 0x60632000;
constexpr size_t ADCR_PAGE_BYTES = 4096;
constexpr unsigned ADCR_REG_SETUP = 0x018;
constexpr unsigned ADCR_REG_MODE = 0x038;
constexpr unsigned ADCR_REG_START = 0x040;
constexpr unsigned ADCR_REG_CHANNEL = 0x800;
constexpr unsigned ADCR_REG_RESULT = 0x810;
constexpr uint32_t ADCR_FULL_COUNTS = 1020;
constexpr uint32_t ADCR_FULL_MV = 1800;

// The counts the converter makes of a line at mv millivolts: to the nearest
// count.
constexpr uint32_t adcr_line_counts(uint32_t mv) {
    return static_cast<uint32_t>((static_cast<uint64_t>(mv) * ADCR_FULL_COUNTS + ADCR_FULL_MV / 2) / ADCR_FULL_MV);
}

// A mapping of /dev/mem opened with open_flags: 0 or the errno. mmap's own
// rules (a page-aligned offset, a length, a descriptor open for reading, and
// for writing when the shared mapping is writable), then the one page the
// stand-ins have: anything else of the physical map is EINVAL there.
inline int adcr_mmap(size_t len, int prot, int flags, int open_flags, int64_t offset) {
    if (len == 0 || offset < 0 || offset % static_cast<int64_t>(ADCR_PAGE_BYTES) != 0) return EINVAL;
    const int mode = open_flags & O_ACCMODE;
    if (mode == O_WRONLY) return EACCES;
    if ((flags & MAP_SHARED) != 0 && (prot & PROT_WRITE) != 0 && mode != O_RDWR) return EACCES;
    if (offset != ADCR_PHYS || len > ADCR_PAGE_BYTES) return EINVAL;
    return 0;
}
