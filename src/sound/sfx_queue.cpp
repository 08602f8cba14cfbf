// The sound-effect queue: a single-producer single-consumer ring of 12 tones.
// The game pushes on the main thread; the sound thread pops. No locks: the
// producer publishes a filled slot by advancing write_index (release), the
// consumer frees a slot by advancing read_index (release) only after the tone
// has ended, so a push can never overwrite the tone that is playing.
#include "src/sound/sfx_queue.h"

#include "src/sound/sfx_queue_internal.h"

SfxQueue sfx_queue;

void sfx_push(uint32_t freq_hz, uint32_t duration_ms) {
    const int write = sfx_queue.write_index.load(std::memory_order_relaxed);
    const int next = (write + 1) % SFX_QUEUE_SLOTS;
    if (next == sfx_queue.read_index.load(std::memory_order_acquire)) return; // full: dropped
    sfx_queue.entries[write].freq_hz = freq_hz;
    sfx_queue.entries[write].duration_ms = duration_ms;
    sfx_queue.write_index.store(next, std::memory_order_release);
}
