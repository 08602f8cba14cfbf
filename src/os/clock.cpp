// Monotonic milliseconds on top of the seam's clock.
#include "src/os/clock.h"

#include "src/os/os.h"

int32_t monotonic_ms() {
    struct timespec ts {};
    os_clock_monotonic(&ts);
    // Form the value in 64 bits and keep the low 32: the same wrap on the
    // 32-bit goggles and on a 64-bit PC, and no signed overflow anywhere.
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u +
                        static_cast<uint64_t>(ts.tv_nsec / 1000000);
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}
