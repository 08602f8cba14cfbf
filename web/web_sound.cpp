// The sound pump (see web_sound.h): the product's sound consumer
// (src/sound/sfx_consumer.h) on a timeline instead of a thread's sleeps.
#include "web/web_sound.h"

#include "src/sound/sfx_consumer.h"
#include "web/os_web.h"

namespace {

struct Pump {
    bool running;
    int64_t at_us; // when the next step is due
    SfxConsumer consumer;
};
Pump pump{false, 0, {}};

// The consumer's next step, its buzzer writes stamped with the time at which
// the thread would have made them.
void run_step() {
    os_web_buzzer_stamp(pump.at_us);
    pump.at_us += static_cast<int64_t>(sfx_consumer_step(&pump.consumer));
    os_web_buzzer_stamp_clear();
}

} // namespace

void web_sound_start(int64_t at_us) {
    pump = Pump{true, at_us, {}};
    os_web_buzzer_stamp(at_us);
    sfx_consumer_begin(&pump.consumer);
    os_web_buzzer_stamp_clear();
}

int64_t web_sound_step(int64_t now_us) {
    while (pump.running && pump.at_us <= now_us) run_step();
    if (!pump.running) return 1000000;
    return pump.at_us - now_us;
}

int64_t web_sound_finish(int64_t now_us) {
    if (!pump.running) return now_us;
    web_sound_step(now_us);
    // The flag is seen after the sleep in progress: the idle look, or the
    // tone's end and its gap.
    if (!sfx_consumer_may_stop(pump.consumer)) run_step();
    if (pump.at_us < now_us) pump.at_us = now_us;
    os_web_buzzer_stamp(pump.at_us);
    sfx_consumer_end(&pump.consumer);
    os_web_buzzer_stamp_clear();
    pump.running = false;
    return pump.at_us;
}
