// The buzzer made audible (see sim_audio.h).
#include "sim/frontend/sim_audio.h"

#include "sim/fake_pwm.h"

// Carries the buzzer's settings from the PWM listener to the audio side in atomics, and makes
// samples whose phase runs on from one buffer to the next.
SimBuzzer sim_buzzer;

void sim_audio_listener(const FakePwmOutput &out) {
    sim_buzzer.period_ns.store(out.period_ns);
    sim_buzzer.duty_ns.store(out.duty_ns);
    sim_buzzer.enabled.store(out.enabled);
}

void sim_square_fill(SimSquare *s, uint32_t period_ns, uint32_t duty_ns, bool enabled, int rate, float *out,
                     int count) {
    const double freq = period_ns > 0 ? 1e9 / static_cast<double>(period_ns) : 0.0;
    // Below half the rate, step stays under 0.5, so one subtraction per sample keeps the phase
    // below 1.
    const bool audible = enabled && duty_ns > 0 && freq > 0.0 && rate > 0 && freq < rate / 2.0;
    if (!audible) {
        for (int i = 0; i < count; ++i) out[i] = 0.0f;
        s->phase = 0.0;
        return;
    }
    double high = static_cast<double>(duty_ns) / static_cast<double>(period_ns);
    // A duty longer than the period counts as constantly high, which makes `up` 0: silence.
    if (high > 1.0) high = 1.0;
    const double step = freq / rate;
    // High for `high` of the cycle: (1 - high) up, `high` down, so the mean is 0.
    const float up = static_cast<float>(2.0 * (1.0 - high)) * SIM_AUDIO_LEVEL;
    // At a quarter duty, up is 0.27 and down -0.09, and 0.25 * 0.27 equals 0.75 * 0.09.
    const float down = static_cast<float>(-2.0 * high) * SIM_AUDIO_LEVEL;
    for (int i = 0; i < count; ++i) {
        out[i] = s->phase < high ? up : down;
        s->phase += step;
        if (s->phase >= 1.0) s->phase -= 1.0;
    }
}
