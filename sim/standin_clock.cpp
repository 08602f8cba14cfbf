// The stand-in clock (see standin_clock.h).
#include "sim/standin_clock.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <time.h>

#include "src/os/os.h"

namespace {
// Serves monotonic time and sleeps from either the real clock or a counter that moves only when
// advanced. In manual mode, a sleep on the driver thread moves the counter and then runs the hooks
// with the new time; other threads really sleep. Hooks are registered under hooks_lock but called
// without it, so a hook may itself add or remove hooks without deadlock.
std::atomic<bool> manual{false};
std::atomic<bool> real_driver{false};
std::atomic<int64_t> manual_ns{0};
// Not atomic: it is written before the flag (manual or real_driver) that sends other threads to
// read it is set.
pthread_t driver;

// The hooks: a slot's function is read without the lock by the advancing
// thread; adding and removing (and the owners' counts) take the lock.
struct HookSlot {
    std::atomic<StandinClockHook> hook{nullptr};
    int owners = 0;
};
HookSlot hooks[STANDIN_CLOCK_HOOKS];
std::mutex hooks_lock;
StandinClockHook driver_hook = nullptr; // the one standin_clock_set_hook set

bool add_locked(StandinClockHook h) {
    HookSlot *free_slot = nullptr;
    for (HookSlot &s : hooks) {
        if (s.owners > 0 && s.hook.load() == h) {
            s.owners++;
            return true;
        }
        // The search goes on past a free slot because h may sit in a later one. With slot 0 free
        // and h in slot 1, stopping early would list h twice.
        if (s.owners == 0 && free_slot == nullptr) free_slot = &s;
    }
    if (free_slot == nullptr) {
        fprintf(stderr, "standin clock: more than %d hooks at once\n", STANDIN_CLOCK_HOOKS);
        return false;
    }
    free_slot->owners = 1;
    free_slot->hook.store(h);
    return true;
}

void remove_locked(StandinClockHook h) {
    for (HookSlot &s : hooks) {
        if (s.owners > 0 && s.hook.load() == h) {
            if (--s.owners == 0) s.hook.store(nullptr);
            return;
        }
    }
}

// Every hook on the list as it stands now, in the order of their slots.
void call_hooks(int64_t now_ns) {
    StandinClockHook now[STANDIN_CLOCK_HOOKS];
    int n = 0;
    for (HookSlot &s : hooks)
        if (StandinClockHook h = s.hook.load()) now[n++] = h;
    for (int i = 0; i < n; ++i) now[i](now_ns);
}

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
        // The start time is in place before manual turns on, so no reader that sees the new mode
        // gets the old time.
        manual_ns.store(start_ns);
    }
    manual.store(on);
}

bool standin_clock_is_manual() { return manual.load(); }

void standin_clock_drive_real() {
    manual.store(false);
    driver = pthread_self();
    real_driver.store(true);
}

bool standin_clock_add_hook(StandinClockHook h) {
    if (h == nullptr) return true;
    std::lock_guard<std::mutex> g(hooks_lock);
    return add_locked(h);
}

void standin_clock_remove_hook(StandinClockHook h) {
    if (h == nullptr) return;
    std::lock_guard<std::mutex> g(hooks_lock);
    remove_locked(h);
}

void standin_clock_set_hook(StandinClockHook h) {
    std::lock_guard<std::mutex> g(hooks_lock);
    if (driver_hook != nullptr) remove_locked(driver_hook);
    driver_hook = nullptr;
    // Remembered only if it was added; otherwise the next call could take off a use belonging to
    // another owner.
    if (h != nullptr && add_locked(h)) driver_hook = h;
}

void standin_clock_clear_hooks() {
    std::lock_guard<std::mutex> g(hooks_lock);
    for (HookSlot &s : hooks) {
        s.owners = 0;
        s.hook.store(nullptr);
    }
    driver_hook = nullptr;
}

void standin_clock_advance_us(uint64_t us) {
    // fetch_add returns the time before the step, so the step is added again: from the default
    // start, 9000 us gives 1000009000000 ns.
    const int64_t now = manual_ns.fetch_add(static_cast<int64_t>(us) * 1000) + static_cast<int64_t>(us) * 1000;
    call_hooks(now);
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
    ts.tv_sec = static_cast<time_t>(us / 1000000u);
    // nanosleep rejects a nanosecond part of a full second or more, hence the split: 1500000 us
    // becomes 1 s and 500000000 ns.
    ts.tv_nsec = static_cast<long>(us % 1000000u) * 1000L;
    nanosleep(&ts, nullptr);
    if (real_driver.load() && pthread_equal(pthread_self(), driver)) call_hooks(real_now_ns());
}
