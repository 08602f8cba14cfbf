// The sound pump (see web_sound.h). It follows sfx_thread.cpp step for step;
// only the sleeps are points on a timeline instead of waits.
#include "web/web_sound.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "src/os/os.h"
#include "src/sound/buzzer.h"
#include "src/sound/sfx_queue_internal.h"
#include "src/sound/sfx_thread_internal.h"
#include "web/os_web.h"

namespace {

enum Step { STOPPED, LOOK, TONE_ENDS };

struct Pump {
    Step step;
    int64_t at_us; // when the step is due
    Tone tone;
};
Pump pump{STOPPED, 0, {}};

// As sfx_thread's export_again: the main thread exported the channel, so
// the repeat normally meets EBUSY; anything else is worth one line.
void export_again() {
    char channel[16];
    snprintf(channel, sizeof channel, "%d", BUZZER_PWM_CHANNEL);
    int error = 0;
    const int fd = os_open(BUZZER_EXPORT_PATH, O_WRONLY);
    if (fd < 0) {
        error = errno;
    } else {
        const ssize_t n = os_write(fd, channel, strlen(channel));
        if (n < 1) error = n < 0 ? errno : EIO;
        os_close(fd);
    }
    if (error != 0 && error != EBUSY) fprintf(stderr, "sfx: pwm export failed (%s)\n", strerror(error));
}

// The thread's play(): from a disabled channel with duty 0, so that the new
// period is never below the duty cycle still programmed.
void tone_on(const Tone &tone) {
    const uint32_t period = buzzer_period_ns(tone.freq_hz);
    buzzer_write(BUZZER_ATTR_ENABLE, "0");
    buzzer_write(BUZZER_ATTR_DUTY_CYCLE, "0");
    buzzer_write_u32(BUZZER_ATTR_PERIOD, period);
    buzzer_write_u32(BUZZER_ATTR_DUTY_CYCLE, period / 2);
    buzzer_write(BUZZER_ATTR_ENABLE, "1");
}

// One step of the loop at pump.at_us.
void run_step() {
    os_web_buzzer_stamp(pump.at_us);
    if (pump.step == LOOK) {
        const int read = sfx_queue.read_index.load(std::memory_order_relaxed);
        if (read == sfx_queue.write_index.load(std::memory_order_acquire)) {
            pump.at_us += SFX_IDLE_US;
        } else {
            pump.tone = sfx_queue.entries[read];
            tone_on(pump.tone);
            pump.step = TONE_ENDS;
            pump.at_us += static_cast<int64_t>(pump.tone.duration_ms) * 1000;
        }
    } else if (pump.step == TONE_ENDS) {
        buzzer_off();
        const int read = sfx_queue.read_index.load(std::memory_order_relaxed);
        sfx_queue.read_index.store((read + 1) % SFX_QUEUE_SLOTS, std::memory_order_release);
        pump.step = LOOK;
        pump.at_us += SFX_GAP_US;
    }
    os_web_buzzer_stamp_clear();
}

} // namespace

void web_sound_start(int64_t at_us) {
    pump = Pump{LOOK, at_us, {}};
    os_web_buzzer_stamp(at_us);
    export_again();
    buzzer_write(BUZZER_ATTR_ENABLE, "0");
    buzzer_write(BUZZER_ATTR_DUTY_CYCLE, "0");
    os_web_buzzer_stamp_clear();
}

int64_t web_sound_step(int64_t now_us) {
    while (pump.step != STOPPED && pump.at_us <= now_us) run_step();
    if (pump.step == STOPPED) return 1000000;
    return pump.at_us - now_us;
}

int64_t web_sound_finish(int64_t now_us) {
    if (pump.step == STOPPED) return now_us;
    web_sound_step(now_us);
    // The flag is seen after the sleep in progress: the idle look, or the
    // tone's end and its gap.
    if (pump.step == TONE_ENDS) run_step();
    if (pump.at_us < now_us) pump.at_us = now_us;
    os_web_buzzer_stamp(pump.at_us);
    buzzer_off();
    os_web_buzzer_stamp_clear();
    pump.step = STOPPED;
    return pump.at_us;
}
