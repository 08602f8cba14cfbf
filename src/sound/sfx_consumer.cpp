// The sound queue's consumer (sfx_consumer.h): the queue's read side and the
// buzzer writes of a tone.
#include "src/sound/sfx_consumer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "src/sound/buzzer.h"
#include "src/sound/sfx_queue_internal.h"

namespace {

constexpr uint64_t SFX_IDLE_US = 8000;  // between two looks at an empty queue
constexpr uint64_t SFX_GAP_US = 12000;  // the silence after every tone

// Every tone starts from a disabled channel with duty 0, so the new period is
// never below the duty cycle still programmed.
void tone_on(const Tone &tone) {
    const uint32_t period = buzzer_period_ns(tone.freq_hz);
    buzzer_write(BUZZER_ATTR_ENABLE, "0");
    buzzer_write(BUZZER_ATTR_DUTY_CYCLE, "0");
    buzzer_write_u32(BUZZER_ATTR_PERIOD, period);
    buzzer_write_u32(BUZZER_ATTR_DUTY_CYCLE, period / 2);
    buzzer_write(BUZZER_ATTR_ENABLE, "1");
}

} // namespace

void sfx_consumer_begin(SfxConsumer *consumer) {
    consumer->sounding = false;
    const int error = buzzer_export_again();
    if (error != 0 && error != EBUSY) fprintf(stderr, "sfx: pwm export failed (%s)\n", strerror(error));
    buzzer_write(BUZZER_ATTR_ENABLE, "0");
    buzzer_write(BUZZER_ATTR_DUTY_CYCLE, "0");
}

uint64_t sfx_consumer_step(SfxConsumer *consumer) {
    // Only the consumer writes read_index.
    const int read = sfx_queue.read_index.load(std::memory_order_relaxed);
    if (consumer->sounding) {
        buzzer_off();
        // The slot stays the consumer's until read_index moves past it, so
        // the producer cannot overwrite a tone while it sounds.
        sfx_queue.read_index.store((read + 1) % SFX_QUEUE_SLOTS, std::memory_order_release);
        consumer->sounding = false;
        return SFX_GAP_US;
    }
    if (read == sfx_queue.write_index.load(std::memory_order_acquire)) return SFX_IDLE_US;
    const Tone tone = sfx_queue.entries[read];
    tone_on(tone);
    consumer->sounding = true;
    return static_cast<uint64_t>(tone.duration_ms) * 1000u;
}

void sfx_consumer_end(SfxConsumer *consumer) {
    buzzer_off();
    consumer->sounding = false;
}
