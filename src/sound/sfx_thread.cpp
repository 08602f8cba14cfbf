// The sound thread: the sound queue's consumer (sfx_consumer.h) on a thread
// of its own, sleeping the wait of each step. It shares only the queue and
// the quit flag with the main thread, and looks at the flag after every sleep
// where the consumer may stop, so it stops at most a tone plus 12 ms (or
// 8 ms idle) after the flag is set.
#include "src/sound/sfx_thread.h"

#include "src/os/os.h"
#include "src/os/quit.h"
#include "src/sound/sfx_consumer.h"

namespace {

// os_sleep_us takes a 32-bit count of microseconds; a tone longer than about
// 71 minutes is slept in pieces rather than cut short by the overflow.
void sleep_us(uint64_t us) {
    constexpr uint64_t kChunkUs = 1000000000;
    while (us > kChunkUs) {
        os_sleep_us(static_cast<unsigned>(kChunkUs));
        us -= kChunkUs;
    }
    os_sleep_us(static_cast<unsigned>(us));
}

bool quit_seen() { return quit_requested.load(std::memory_order_acquire) != 0; }

} // namespace

void *sfx_thread(void *) {
    SfxConsumer consumer{};
    sfx_consumer_begin(&consumer);
    if (!quit_seen()) {
        for (;;) {
            sleep_us(sfx_consumer_step(&consumer));
            if (sfx_consumer_may_stop(consumer) && quit_seen()) break;
        }
    }
    sfx_consumer_end(&consumer);
    return nullptr;
}
