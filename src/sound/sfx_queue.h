// The sound-effect queue as the game sees it: a tone, and the push that hands
// it to the sound thread without waiting (a full queue drops it).
#pragma once

#include <cstdint>

struct Tone {
    uint32_t freq_hz;
    uint32_t duration_ms;
};
static_assert(sizeof(Tone) == 8, "a tone is 8 bytes");

// Game code on the main thread; a full queue drops the tone.
void sfx_push(uint32_t freq_hz, uint32_t duration_ms);
