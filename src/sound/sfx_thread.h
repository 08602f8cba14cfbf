// The sound thread, started by start-up once the devices are open and joined
// at shutdown.
#pragma once

// Exports and silences the buzzer, then plays queued tones until it sees
// quit_requested after a sleep. The argument is ignored; returns null.
void *sfx_thread(void *arg);
