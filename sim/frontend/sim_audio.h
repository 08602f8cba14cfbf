// The buzzer made audible: the stand-in PWM channel played as the square wave
// it would drive, at the programmed period and duty cycle, whenever the
// channel is enabled with a duty cycle above 0.
#pragma once

#include <atomic>
#include <cstdint>

struct FakePwmOutput;

// What the buzzer does now; written on the game's threads by the PWM
// listener, read by the audio callback. Lock-free.
struct SimBuzzer {
    std::atomic<uint32_t> period_ns{0};
    std::atomic<uint32_t> duty_ns{0};
    std::atomic<bool> enabled{false};
};

extern SimBuzzer sim_buzzer;

// The PWM stand-in's listener: keeps sim_buzzer up to date.
void sim_audio_listener(const FakePwmOutput &out);

// One voice of square wave: where in its cycle it is.
struct SimSquare {
    double phase; // 0..1
};

constexpr float SIM_AUDIO_LEVEL = 0.18f;

// Fills `count` mono samples at `rate` Hz for the given channel settings: the
// output is high for duty/period of each cycle and low for the rest, without
// a constant offset; silence when disabled, when the duty cycle is 0, or
// when the period is 0 or too short to be played at this rate.
void sim_square_fill(SimSquare *s, uint32_t period_ns, uint32_t duty_ns, bool enabled, int rate, float *out,
                     int count);
