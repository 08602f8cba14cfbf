// The ring behind sfx_push, for the sound thread (its one consumer), the
// tests and the soak run's checks.
#pragma once

#include <atomic>

#include "src/sound/sfx_queue.h"

constexpr int SFX_QUEUE_SLOTS = 12;

// Single-producer (game, main thread) single-consumer (sound thread) ring.
struct SfxQueue {
    std::atomic<int> read_index;
    std::atomic<int> write_index;
    Tone entries[SFX_QUEUE_SLOTS];
};

extern SfxQueue sfx_queue;
