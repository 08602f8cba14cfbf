// Stand-in for the sysfs PWM controller pwmchip0 (see fake_pwm.h).
#include "sim/fake_pwm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <atomic>
#include <mutex>

#include "devices/pwm_rules.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"

namespace {

// Keeps an in-memory PWM chip behind the backend's open, read, write and close calls. An open
// turns a sysfs path into an attribute and a channel and stores them in a slot of a fixed table;
// the slot's index is the handle the other calls take. The `pwmr_*` functions decide what the chip
// accepts, while this code adds failure switches, a record of writes and a journal line. All of
// that state sits in one `PwmChip` behind one lock; only the write hook lives outside it. A write
// runs the hook first, then applies and records under the lock, then tells the listener once the
// lock is free.
constexpr const char *kFileNames[FAKEPWM_FILES] = {"export", "period", "duty_cycle", "enable", "unexport"};
constexpr int kBuzzer = 7;

FakePwmFile file_of(PwmrAttr attr) {
    switch (attr) {
    case PWMR_EXPORT:
        return FAKEPWM_EXPORT;
    case PWMR_UNEXPORT:
        return FAKEPWM_UNEXPORT;
    case PWMR_PERIOD:
        return FAKEPWM_PERIOD;
    case PWMR_DUTY_CYCLE:
        return FAKEPWM_DUTY_CYCLE;
    default:
        return FAKEPWM_ENABLE;
    }
}

// The file's name as the record shows it: channel 7's files by their own
// name, another channel's as "pwmN/name".
const char *shown_name(FakePwmFile file, int channel, char *out) {
    // This result points into the name table and leaves `out` untouched; otherwise it points into
    // `out`, which must live as long as the result is used.
    if (channel < 0 || channel == kBuzzer) return kFileNames[file];
    out[0] = 'p';
    out[1] = 'w';
    out[2] = 'm';
    // One digit is written, so this holds for channels 0 to 9. Channel 3's duty cycle gives
    // "pwm3/duty_cycle", 16 bytes with the terminator.
    out[3] = static_cast<char>('0' + channel);
    out[4] = '/';
    strcpy(out + 5, kFileNames[file]);
    return out;
}

// Builds strings on the heap, so it serves the copying out of the record and not the write path.
std::string path_of(FakePwmFile file, int channel) {
    std::string path = "/sys/class/pwm/pwmchip0/";
    if (channel >= 0) path += "pwm" + std::to_string(channel) + "/";
    return path + kFileNames[file];
}

constexpr int kMaxOpen = 64;

// The record of writes keeps fixed-size entries in a ring: a write may come
// from the program's fatal-signal handler, which must not allocate. The
// oldest go once it is full (a long simulator session); a test's run writes
// far fewer.
constexpr size_t kMaxWrites = 1u << 16;
// Must stay at 255 or below, because `WriteEntry::len` is an unsigned char.
constexpr size_t kMaxText = 47;
struct WriteEntry {
    FakePwmFile file;
    int channel; // -1: export or unexport
    unsigned char len;
    char text[kMaxText];
    int error;
    int64_t time_ns;
};

struct OpenFile {
    bool used;
    PwmrAttr attr;
    int channel;
    int flags;
};

struct PwmChip {
    bool present;
    bool busy_on_open;
    int fail_open[FAKEPWM_FILES];
    int fail_write[FAKEPWM_FILES];
    PwmrChip rules;
    uint64_t changes;
    WriteEntry writes[kMaxWrites];
    size_t first_write, write_count;
    OpenFile open[kMaxOpen];
    int open_files;
    void (*listener)(const FakePwmOutput &);
};

std::mutex lock;
PwmChip chip;

// The chip's records are touched from the program's signal handler too: every
// signal is held off on this thread while the lock is held, so that no
// handler can run here and wait for the lock that this thread holds.
struct Locked {
    // Members are built in this order and destroyed in reverse: signals are held before the lock
    // is taken and let through only after it is released.
    StandinSignalsHeld held;
    std::lock_guard<std::mutex> guard{lock};
};

// Takes no lock itself. Clearing the slots makes handles opened earlier fail with EBADF until a
// new open reuses their slot.
void reset_locked() {
    chip.present = true;
    chip.busy_on_open = false;
    for (int f = 0; f < FAKEPWM_FILES; ++f) chip.fail_open[f] = chip.fail_write[f] = 0;
    chip.rules = PwmrChip{};
    chip.changes = 0;
    chip.first_write = chip.write_count = 0;
    for (OpenFile &o : chip.open) o = OpenFile{};
    chip.open_files = 0;
    chip.listener = nullptr;
}

// On a full ring with `first_write` 0, the start moves to 1, the count drops to 65535, and the new
// entry lands in (1 + 65535) % 65536 = 0, the slot just given up.
void record_locked(const WriteEntry &w) {
    if (chip.write_count == kMaxWrites) {
        chip.first_write = (chip.first_write + 1) % kMaxWrites;
        chip.write_count--;
    }
    chip.writes[(chip.first_write + chip.write_count) % kMaxWrites] = w;
    chip.write_count++;
}

// `i` counts from the oldest kept entry and must be below `write_count`.
const WriteEntry &write_at_locked(size_t i) { return chip.writes[(chip.first_write + i) % kMaxWrites]; }

// Atomic, so that `pwm_write` can fetch it without the chip's lock.
std::atomic<void (*)(FakePwmFile, const char *, size_t)> write_hook{nullptr};

void pwm_reset() {
    Locked g;
    reset_locked();
    write_hook.store(nullptr);
}

FakePwmOutput output_locked() {
    const PwmrChannel &ch = chip.rules.channel[kBuzzer];
    // The buzzer's driver takes no period beyond 32 bits, and the duty cycle
    // stays below the period.
    return FakePwmOutput{static_cast<uint32_t>(ch.period_ns), static_cast<uint32_t>(ch.duty_ns), ch.enabled,
                         ch.exported, chip.changes};
}

bool pwm_owns(const char *path) { return strncmp(path, "/sys/class/pwm/", sizeof "/sys/class/pwm/" - 1) == 0; }

int pwm_open(const char *path, int flags, unsigned) {
    Locked g;
    if (!chip.present) {
        errno = ENOENT;
        return -1;
    }
    PwmrAttr attr;
    int channel = -1;
    if (!pwmr_path(path, &attr, &channel)) {
        errno = ENOENT;
        return -1;
    }
    const FakePwmFile file = file_of(attr);
    // Checked before the failure switches, so a file of an unexported channel gives ENOENT even
    // when `fail_open` is set for it.
    if (channel >= 0 && !chip.rules.channel[channel].exported) {
        errno = ENOENT; // the channel's folder appears once it is exported
        return -1;
    }
    if (chip.fail_open[file] != 0) {
        errno = chip.fail_open[file];
        return -1;
    }
    if (file == FAKEPWM_EXPORT && chip.busy_on_open && chip.rules.channel[kBuzzer].exported) {
        errno = EBUSY;
        return -1;
    }
    // The last argument is true for O_RDWR as well as O_RDONLY.
    if (const int error = pwmr_open(chip.rules, channel, (flags & O_ACCMODE) != O_WRONLY)) {
        errno = error;
        return -1;
    }
    for (int h = 0; h < kMaxOpen; ++h) {
        if (!chip.open[h].used) {
            chip.open[h] = OpenFile{true, attr, channel, flags};
            chip.open_files++;
            return h;
        }
    }
    errno = EMFILE;
    return -1;
}

ssize_t pwm_write(int handle, const void *buf, size_t len) {
    FakePwmOutput after{};
    void (*listener)(const FakePwmOutput &) = nullptr;
    int error = 0;
    long taken = 0;
    if (void (*hook)(FakePwmFile, const char *, size_t) = write_hook.load()) {
        FakePwmFile file = FAKEPWM_FILES;
        {
            // The lock ends with this small scope, before the hook is called: a hook that raises a
            // signal whose handler writes here would otherwise wait for its own thread's lock.
            Locked g;
            if (handle >= 0 && handle < kMaxOpen && chip.open[handle].used) file = file_of(chip.open[handle].attr);
        }
        if (file != FAKEPWM_FILES) hook(file, static_cast<const char *>(buf), len);
    }
    {
        Locked g;
        // Looked up afresh, since the file may have been closed while the hook ran.
        if (handle < 0 || handle >= kMaxOpen || !chip.open[handle].used) {
            errno = EBADF;
            return -1;
        }
        const OpenFile &o = chip.open[handle];
        if ((o.flags & O_ACCMODE) == O_RDONLY) {
            errno = EBADF;
            return -1;
        }
        const FakePwmFile file = file_of(o.attr);
        WriteEntry w{};
        w.file = file;
        w.channel = o.channel;
        w.len = static_cast<unsigned char>(len < kMaxText ? len : kMaxText);
        memcpy(w.text, buf, w.len);
        w.time_ns = standin_clock_now_ns();
        // A switched failure skips `pwmr_write`, leaving the chip's values as they were, yet the
        // attempt is still recorded with its error.
        if (chip.fail_write[file] != 0) {
            error = chip.fail_write[file];
        } else {
            taken = pwmr_write(&chip.rules, o.attr, o.channel, static_cast<const char *>(buf), len);
            // A refusal comes back as a negative errno: -16 becomes error 16.
            if (taken < 0) error = static_cast<int>(-taken);
        }
        w.error = error;
        record_locked(w);
        char text[32] = "", err[24] = "", name[24];
        const size_t shown = len < sizeof text - 1 ? len : sizeof text - 1;
        memcpy(text, buf, shown);
        text[shown] = '\0';
        standin_journal({"pwm ", shown_name(file, o.channel, name), "=", text, error != 0 ? " !" : "",
                         error != 0 ? standin_decimal(error, err) : ""});
        // Export and unexport carry channel -1, so they neither raise the counter nor reach the
        // listener.
        if (error == 0 && o.channel == kBuzzer) {
            chip.changes++;
            // Copied under the lock, so the listener gets the output this write produced even if
            // another thread writes next.
            after = output_locked();
            listener = chip.listener;
        }
    }
    if (error != 0) {
        errno = error;
        return -1;
    }
    // Runs with the lock released, so a listener may call `fakepwm_output` without deadlock.
    if (listener) listener(after);
    return static_cast<ssize_t>(taken);
}

ssize_t pwm_read(int handle, void *buf, size_t len) {
    Locked g;
    if (handle < 0 || handle >= kMaxOpen || !chip.open[handle].used) {
        errno = EBADF;
        return -1;
    }
    const OpenFile &o = chip.open[handle];
    if ((o.flags & O_ACCMODE) == O_WRONLY) {
        errno = EBADF;
        return -1;
    }
    char text[24];
    // The value is formatted afresh on each read and given from its start; no file position is
    // kept.
    const size_t all = pwmr_read(chip.rules, o.attr, o.channel, text);
    const size_t n = all < len ? all : len;
    memcpy(buf, text, n);
    return static_cast<ssize_t>(n);
}

int pwm_close(int handle) {
    Locked g;
    // A free slot is left alone, so a repeated close does not lower `open_files` twice.
    if (handle < 0 || handle >= kMaxOpen || !chip.open[handle].used) return 0;
    chip.open[handle] = OpenFile{};
    chip.open_files--;
    return 0;
}

// Without this the zeroed chip would start with `present` false and refuse opens until the first
// reset.
struct PwmInit {
    PwmInit() { reset_locked(); }
} pwm_init;

} // namespace

