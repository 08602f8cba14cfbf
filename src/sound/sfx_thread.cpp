// The sound thread: the single consumer of the sound-effect queue. It plays
// each queued tone on the buzzer for its duration, then keeps 12 ms of
// silence; with nothing queued it looks again every 8 ms. It shares only the
// queue and the quit flag with the main thread, and looks at the flag after
// every sleep, so it stops at most a tone plus 12 ms (or 8 ms idle) after it
// is set.
#include "src/sound/sfx_thread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "src/os/os.h"
#include "src/os/quit.h"
#include "src/sound/buzzer.h"
#include "src/sound/sfx_queue_internal.h"
#include "src/sound/sfx_thread_internal.h"

namespace {

// os_sleep_us takes a 32-bit count of microseconds; a tone longer than about
// 71 minutes is slept in pieces rather than cut short by the overflow.
void sleep_ms(uint32_t ms) {
    constexpr uint32_t kChunkMs = 1000000;
    while (ms > kChunkMs) {
        os_sleep_us(kChunkMs * 1000u);
        ms -= kChunkMs;
    }
    os_sleep_us(ms * 1000u);
}

// The main thread exported the channel in buzzer_init; the repeat normally
// meets EBUSY. Anything else is worth one line, and the thread goes on.
void export_again() {
    const int error = buzzer_export_again();
    if (error != 0 && error != EBUSY) fprintf(stderr, "sfx: pwm export failed (%s)\n", strerror(error));
}

// Every tone starts from a disabled channel with duty 0, so the new period is
// never below the duty cycle still programmed.
void play(const Tone &tone) {
    const uint32_t period = buzzer_period_ns(tone.freq_hz);
    buzzer_write(BUZZER_ATTR_ENABLE, "0");
    buzzer_write(BUZZER_ATTR_DUTY_CYCLE, "0");
    buzzer_write_u32(BUZZER_ATTR_PERIOD, period);
    buzzer_write_u32(BUZZER_ATTR_DUTY_CYCLE, period / 2);
    buzzer_write(BUZZER_ATTR_ENABLE, "1");
    sleep_ms(tone.duration_ms);
    buzzer_off();
}

bool quit_seen() { return quit_requested.load(std::memory_order_acquire) != 0; }

} // namespace

void *sfx_thread(void *) {
    export_again();
    buzzer_write(BUZZER_ATTR_ENABLE, "0");
    buzzer_write(BUZZER_ATTR_DUTY_CYCLE, "0");

    if (!quit_seen()) {
        for (;;) {
            // Only this thread writes read_index.
            const int read = sfx_queue.read_index.load(std::memory_order_relaxed);
            if (read == sfx_queue.write_index.load(std::memory_order_acquire)) {
                os_sleep_us(SFX_IDLE_US);
            } else {
                // The slot stays ours until read_index moves past it, so the
                // producer cannot overwrite the tone while it sounds.
                const Tone tone = sfx_queue.entries[read];
                play(tone);
                sfx_queue.read_index.store((read + 1) % SFX_QUEUE_SLOTS, std::memory_order_release);
                os_sleep_us(SFX_GAP_US);
            }
            if (quit_seen()) break;
        }
    }

    buzzer_off();
    return nullptr;
}
