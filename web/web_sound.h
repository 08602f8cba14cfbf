// The sound thread's work in a page without threads: the product's consumer
// of the sound-effect queue (src/sound/sfx_consumer.h), on a timeline of its
// own with the thread's cadence (each tone for its duration, then 12 ms of
// silence; an empty queue looked at every 8 ms). The page's timer runs it;
// each buzzer write carries the time at which the thread would have made it.
#pragma once

#include <cstdint>

// What the thread does before its loop: the export again, then the channel
// silenced; the timeline starts at at_us.
void web_sound_start(int64_t at_us);
// Runs the timeline up to now_us; returns the microseconds until its next
// step.
int64_t web_sound_step(int64_t now_us);
// The thread seeing the quit flag: the tone that sounds plays to its end,
// then the gap, then the channel goes off. Returns when that is (the time a
// join of the thread returns).
int64_t web_sound_finish(int64_t now_us);
