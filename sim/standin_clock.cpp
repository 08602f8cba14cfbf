// The stand-in clock (see standin_clock.h).
#include "sim/standin_clock.h"

#include <atomic>
#include <pthread.h>
#include <time.h>

#include "src/os/os.h"

namespace {
std::atomic<bool> manual{false};
std::atomic<bool> real_driver{false};
std::atomic<int64_t> manual_ns{0};
// Not atomic itself: each switch writes it before setting the flag that lets os_sleep_us read it.
pthread_t driver;
std::atomic<void (*)(int64_t)> hook{nullptr};

int64_t real_now_ns() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000ll + ts.tv_nsec;
}
} // namespace

void standin_clock_manual(bool on, int64_t start_ns) {
    real_driver.store(false);
    if (on) {
        driver = pthread_self();
        manual_ns.store(start_ns);
    }
    // Set last, so a thread that sees the manual clock on also finds its start time in place.
    manual.store(on);
}

bool standin_clock_is_manual() { return manual.load(); }

void standin_clock_drive_real() {
    manual.store(false);
    driver = pthread_self();
    real_driver.store(true);
}

void standin_clock_set_hook(void (*h)(int64_t)) { hook.store(h); }

void standin_clock_advance_us(uint64_t us) {
    // fetch_add returns the old value, so the step is added again: 1600 us from 1000 s gives
    // 1000001600000 ns.
    const int64_t now = manual_ns.fetch_add(static_cast<int64_t>(us) * 1000) + static_cast<int64_t>(us) * 1000;
    // One load serves both test and call, so a hook cleared meanwhile cannot become a null call.
    if (void (*h)(int64_t) = hook.load()) h(now);
}

int64_t standin_clock_now_ns() { return manual.load() ? manual_ns.load() : real_now_ns(); }

int os_clock_monotonic(struct timespec *ts) {
    const int64_t ns = standin_clock_now_ns();
    ts->tv_sec = static_cast<time_t>(ns / 1000000000ll);
    ts->tv_nsec = static_cast<long>(ns % 1000000000ll);
    return 0;
}

void os_sleep_us(unsigned us) {
    if (manual.load() && pthread_equal(pthread_self(), driver)) {
        standin_clock_advance_us(us);
        return;
    }
    struct timespec ts {};
    // nanosleep rejects tv_nsec of a second or more, hence the split: 1600000 us becomes 1 s and
    // 600000000 ns.
    ts.tv_sec = static_cast<time_t>(us / 1000000u);
    ts.tv_nsec = static_cast<long>(us % 1000000u) * 1000L;
    nanosleep(&ts, nullptr);
    if (real_driver.load() && pthread_equal(pthread_self(), driver))
        if (void (*h)(int64_t) = hook.load()) h(real_now_ns());
}
