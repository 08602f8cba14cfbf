// The PWM buzzer: export of channel 7 at start-up and the four operations on
// it. The sysfs attribute files take decimal text without newline; period and
// duty cycle are nanoseconds.
#include "src/sound/buzzer.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "src/os/exit_gate.h"
#include "src/os/os.h"
#include "src/sound/buzzer_internal.h"

bool buzzer_ready = false;
uint32_t buzzer_freq = 0;

namespace {
// Writing the channel's number here makes the core create its pwm7/ folder.
constexpr const char *BUZZER_EXPORT_PATH = "/sys/class/pwm/pwmchip0/export";

// The two attribute paths of buzzer_emergency_off, formatted by buzzer_init
// so that a signal handler finds them ready; empty until then.
char emergency_duty_path[64];
char emergency_enable_path[64];
std::atomic<bool> emergency_ready{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

// Every write to the chip after start-up passes through it: the main thread's
// exit-hold tone and shutdown, the sound thread's tones. The fatal-signal
// handler shuts it before it silences the channel, so its two writes are the
// last ones whatever either thread was doing (exit_gate.h).
ExitGate write_gate;

void attr_path(const char *attr, char *out, size_t len) {
    snprintf(out, len, "/sys/class/pwm/pwmchip0/pwm%d/%s", BUZZER_PWM_CHANNEL, attr);
}

// open, strlen, write, close: async-signal-safe.
ssize_t write_file(const char *path, const char *value, int *error) {
    const int fd = os_open(path, O_WRONLY);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    const ssize_t n = os_write(fd, value, strlen(value));
    *error = n < 0 ? errno : 0;
    os_close(fd);
    return n;
}
} // namespace

void pwm_write_attr(const char *path, const char *value) {
    int slot = 0;
    if (!exit_gate_enter(&write_gate, &slot)) return; // handed back: silent for good
    // A refused or short write changes nothing we could act on: the next
    // write goes on regardless.
    int error = 0;
    (void)write_file(path, value, &error);
    exit_gate_leave(&write_gate, slot);
}

int buzzer_export_again() {
    int slot = 0;
    if (!exit_gate_enter(&write_gate, &slot)) return 0;
    char channel[16];
    snprintf(channel, sizeof channel, "%d", BUZZER_PWM_CHANNEL);
    int error = 0;
    // A write that took nothing without an error code is an I/O failure.
    if (write_file(BUZZER_EXPORT_PATH, channel, &error) == 0) error = EIO;
    exit_gate_leave(&write_gate, slot);
    return error;
}

void buzzer_write(const char *attr, const char *value) {
    char path[64];
    attr_path(attr, path, sizeof path);
    pwm_write_attr(path, value);
}

void buzzer_write_u32(const char *attr, uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    buzzer_write(attr, text);
}

uint32_t buzzer_period_ns(uint32_t freq_hz) { return freq_hz == 0 ? 0 : 1000000000u / freq_hz; }

int buzzer_init() {
    // Whatever the export does: a channel exported by an earlier run can
    // still be silenced in an emergency.
    if (!emergency_ready.load(std::memory_order_relaxed)) {
        attr_path(BUZZER_ATTR_DUTY_CYCLE, emergency_duty_path, sizeof emergency_duty_path);
        attr_path(BUZZER_ATTR_ENABLE, emergency_enable_path, sizeof emergency_enable_path);
        emergency_ready.store(true, std::memory_order_release);
    }
    char channel[16];
    snprintf(channel, sizeof channel, "%d", BUZZER_PWM_CHANNEL);
    const int fd = os_open(BUZZER_EXPORT_PATH, O_WRONLY);
    if (fd < 0) {
        // EBUSY: the channel is exported already (an earlier run left it so).
        if (errno != EBUSY) return -1;
    } else {
        const ssize_t n = os_write(fd, channel, strlen(channel));
        if (n < 0 && errno != EBUSY) {
            os_close(fd);
            return -1;
        }
        os_close(fd);
    }
    buzzer_write(BUZZER_ATTR_ENABLE, "0");
    buzzer_write(BUZZER_ATTR_DUTY_CYCLE, "0");
    buzzer_ready = true;
    return 0;
}

void buzzer_off() {
    buzzer_write(BUZZER_ATTR_DUTY_CYCLE, "0");
    buzzer_write(BUZZER_ATTR_ENABLE, "0");
}

void buzzer_emergency_off() {
    // No write of either thread after this point; one under way on the
    // other thread lands before the two below.
    exit_gate_shut(&write_gate, EXIT_GATE_WAIT_US);
    if (!emergency_ready.load(std::memory_order_acquire)) return;
    int error = 0;
    write_file(emergency_duty_path, "0", &error);
    write_file(emergency_enable_path, "0", &error);
}

void buzzer_set_tone(uint32_t freq_hz) {
    if (freq_hz == 0 || !buzzer_ready) return;
    const uint32_t period = buzzer_period_ns(freq_hz);
    // Period first: a pitch change while sounding is two writes and no gap.
    buzzer_write_u32(BUZZER_ATTR_PERIOD, period);
    buzzer_write_u32(BUZZER_ATTR_DUTY_CYCLE, period / 2);
    if (buzzer_freq == 0) buzzer_write(BUZZER_ATTR_ENABLE, "1");
    buzzer_freq = freq_hz;
}

void buzzer_stop() {
    buzzer_off();
    buzzer_freq = 0;
}
