// Stand-in for the goggles' sysfs PWM controller pwmchip0 with the buzzer on
// channel 7: the kernel PWM core's rules (devices/pwm_rules.h) over eight
// channels whose attribute files live in memory:
//
//   /sys/class/pwm/pwmchip0/export            write "7" to create pwm7/
//   /sys/class/pwm/pwmchip0/unexport          write "7" to remove it
//   /sys/class/pwm/pwmchip0/pwm7/period       nanoseconds
//   /sys/class/pwm/pwmchip0/pwm7/duty_cycle   nanoseconds
//   /sys/class/pwm/pwmchip0/pwm7/enable       "0" or "1"
//
// As on a real sysfs, the pwm7/ files exist only once the channel has been
// exported, and exporting an exported channel fails with EBUSY (on the write,
// or on the open when busy_on_open is switched on). Every write is recorded in
// order with its path and exact bytes, accepted or not.
//
// Thread-safe: the sound thread and the main thread write the files at the
// same time, and an audio front-end reads the output from a third thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum FakePwmFile {
    FAKEPWM_EXPORT = 0,
    FAKEPWM_PERIOD,
    FAKEPWM_DUTY_CYCLE,
    FAKEPWM_ENABLE,
    FAKEPWM_UNEXPORT,
    FAKEPWM_FILES,
};

struct FakePwmWrite {
    FakePwmFile file;
    std::string path; // the full path as opened
    std::string text; // exactly the bytes written
    int error;        // 0: accepted; otherwise the errno the write failed with
    int64_t time_ns;  // stand-in clock at the write (exact under the manual clock)
};

// What the buzzer (channel 7) is doing right now.
struct FakePwmOutput {
    uint32_t period_ns;
    uint32_t duty_ns;
    bool enabled;
    bool exported;
    uint64_t changes; // counts accepted writes to channel 7's files; lets a reader see any change
};

// false: there is no PWM controller; every open fails with ENOENT.
void fakepwm_set_present(bool present);
// Channel 7 exported already (as after an earlier run): the next export is EBUSY.
void fakepwm_set_exported(bool exported);
// Export of an exported channel fails at open with EBUSY instead of at write.
void fakepwm_set_busy_on_open(bool on);
// Every open / write of this file (of any channel) fails with `error` (0
// switches it off).
void fakepwm_fail_open(FakePwmFile file, int error);
void fakepwm_fail_write(FakePwmFile file, int error);

// Every write so far, in order (the latest 65536 of them; the text of each
// cut at 47 bytes).
std::vector<FakePwmWrite> fakepwm_writes();
// How many there are, without copying them.
size_t fakepwm_write_count();
// The same as "name=text" lines ("export=7", "period=588235", "enable=1";
// another channel's file is "pwm3/period=..."), accepted writes and failed
// ones alike; a failed one ends in " !errno".
std::vector<std::string> fakepwm_trace();
void fakepwm_clear_writes();
FakePwmOutput fakepwm_output();
// Descriptors of the attribute files open right now (every write closes its own).
int fakepwm_open_files();

// Called at the start of every write to an open PWM file, on the writing
// thread, before the write is applied or recorded, with nothing held (the
// hook may raise a signal, sleep, or wait for another thread): the moment
// between the program's decision to write and the write. nullptr: none;
// standin_reset() clears it.
void fakepwm_set_write_hook(void (*hook)(FakePwmFile file, const char *text, size_t len));

// Called after every accepted write to period, duty_cycle or enable, on the
// writing thread, with the new output. nullptr: none. For an audio front-end;
// standin_reset() clears it.
void fakepwm_set_listener(void (*listener)(const FakePwmOutput &output));
