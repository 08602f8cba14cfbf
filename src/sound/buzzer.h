// The goggles' buzzer on channel 7 of the sysfs PWM controller pwmchip0.
// A tone is a 50 % square wave; silence is duty cycle 0 and the channel off.
#pragma once

#include <cstdint>

constexpr int BUZZER_PWM_CHANNEL = 7;
constexpr const char *BUZZER_EXPORT_PATH = "/sys/class/pwm/pwmchip0/export";

extern bool buzzer_ready;
extern uint32_t buzzer_freq;

// Opens, writes the value's characters and closes; failures are ignored.
void pwm_write_attr(const char *path, const char *value);
// Writes to an attribute of channel 7 ("period", "duty_cycle", "enable").
void buzzer_write(const char *attr, const char *value);
int buzzer_init();
void buzzer_off();
void buzzer_set_tone(uint32_t freq_hz);
void buzzer_stop();
