// The goggle keys on the stand-in ADC (see sim_keys.h).
#include "sim/frontend/sim_keys.h"

#include <mutex>

#include "sim/fake_adc.h"
#include "src/input/keys.h"

namespace {

// Nominal levels of KeyCodes 0..7.
constexpr int SIM_KEY_MV[SIM_KEY_CODES] = {800, 1600, 1000, 1200, 1400, 1800, 400, 600};

// Polls that must read a key before its release takes effect: the game's
// debounce wants two equal readings.
constexpr int SIM_KEY_MIN_POLLS = 2;

std::mutex keys_lock;
int held[SIM_KEY_CODES]; // held keys, oldest first
int held_count = 0;
bool release_waits[SIM_KEY_CODES]; // let go of, kept down until read twice
int shown = -1;                    // the key on the ADC since the last apply, -1 none
int shown_since = 0;               // the game's poll count when it went there
int applied[SIM_KEY_CODES];        // the held list of the last apply
int applied_count = 0;

int top_locked() { return held_count > 0 ? held[held_count - 1] : -1; }

void remove_locked(int code) {
    int kept = 0;
    for (int i = 0; i < held_count; ++i)
        if (held[i] != code) held[kept++] = held[i];
    held_count = kept;
    release_waits[code] = false;
}

} // namespace

int sim_key_millivolts(int code) { return code >= 0 && code < SIM_KEY_CODES ? SIM_KEY_MV[code] : 0; }

void sim_keys_down(int code) {
    if (code < 0 || code >= SIM_KEY_CODES) return;
    std::lock_guard<std::mutex> g(keys_lock);
    remove_locked(code);
    held[held_count++] = code;
}

void sim_keys_up(int code) {
    if (code < 0 || code >= SIM_KEY_CODES) return;
    std::lock_guard<std::mutex> g(keys_lock);
    // The key on top may not have been read twice yet: sim_keys_apply decides.
    if (top_locked() == code) release_waits[code] = true;
    else remove_locked(code);
}

void sim_keys_clear() {
    std::lock_guard<std::mutex> g(keys_lock);
    held_count = 0;
    applied_count = 0;
    for (bool &w : release_waits) w = false;
    shown = -1;
    shown_since = 0;
}

int sim_keys_current() {
    std::lock_guard<std::mutex> g(keys_lock);
    return held_count > 0 ? held[held_count - 1] : KEY_NONE;
}

int sim_keys_held(int out[SIM_KEY_CODES]) {
    std::lock_guard<std::mutex> g(keys_lock);
    for (int i = 0; i < held_count; ++i) out[i] = held[i];
    return held_count;
}

int sim_keys_applied(int out[SIM_KEY_CODES]) {
    std::lock_guard<std::mutex> g(keys_lock);
    for (int i = 0; i < applied_count; ++i) out[i] = applied[i];
    return applied_count;
}

void sim_keys_apply(int polls) {
    int key = KEY_NONE;
    {
        std::lock_guard<std::mutex> g(keys_lock);
        // A held-back release under a newer press is over: its key is covered.
        for (int code = 0; code < SIM_KEY_CODES; ++code)
            if (release_waits[code] && top_locked() != code) remove_locked(code);
        for (;;) {
            const int top = top_locked();
            if (top != shown) {
                shown = top;
                shown_since = polls;
            }
            if (top < 0 || !release_waits[top] || polls - shown_since < SIM_KEY_MIN_POLLS) break;
            remove_locked(top);
        }
        if (shown >= 0) key = shown;
        for (int i = 0; i < held_count; ++i) applied[i] = held[i];
        applied_count = held_count;
    }
    fakeadc_set_millivolts(static_cast<unsigned>(sim_key_millivolts(key)));
}
