// Sound-effect queue, sound thread and the exit-hold tone.
#pragma once

#include <atomic>
#include <cstdint>

struct Tone {
    uint32_t freq_hz;
    uint32_t duration_ms;
};
static_assert(sizeof(Tone) == 8, "a tone is 8 bytes");

constexpr int SFX_QUEUE_SLOTS = 12;

// Single-producer (game, main thread) single-consumer (sound thread) ring.
struct SfxQueue {
    std::atomic<int> read_index;
    std::atomic<int> write_index;
    Tone entries[SFX_QUEUE_SLOTS];
};

extern SfxQueue sfx_queue;

void sfx_push(uint32_t freq_hz, uint32_t duration_ms);
void *sfx_thread(void *arg);

void exit_tone_begin();
void exit_tone_progress(uint32_t held_ms);
void exit_tone_cancel();
void exit_tone_finish();
