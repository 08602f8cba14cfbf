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

// The sound thread's cadence: an empty queue is looked at every 8 ms, and
// every tone is followed by 12 ms of silence.
constexpr unsigned SFX_IDLE_US = 8000;
constexpr unsigned SFX_GAP_US = 12000;

// The exit-hold tone rises linearly from 400 Hz to 1500 Hz over 3 s and ends
// in a 100 ms confirmation beep at 1700 Hz.
constexpr uint32_t EXIT_TONE_START_HZ = 400;
constexpr uint32_t EXIT_TONE_END_HZ = 1500;
constexpr uint32_t EXIT_TONE_RISE_MS = 3000;
constexpr uint32_t EXIT_TONE_CONFIRM_HZ = 1700;
constexpr unsigned EXIT_TONE_CONFIRM_US = 100000;

// Game code on the main thread; a full queue drops the tone.
void sfx_push(uint32_t freq_hz, uint32_t duration_ms);
// The sound thread: exports and silences the buzzer, then plays queued tones
// until it sees quit_requested after a sleep. Returns null.
void *sfx_thread(void *arg);

// Main thread only, straight on the buzzer (not through the queue).
void exit_tone_begin();
void exit_tone_progress(uint32_t held_ms);
void exit_tone_cancel();
// Blocks for the 100 ms confirmation beep.
void exit_tone_finish();
