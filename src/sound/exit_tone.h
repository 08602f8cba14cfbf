// The exit-hold tone: a pitch that rises while PLAY is held, ending in a
// confirmation beep. Main thread only, straight on the buzzer (not through
// the sound queue).
#pragma once

#include <cstdint>

void exit_tone_begin();
void exit_tone_progress(uint32_t held_ms);
void exit_tone_cancel();
// Blocks for the 100 ms confirmation beep.
void exit_tone_finish();
