// No heap allocation in the main loop: the whole program (app_main with the
// stand-in devices, in a forked child as the other whole-program tests run
// it) plays over 1000 frames at 1080 on the manual clock while every allocation
// of its main thread is counted. The count must be 0.
//
// Method:
// - This executable defines malloc, calloc, realloc, free, aligned_alloc,
//   posix_memalign, memalign, valloc and pvalloc (forwarding to glibc's
//   __libc_* entry points, which glibc provides for exactly this kind of
//   replacement) and every operator new and delete (forwarding to the same
//   allocator). So every allocation of the process, whether the program's
//   code, the C++ library or the C library makes it, passes a counter.
// - The linker wraps main_loop (-Wl,--wrap=_Z9main_loopii): the wrapper
//   switches counting on as the loop starts and off when it returns, and
//   notes the thread that runs it. Only that thread is counted, so the sound
//   thread (which plays tones through the stand-in buzzer, a device the
//   goggles do not allocate for) stays out of the count; start-up and
//   shutdown stay out because they are outside the loop.
// - Stand-in calls are kept out by construction: the stand-in framebuffer's
//   record of ioctls (a vector that grows with every page flip) is reserved
//   up front, and the clock hook through which this test plays (autoplay on
//   the stand-in ADC, between the game's turns, as the simulator does) turns
//   counting off while it runs. Everything else the main thread does during
//   the loop is the program's own work and is counted, including what it asks
//   of the C library (snprintf of the score texts, log lines, the best-score
//   file at game over).
// - A control first proves that the counter sees allocations at all (one
//   malloc and one operator new, made through pointers the compiler cannot
//   see through). The first allocations counted in the loop, if any, are
//   reported with a backtrace.
#include <execinfo.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/app_runner.h"
#include "src/game/game.h"
#include "sim/fake_adc.h"
#include "sim/fake_fb.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "sim/frontend/sim_autoplay.h"
#include "sim/frontend/sim_keys.h"
#include "tests/support/bridge_port_lock.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *ptr, size_t size);
void __libc_free(void *ptr);
void *__libc_memalign(size_t alignment, size_t size);
void *__libc_valloc(size_t size);
void *__libc_pvalloc(size_t size);
}

namespace {

constexpr int TRACES = 4;
constexpr int TRACE_DEPTH = 24;

struct Trace {
    const char *kind;
    size_t size;
    int depth;
    void *frames[TRACE_DEPTH];
};

std::atomic<bool> counting{false};
pthread_t counted_thread;
std::atomic<long> allocations{0};
bool tracing = false; // only ever touched by the counted thread
Trace traces[TRACES];

void note(const char *kind, size_t size) {
    if (!counting.load(std::memory_order_relaxed) || !pthread_equal(pthread_self(), counted_thread) || tracing)
        return;
    const long n = allocations.fetch_add(1);
    if (n < TRACES) {
        tracing = true;
        traces[n].kind = kind;
        traces[n].size = size;
        traces[n].depth = backtrace(traces[n].frames, TRACE_DEPTH);
        tracing = false;
    }
}

void *aligned(size_t alignment, size_t size) {
    if (alignment < sizeof(void *)) alignment = sizeof(void *);
    return __libc_memalign(alignment, size);
}

void *new_or_fail(size_t size) {
    void *p = __libc_malloc(size == 0 ? 1 : size);
    if (p == nullptr) std::abort(); // this test never runs out of memory
    return p;
}

} // namespace

// ---- the C allocator ---------------------------------------------------------------

