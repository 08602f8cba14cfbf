// The PWM controller's rules: pwmchip0 of the goggles as the kernel's PWM
// core shows it in sysfs, eight channels, the buzzer on channel 7.
//
//   /sys/class/pwm/pwmchip0/export            write N: creates pwmN/
//   /sys/class/pwm/pwmchip0/unexport          write N: removes it again
//   /sys/class/pwm/pwmchip0/pwmN/period       nanoseconds
//   /sys/class/pwm/pwmchip0/pwmN/duty_cycle   nanoseconds
//   /sys/class/pwm/pwmchip0/pwmN/enable       0 or 1
//
// A number is taken as the kernel's kstrto* functions take it: an optional
// sign ('+' for all, '-' for enable), decimal, 0x hexadecimal or 0 octal,
// one optional newline, nothing after it (the text ends at a NUL); too big
// for its type is ERANGE, anything else malformed EINVAL. The core's rules:
// a channel already exported is EBUSY, one not exported cannot be unexported
// (ENODEV), a channel number beyond the chip's is ENODEV; every attribute
// write applies the whole state, and a state with period 0 or a duty cycle
// above the period is EINVAL (so a fresh channel takes no enable and no
// duty cycle before its period). A state that changes nothing never reaches
// the driver; the driver takes periods up to 32 bits. Unexporting leaves the
// channel as it was, sounding or not (the core does not stop it). The core's
// polarity and capture files are not modelled: nothing here uses them, and
// the buzzer runs at the default, normal polarity.
//
// Pure state: the caller holds the chip and its lock.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int PWMR_CHANNELS = 8;
constexpr size_t PWMR_STORE_MAX = 4096; // sysfs hands a store one page at most

enum PwmrAttr { PWMR_EXPORT = 0, PWMR_UNEXPORT, PWMR_PERIOD, PWMR_DUTY_CYCLE, PWMR_ENABLE, PWMR_ATTRS };

struct PwmrChannel {
    bool exported;
    uint64_t period_ns;
    uint64_t duty_ns;
    bool enabled;
};

struct PwmrChip {
    PwmrChannel channel[PWMR_CHANNELS];
};

// The file a path names: the attribute and, for a channel's own file, the
// channel (-1 for export and unexport). false: no file of the chip's, exported
// or not.
bool pwmr_path(const char *path, PwmrAttr *attr, int *channel);
// "export", "unexport", "period", "duty_cycle", "enable".
const char *pwmr_attr_name(PwmrAttr attr);
// Opening the file: 0, ENOENT (a channel's folder exists only while the
// channel is exported) or EACCES (export and unexport cannot be read).
int pwmr_open(const PwmrChip &chip, int channel, bool for_reading);
// A write of len bytes: how many the file took (0 for an empty write, at most
// PWMR_STORE_MAX), or minus the errno. *changed (may be null): whether the
// channel's state changed.
long pwmr_write(PwmrChip *chip, PwmrAttr attr, int channel, const char *text, size_t len, bool *changed = nullptr);
// A read: the attribute's text ("1000\n") into out (at least 24 bytes); its
// length.
size_t pwmr_read(const PwmrChip &chip, PwmrAttr attr, int channel, char *out);
