// The goggle keys on the stand-in ADC (see sim_keys.h).
#include "sim/frontend/sim_keys.h"

#include <mutex>

#include "sim/fake_adc.h"
#include "src/input/keys.h"

namespace {

// Nominal levels of KeyCodes 0..7.
constexpr int SIM_KEY_MV[SIM_KEY_CODES] = {800, 1600, 1000, 1200, 1400, 1800, 400, 600};

std::mutex keys_lock;
int held[SIM_KEY_CODES]; // held keys, oldest first
int held_count = 0;

void remove_locked(int code) {
    int kept = 0;
    for (int i = 0; i < held_count; ++i)
        if (held[i] != code) held[kept++] = held[i];
    held_count = kept;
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
    remove_locked(code);
}

void sim_keys_clear() {
    std::lock_guard<std::mutex> g(keys_lock);
    held_count = 0;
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

void sim_keys_apply() { fakeadc_set_millivolts(static_cast<unsigned>(sim_key_millivolts(sim_keys_current()))); }
