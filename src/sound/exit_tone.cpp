// The exit-hold tone: while PLAY is held the main loop drives a pitch that
// rises from 400 Hz to 1500 Hz over 3 s, so the pilot hears the exit coming;
// a completed hold ends in a short 1700 Hz confirmation beep. It works on the
// buzzer directly from the main thread, not through the sound queue.
#include "src/sound/exit_tone.h"

#include "src/os/os.h"
#include "src/sound/buzzer.h"
#include "src/sound/exit_tone_internal.h"

namespace {
// The pitch rises linearly from 400 Hz to 1500 Hz over 3 s; a completed hold
// ends in a 100 ms confirmation beep at 1700 Hz.
constexpr uint32_t EXIT_TONE_START_HZ = 400;
constexpr uint32_t EXIT_TONE_END_HZ = 1500;
constexpr uint32_t EXIT_TONE_RISE_MS = 3000;
constexpr uint32_t EXIT_TONE_CONFIRM_HZ = 1700;
constexpr unsigned EXIT_TONE_CONFIRM_US = 100000;
} // namespace

uint32_t exit_tone_freq(uint32_t held_ms) {
    const uint32_t h = held_ms > EXIT_TONE_RISE_MS ? EXIT_TONE_RISE_MS : held_ms;
    return EXIT_TONE_START_HZ + h * (EXIT_TONE_END_HZ - EXIT_TONE_START_HZ) / EXIT_TONE_RISE_MS;
}

void exit_tone_begin() { buzzer_set_tone(EXIT_TONE_START_HZ); }

void exit_tone_progress(uint32_t held_ms) { buzzer_set_tone(exit_tone_freq(held_ms)); }

void exit_tone_cancel() {
    if (buzzer_freq != 0) buzzer_stop();
}

void exit_tone_finish() {
    if (buzzer_freq != 0) buzzer_stop();
    if (!buzzer_ready) return;
    buzzer_set_tone(EXIT_TONE_CONFIRM_HZ);
    os_sleep_us(EXIT_TONE_CONFIRM_US);
    buzzer_stop();
}
