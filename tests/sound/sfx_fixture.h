// What the sound tests and the game tests share about the sound-effect ring:
// tones compared and printed, the ring emptied as a fresh process has it, and
// the queued tones taken out as the sound thread would.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "src/sound/sfx_queue_internal.h"

inline bool operator==(const Tone &a, const Tone &b) {
    return a.freq_hz == b.freq_hz && a.duration_ms == b.duration_ms;
}
inline void PrintTo(const Tone &t, std::ostream *os) { *os << t.freq_hz << "/" << t.duration_ms; }

using Tones = std::vector<Tone>;

// Empties the queue the way a fresh process has it (both indices 0).
inline void sfx_queue_reset() {
    sfx_queue.read_index.store(0);
    sfx_queue.write_index.store(0);
    for (Tone &t : sfx_queue.entries) t = Tone{0, 0};
}

// Takes every queued tone out, as the sound thread would, oldest first.
inline Tones take_tones() {
    Tones out;
    int r = sfx_queue.read_index.load();
    const int w = sfx_queue.write_index.load();
    while (r != w) {
        out.push_back(sfx_queue.entries[r]);
        r = (r + 1) % SFX_QUEUE_SLOTS;
    }
    sfx_queue.read_index.store(r);
    return out;
}