extern const StandinDevice fake_pwm_device = {
    "pwm", pwm_owns, pwm_open, pwm_read, pwm_write, nullptr, nullptr,
    nullptr, nullptr, pwm_close, nullptr, nullptr, pwm_reset,
};

void fakepwm_set_present(bool present) {
    Locked g;
    chip.present = present;
}

// Sets the flag alone: nothing is recorded, counted or reported to the listener.
void fakepwm_set_exported(bool exported) {
    Locked g;
    chip.rules.channel[kBuzzer].exported = exported;
}

void fakepwm_set_busy_on_open(bool on) {
    Locked g;
    chip.busy_on_open = on;
}

void fakepwm_fail_open(FakePwmFile file, int error) {
    Locked g;
    if (file >= 0 && file < FAKEPWM_FILES) chip.fail_open[file] = error;
}

void fakepwm_fail_write(FakePwmFile file, int error) {
    Locked g;
    if (file >= 0 && file < FAKEPWM_FILES) chip.fail_write[file] = error;
}

std::vector<FakePwmWrite> fakepwm_writes() {
    Locked g;
    std::vector<FakePwmWrite> out;
    out.reserve(chip.write_count);
    for (size_t i = 0; i < chip.write_count; ++i) {
        const WriteEntry &w = write_at_locked(i);
        out.push_back(FakePwmWrite{w.file, path_of(w.file, w.channel), std::string(w.text, w.len), w.error, w.time_ns});
    }
    return out;
}

