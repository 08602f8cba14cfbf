// The sound thread, started by start-up once the devices are open and joined
// at shutdown.
#pragma once

// Runs the sound queue's consumer (sfx_consumer.h): exports and silences the
// buzzer, then plays queued tones until it sees quit_requested after a sleep,
// then silences the buzzer. The argument is ignored; returns null.
void *sfx_thread(void *arg);
