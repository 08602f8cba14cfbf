// The goggle keys as the main loop sees them, one poll every 40 ms: debounce
// into press events, and the PLAY exit hold with its rising tone.
#pragma once

#include <cstdint>

struct KeyPoll {
    int held_key;          // the key of the last poll, KEY_NONE for none or a failed sample
    int debounce_key;
    int debounce_count;
    int stable_key;
    int key_event;         // the pending press, KEY_NONE when there is none
    int32_t hold_start_ms; // -1: no PLAY hold
    int32_t hold_last_ms;  // -1: no PLAY hold
    // hold_start_ms / hold_last_ms are -1 outside a hold; with a wrapping
    // clock -1 is also a real time stamp, so the hold is tracked by a flag.
    bool hold_active;
};

// No key, no press pending, no hold.
void key_poll_reset(KeyPoll *keys);
// One poll with the reading keys_read gave: the PLAY hold (3 s of PLAY sets
// the quit flag; a release of 251 ms or more cancels it), then the debounce.
void key_poll(KeyPoll *keys, int reading);
// The pending press, KEY_NONE when there is none; consumed by the call.
int key_poll_take_event(KeyPoll *keys);