size_t fakepwm_write_count() {
    Locked g;
    return chip.write_count;
}

// Must not hold the lock here, because `fakepwm_writes` takes it and the mutex is not recursive.
std::vector<std::string> fakepwm_trace() {
    std::vector<std::string> lines;
    for (const FakePwmWrite &w : fakepwm_writes()) {
        // The path within the chip's folder, channel 7's files by their name.
        std::string name = w.path.substr(sizeof "/sys/class/pwm/pwmchip0/" - 1);
        // "pwm7/period" becomes "period", while "pwm3/period" stays whole.
        if (name.compare(0, 5, "pwm7/") == 0) name.erase(0, 5);
        std::string line = name + "=" + w.text;
        if (w.error != 0) line += " !" + std::to_string(w.error);
        lines.push_back(line);
    }
    return lines;
}

void fakepwm_clear_writes() {
    Locked g;
    chip.first_write = chip.write_count = 0;
}

void fakepwm_set_write_hook(void (*hook)(FakePwmFile file, const char *text, size_t len)) { write_hook.store(hook); }

FakePwmOutput fakepwm_output() {
    Locked g;
    return output_locked();
}

int fakepwm_open_files() {
    Locked g;
    return chip.open_files;
}

// A write that has already picked up the old listener may still call it after this returns, so
// what that listener uses must outlive such a write.
void fakepwm_set_listener(void (*listener)(const FakePwmOutput &output)) {
    Locked g;
    chip.listener = listener;
}
