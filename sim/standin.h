// The stand-in backend of the operating-system seam, linked into the tests and
// the simulator (never into nrxbrikfall). It routes the goggles' device paths
// to the stand-in devices of this folder and passes every other path to the
// real system call. The controller link's socket is a private loopback inside
// the process unless a run asks for the real network (fake_loopback.h).
//
// A stand-in descriptor is a real descriptor of /dev/null, so its number can
// never collide with a real file's, and closing it is an ordinary close.
//
// The program's crash and hang-up handler pans the framebuffer home and
// silences the buzzer through the seam (os_open, os_write, os_close, os_ioctl)
// from inside a signal handler. So the path those calls take here is safe to
// enter from a handler that interrupted any of them: the descriptor table is
// lock-free, and the framebuffer and PWM stand-ins hold every signal off while
// they touch their records (StandinSignalsHeld). Those records are fixed-size
// rings: nothing on the handler's path allocates (an allocation there could
// meet the allocator's lock held by the code the signal interrupted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// One stand-in device. Every call follows the system call's contract: -1 and
// errno on failure (MAP_FAILED for mmap). `handle` is what open returned.
struct StandinDevice {
    const char *name;
    bool (*owns)(const char *path);
    int (*open)(const char *path, int flags, unsigned mode);
    ssize_t (*read)(int handle, void *buf, size_t len);     // nullptr: EINVAL
    ssize_t (*write)(int handle, const void *buf, size_t len); // nullptr: EINVAL
    int (*ioctl)(int handle, unsigned long request, void *arg); // nullptr: ENOTTY
    void *(*mmap)(int handle, size_t len, int prot, int flags, int64_t offset); // nullptr: ENODEV
    int (*fsync)(int handle);                               // nullptr: nothing to flush
    int (*fstat)(int handle, struct stat *st);              // nullptr: a character device
    int (*close)(int handle);
    int (*rename)(const char *from, const char *to);        // nullptr: EPERM
    int (*unlink)(const char *path);                        // nullptr: EPERM
    void (*reset)();
};

// Puts every stand-in device, the record folder and the clock back to their
// defaults (a 1280x720 framebuffer that accepts everything, real clock, ...).
void standin_reset();

// The best-score folder: paths under /record/ are mapped into `dir` (no
// mapping: they do not exist).
void standin_set_record_dir(const char *dir);
// Translates a /record/ path into the folder; returns false when there is no
// mapping. Other paths are copied unchanged.
bool standin_translate_path(const char *path, char *out, size_t out_len);

// Called with the path at the start of every os_open (tests use it to deliver
// a signal at a chosen point of start-up). nullptr: none.
void standin_set_open_hook(void (*hook)(const char *path));

// The lowest descriptor os_open or a socket of the seam returned since the
// last standin_reset, -1 when none: whether a device or the best file ever
// got one of the standard streams' descriptors 0 to 2.
int standin_lowest_descriptor();

// Every signal held off for the lifetime of the object, on this thread: no
// handler can run in the middle of a stand-in's update of its records. The
// kernel's call itself, not glibc's: glibc leaves signals 32 and 33 out of a
// mask it sets, so restoring through it would let those two through in the
// middle of the game's fatal-signal handler, which blocks them.
class StandinSignalsHeld {
public:
#ifdef SYS_rt_sigprocmask
    StandinSignalsHeld() {
        const unsigned long long all = ~0ull;
        syscall(SYS_rt_sigprocmask, SIG_BLOCK, &all, &old_, sizeof old_);
    }
    ~StandinSignalsHeld() { syscall(SYS_rt_sigprocmask, SIG_SETMASK, &old_, nullptr, sizeof old_); }
#else // WebAssembly: no kernel below, no handler to hold off but the C library's
    StandinSignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~StandinSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
#endif
    StandinSignalsHeld(const StandinSignalsHeld &) = delete;
    StandinSignalsHeld &operator=(const StandinSignalsHeld &) = delete;

private:
#ifdef SYS_rt_sigprocmask
    unsigned long long old_ = 0; // the kernel's mask of 64 signals
#else
    sigset_t old_{};
#endif
};

// The journal: a descriptor to which the framebuffer and PWM stand-ins also
// report what the program did to them, one line per effect, written at once
// with write(2). It outlives a process that a signal kills, so a test can see
// what a crash handler did after the child has died:
//   "fb0 pan <yoffset> <result>"      every FBIOPAN_DISPLAY
//   "pwm <file>=<text>[ !<errno>]"    every write to a PWM file
// -1 (the default, and after standin_reset): no journal. The caller owns the
// descriptor.
void standin_set_journal(int fd);
// Writes the pieces one after the other and a newline to the journal, as one
// write; nothing when there is none. Async-signal-safe: no allocation, no
// lock, no stdio. A line is cut at 200 bytes.
void standin_journal(std::initializer_list<const char *> pieces);
// The decimal text of `value` in `out` (at least 24 bytes); returns `out`.
const char *standin_decimal(long long value, char *out);
