// Key debounce and the PLAY exit hold.
//
// The ADC gives a level, not events: two equal readings in a row accept a
// key, and a press is the move from no key to a key, so holding a key gives
// no repeats. PLAY is not a game key: holding it for 3 s ends the program,
// with a tone that rises while it is held; a release shorter than 251 ms is
// taken for a bouncing contact and does not cancel the hold.
#include "src/app/key_poll.h"

#include "src/input/keys.h"
#include "src/os/clock.h"
#include "src/os/quit.h"
#include "src/sound/exit_tone.h"

namespace {

constexpr int32_t EXIT_HOLD_MS = 3000;
constexpr int32_t HOLD_RELEASE_MS = 251;

void end_hold(KeyPoll *k) {
    k->hold_active = false;
    k->hold_start_ms = -1;
    k->hold_last_ms = -1;
}

} // namespace

void key_poll_reset(KeyPoll *k) {
    k->held_key = KEY_NONE;
    k->debounce_key = KEY_NONE;
    k->debounce_count = 0;
    k->stable_key = KEY_NONE;
    k->key_event = KEY_NONE;
    end_hold(k);
}

void key_poll(KeyPoll *k, int reading) {
    int key = reading;
    if (key < 0) {
        // A failed sample counts as no key and neither starts nor ends a hold.
        key = KEY_NONE;
    } else if (key == KEY_PLAY) {
        const int32_t t = monotonic_ms();
        if (!k->hold_active) {
            k->hold_active = true;
            k->hold_start_ms = t;
            exit_tone_begin();
        }
        k->hold_last_ms = t;
        const int32_t held = ms_diff(t, k->hold_start_ms);
        exit_tone_progress(static_cast<uint32_t>(held));
        if (held >= EXIT_HOLD_MS) {
            exit_tone_finish();
            quit_requested.store(1);
        }
    } else if (k->hold_active) {
        const int32_t t = monotonic_ms();
        if (ms_diff(t, k->hold_last_ms) >= HOLD_RELEASE_MS) {
            exit_tone_cancel();
            end_hold(k);
        }
    }

    k->held_key = key;

    if (key != k->debounce_key) {
        k->debounce_key = key;
        k->debounce_count = 1;
        return;
    }
    if (k->debounce_count < 2) {
        k->debounce_count++;
        if (k->debounce_count < 2) return;
    }
    if (key != k->stable_key) {
        if (key != KEY_NONE && k->stable_key == KEY_NONE) k->key_event = key;
        k->stable_key = key;
    }
}

int key_poll_take_event(KeyPoll *k) {
    const int e = k->key_event;
    k->key_event = KEY_NONE;
    return e;
}
