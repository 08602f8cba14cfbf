// The goggles' buzzer on channel 7 of the sysfs PWM controller pwmchip0.
// A tone is a 50 % square wave; silence is duty cycle 0 and the channel off.
// Every attribute write opens, writes and closes its file; nothing stays open.
#pragma once

#include <cstdint>

constexpr int BUZZER_PWM_CHANNEL = 7;
constexpr const char *BUZZER_ATTR_PERIOD = "period";
constexpr const char *BUZZER_ATTR_DUTY_CYCLE = "duty_cycle";
constexpr const char *BUZZER_ATTR_ENABLE = "enable";

// Set by a successful buzzer_init, never cleared. Main thread only.
extern bool buzzer_ready;
// Frequency last programmed by buzzer_set_tone; 0 = silent as far as
// buzzer_set_tone and buzzer_stop know. Main thread only.
extern uint32_t buzzer_freq;

// Writes to an attribute of channel 7 ("period", "duty_cycle", "enable").
void buzzer_write(const char *attr, const char *value);
// The same with a value written as "%u" decimal text.
void buzzer_write_u32(const char *attr, uint32_t value);
// One cycle of the frequency in nanoseconds, truncated; 0 for 0 Hz.
uint32_t buzzer_period_ns(uint32_t freq_hz);

// Exports the channel (EBUSY: already exported, fine) and silences it.
// 0 ready, -1 no controller or channel. Writes no message.
int buzzer_init();
// duty_cycle "0", then enable "0". Leaves buzzer_ready and buzzer_freq alone.
void buzzer_off();
// Period, then duty cycle, then enable "1" only when nothing was sounding.
// Does nothing for 0 Hz or before a successful buzzer_init.
void buzzer_set_tone(uint32_t freq_hz);
// buzzer_off, then buzzer_freq = 0.
void buzzer_stop();
// The sound thread's export at its start (buzzer_init has exported the
// channel, so this normally meets EBUSY): 0 or the errno of the failed open
// or write (EIO for a write that took nothing).
int buzzer_export_again();
// buzzer_off for a signal handler: the same two writes, to paths prepared by
// buzzer_init (nothing before it), with only open, write and close. Every
// other buzzer write of any thread is refused from then on, and one under way
// on another thread is waited for (a bounded time), so these two are the
// buzzer's last. Async-signal-safe; leaves buzzer_ready and buzzer_freq alone.
void buzzer_emergency_off();
