// A gate in front of a device that the fatal-signal handler hands back.
//
// The handler runs on whichever thread the signal hit, while the other thread
// may be in the middle of its own write to the same device: a page flip, a
// buzzer attribute. Its hand-back must be the device's last write, so it
// shuts the gate for good and waits for whoever is inside to come out before
// it writes. The writer's side and the handler's side are the two halves of
// Dekker's handshake, each with sequentially consistent atomics: the writer
// takes a slot with its thread id and then looks at `shut`; the handler sets
// `shut` and then looks at the slots. In the single order of those four
// operations one of the two sees the other: either the writer sees the gate
// shut and touches nothing, or the handler sees the writer inside and waits
// until its write has landed.
//
// A slot holds the id of the thread inside, so that a handler that
// interrupted a write on its own thread does not wait for it: that write
// never resumes, since the handler ends the process. The wait is bounded
// (a writer stuck in a driver must not keep the process from ending) and
// sleeps with nanosleep; everything on the handler's side is
// async-signal-safe: atomics, gettid and nanosleep.
#pragma once

#include <sched.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

constexpr int EXIT_GATE_SLOTS = 4; // writers inside at once (the product has two threads)

struct ExitGate {
    std::atomic<pid_t> inside[EXIT_GATE_SLOTS]; // 0: free; else the thread id of a writer
    std::atomic<bool> shut;
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the gate is read from signal handlers");

// How long the handler waits for a writer on another thread: a write to a
// sysfs attribute or a pan takes microseconds; a second is a writer that is
// not coming back.
constexpr unsigned EXIT_GATE_WAIT_US = 1000000;

// Enters the gate: true and a slot (for exit_gate_leave) when the device may
// be written; false once the gate is shut, and then nothing may be written.
inline bool exit_gate_enter(ExitGate *gate, int *slot) {
    const pid_t self = gettid();
    for (;;) {
        for (int i = 0; i < EXIT_GATE_SLOTS; ++i) {
            pid_t expected = 0;
            if (gate->inside[i].compare_exchange_strong(expected, self, std::memory_order_seq_cst)) {
                if (gate->shut.load(std::memory_order_seq_cst)) {
                    gate->inside[i].store(0, std::memory_order_release);
                    return false;
                }
                *slot = i;
                return true;
            }
        }
        sched_yield(); // more writers than slots: never in the product
    }
}

inline void exit_gate_leave(ExitGate *gate, int slot) { gate->inside[slot].store(0, std::memory_order_release); }

// A pause in real time for a signal handler that waits for another thread:
// async-signal-safe, and never the seam's os_sleep_us, whose stand-in may
// move a manual clock instead of sleeping (the other thread needs real time
// to come out, not game time). `ns` below one second.
inline void exit_gate_pause_ns(long ns) {
    const struct timespec step = {0, ns};
    nanosleep(&step, nullptr);
}

// Shuts the gate for good and waits, up to `max_wait_us`, until no thread
// but the caller is inside. True when everyone else came out in time.
// Async-signal-safe.
inline bool exit_gate_shut(ExitGate *gate, unsigned max_wait_us) {
    gate->shut.store(true, std::memory_order_seq_cst);
    const pid_t self = gettid();
    constexpr long STEP_NS = 100000;
    for (unsigned long waited_ns = 0;; waited_ns += STEP_NS) {
        bool others = false;
        for (int i = 0; i < EXIT_GATE_SLOTS; ++i) {
            const pid_t t = gate->inside[i].load(std::memory_order_seq_cst);
            if (t != 0 && t != self) others = true;
        }
        if (!others) return true;
        if (waited_ns >= static_cast<unsigned long>(max_wait_us) * 1000ul) return false;
        exit_gate_pause_ns(STEP_NS);
    }
}
