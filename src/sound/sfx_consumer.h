// The single consumer of the sound-effect queue, as steps that its host runs
// on a timeline of its own: the sound thread (sfx_thread.h) sleeps the wait
// that each step returns; a browser page, whose one thread cannot block,
// keeps the times on a timeline instead and makes each step when the page's
// clock reaches it. Each tone sounds for its duration and is followed by
// 12 ms of silence; an empty queue is looked at every 8 ms.
//
// The host looks at the quit flag between steps, but only where
// sfx_consumer_may_stop says so: a tone that sounds is played to its end,
// with its gap.
#pragma once

#include <cstdint>

struct SfxConsumer {
    bool sounding; // a tone sounds: the next step ends it
};

// Before the first step (from a zeroed record): the channel exported again
// and silenced. The main thread exported it in buzzer_init, so the export
// normally meets EBUSY; any other failure is one line ("sfx: pwm export
// failed (...)"), and the consumer goes on.
void sfx_consumer_begin(SfxConsumer *consumer);
// One step, made when the wait that the last one returned is over. With no
// tone sounding: the oldest queued tone starts (the wait is its duration) or
// the queue is empty (8 ms). With one sounding: it ends and its slot comes
// free (the wait is the 12 ms gap). Returns the wait in microseconds.
uint64_t sfx_consumer_step(SfxConsumer *consumer);
// True where the host may look at the quit flag and stop: not while a tone
// sounds.
inline bool sfx_consumer_may_stop(const SfxConsumer &consumer) { return !consumer.sounding; }
// The end: the channel silenced (duty cycle 0, then disabled).
void sfx_consumer_end(SfxConsumer *consumer);
