// PLACEHOLDER: temporary definitions until the buzzer and sound thread land.
#include "app/app.h"
#include "os/os.h"
#include "sound/buzzer.h"
#include "sound/sfx.h"

int buzzer_init() { return -1; }
void buzzer_off() {}
void *sfx_thread(void *) {
    while (quit_requested.load() == 0) os_sleep_us(8000);
    return nullptr;
}
void exit_tone_begin() {}
void exit_tone_progress(uint32_t) {}
void exit_tone_cancel() {}
void exit_tone_finish() {}