extern "C" {
void *malloc(size_t size) {
    note("malloc", size);
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
    note("calloc", count * size);
    return __libc_calloc(count, size);
}
void *realloc(void *ptr, size_t size) {
    note("realloc", size);
    return __libc_realloc(ptr, size);
}
void free(void *ptr) { __libc_free(ptr); }
void *aligned_alloc(size_t alignment, size_t size) {
    note("aligned_alloc", size);
    return aligned(alignment, size);
}
void *memalign(size_t alignment, size_t size) {
    note("memalign", size);
    return aligned(alignment, size);
}
int posix_memalign(void **out, size_t alignment, size_t size) {
    note("posix_memalign", size);
    void *p = aligned(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void *valloc(size_t size) {
    note("valloc", size);
    return __libc_valloc(size);
}
void *pvalloc(size_t size) {
    note("pvalloc", size);
    return __libc_pvalloc(size);
}
}

// ---- operator new and delete ---------------------------------------------------------

void *operator new(size_t size) {
    note("operator new", size);
    return new_or_fail(size);
}
void *operator new[](size_t size) {
    note("operator new[]", size);
    return new_or_fail(size);
}
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    note("operator new", size);
    return __libc_malloc(size == 0 ? 1 : size);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
    note("operator new[]", size);
    return __libc_malloc(size == 0 ? 1 : size);
}
void *operator new(size_t size, std::align_val_t a) {
    note("operator new", size);
    void *p = aligned(static_cast<size_t>(a), size == 0 ? 1 : size);
    if (p == nullptr) std::abort();
    return p;
}
void *operator new[](size_t size, std::align_val_t a) {
    note("operator new[]", size);
    void *p = aligned(static_cast<size_t>(a), size == 0 ? 1 : size);
    if (p == nullptr) std::abort();
    return p;
}
void *operator new(size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
    note("operator new", size);
    return aligned(static_cast<size_t>(a), size == 0 ? 1 : size);
}
void *operator new[](size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
    note("operator new[]", size);
    return aligned(static_cast<size_t>(a), size == 0 ? 1 : size);
}
void operator delete(void *p) noexcept { __libc_free(p); }
void operator delete[](void *p) noexcept { __libc_free(p); }
void operator delete(void *p, size_t) noexcept { __libc_free(p); }
void operator delete[](void *p, size_t) noexcept { __libc_free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { __libc_free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { __libc_free(p); }
void operator delete(void *p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { __libc_free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { __libc_free(p); }

// ---- the loop, wrapped ------------------------------------------------------------------

extern "C" void __real__Z9main_loopii(int seconds_limit, int32_t start_ms);
extern "C" void __wrap__Z9main_loopii(int seconds_limit, int32_t start_ms) {
    counted_thread = pthread_self();
    counting.store(true);
    __real__Z9main_loopii(seconds_limit, start_ms);
    counting.store(false);
}

namespace {

// What the child saw, printed for the parent by the run's `after`.
Autoplay autoplay;
int64_t run_start_ns = 0;
int held_key = 8; // KEY_NONE
int pans_seen = 0;
int play_frames = 0;

// Between the game's turns: count the frames shown in play and hold the key
// the autoplay wants. Not the program's work: counting is off meanwhile.
void play_hook(int64_t now_ns) {
    const bool was = counting.exchange(false);
    const int pans = fakefb().calls[FAKEFB_PAN];
    if (pans != pans_seen) {
        if (game.state == STATE_PLAY) play_frames += pans - pans_seen;
        pans_seen = pans;
    }
    const int key = autoplay_step(&autoplay, game, static_cast<uint32_t>((now_ns - run_start_ns) / 1000000));
    if (key != held_key) {
        fakeadc_set_millivolts(static_cast<unsigned>(sim_key_millivolts(key)));
        held_key = key;
    }
    counting.store(was);
}

// The counter sees an allocation made through a pointer it cannot see through.
long control_count() {
    void *(*volatile c_alloc)(size_t) = &malloc;
    void *(*volatile cxx_alloc)(size_t) = static_cast<void *(*)(size_t)>(&::operator new);
    counted_thread = pthread_self();
    allocations.store(0);
    counting.store(true);
    void *a = c_alloc(24);
    void *b = cxx_alloc(24);
    counting.store(false);
    free(a);
    ::operator delete(b);
    const long n = allocations.exchange(0);
    for (Trace &t : traces) t = Trace{};
    return n;
}

std::string record_dir;

TEST(Alloc, NoHeapAllocationInTheMainLoop) {
    // The program's link subscribes on the real port: this run's turn on it.
    const BridgePortLock port_turn;
    ASSERT_TRUE(port_turn.held()) << port_turn.error();
    char dir[] = "/tmp/brikfall-alloc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    record_dir = dir;
    ASSERT_EQ(system(("mkdir -p " + record_dir + "/norax-x/data").c_str()), 0);

    const AppRun run = run_app(
        {"--seconds", "42"},
        [] {
            printf("control=%ld\n", control_count());
            // backtrace loads its unwinder on first use; do that now.
            void *frames[4];
            backtrace(frames, 4);
            fakefb_set_panel(1080);
            standin_set_record_dir(record_dir.c_str());
            standin_clock_manual(true);
            run_start_ns = standin_clock_now_ns();
            autoplay_reset(&autoplay);
            standin_clock_set_hook(play_hook);
        },
        [](int) {
            printf("allocations=%ld frames=%d play=%d\n", allocations.load(), fakefb().calls[FAKEFB_PAN],
                   play_frames);
            fflush(stdout);
            for (int k = 0; k < TRACES && k < allocations.load(); ++k) {
                printf("allocation %d: %s of %zu bytes at\n", k + 1, traces[k].kind, traces[k].size);
                fflush(stdout);
                backtrace_symbols_fd(traces[k].frames, traces[k].depth, 1);
            }
        });
    EXPECT_EQ(system(("rm -rf " + record_dir).c_str()), 0);

    ASSERT_EQ(run.status, 0) << run.err;
    long control = -1, count = -1;
    int frames = 0, play = 0;
    ASSERT_EQ(sscanf(run.out.c_str(), "control=%ld\nallocations=%ld frames=%d play=%d", &control, &count, &frames,
                     &play),
              4)
        << run.out;
    ASSERT_EQ(control, 2) << "the counter does not see allocations";
    // Enough of the run is real play, not title and panels.
    EXPECT_GE(frames, 1000);
    EXPECT_GE(play, 500);
    EXPECT_EQ(count, 0) << run.out;
    // Read by bench/run.sh for docs/performance.md.
    printf("alloc: %ld allocations in %d frames (%d in play)\n", count, frames, play);
}

} // namespace
