// Stand-in for the sysfs PWM controller pwmchip0 (see fake_pwm.h).
#include "sim/fake_pwm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <atomic>
#include <mutex>

#include "sim/standin.h"
#include "sim/standin_clock.h"

namespace {

// Models one PWM channel behind its control files. An open gives a handle into a fixed table; a
// write goes through the optional hook, is parsed and applied to the channel state, then recorded,
// journalled and announced to the listener. The channel must be exported before its other files
// can be opened, and given a period before a duty cycle or enable is accepted. Chip state is
// shared under one lock with signals held off, while the hook and the listener run outside it so
// that they may call back in.
constexpr const char *kFilePaths[FAKEPWM_FILES] = {
    "/sys/class/pwm/pwmchip0/export",
    "/sys/class/pwm/pwmchip0/pwm7/period",
    "/sys/class/pwm/pwmchip0/pwm7/duty_cycle",
    "/sys/class/pwm/pwmchip0/pwm7/enable",
};
// Indexed by FakePwmFile like kFilePaths, so the two tables must keep the same order as the
// enumerators.
constexpr const char *kFileNames[FAKEPWM_FILES] = {"export", "period", "duty_cycle", "enable"};
// Handles are indexes into the table of open files, 0 to 63; one more open while all are in use
// fails with EMFILE.
constexpr int kMaxOpen = 64;

// The record of writes keeps fixed-size entries in a ring: a write may come
// from the program's fatal-signal handler, which must not allocate. The
// oldest go once it is full (a long simulator session); a test's run writes
// far fewer.
constexpr size_t kMaxWrites = 1u << 16;
// Longer text is cut in the record only. The limit must stay below 256, because the length is kept
// in an unsigned char.
constexpr size_t kMaxText = 47;
struct WriteEntry {
    FakePwmFile file;
    unsigned char len;
    char text[kMaxText];
    int error;
    int64_t time_ns;
};

struct OpenFile {
    bool used;
    FakePwmFile file;
    int flags;
};

struct PwmChip {
    bool present;
    bool busy_on_open;
    int fail_open[FAKEPWM_FILES];
    int fail_write[FAKEPWM_FILES];
    FakePwmOutput out;
    WriteEntry writes[kMaxWrites];
    // The oldest entry's slot and the number of valid entries; slots outside that range hold stale
    // data.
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
    // Must stay the first member: members are built in order and destroyed in reverse, so signals
    // are held before the lock is taken and until after it is released.
    StandinSignalsHeld held;
    std::lock_guard<std::mutex> guard{lock};
};

// Needs the lock, except at program start. Open handles are forgotten, so a later write through
// one fails with EBADF until the slot is given out again.
void reset_locked() {
    chip.present = true;
    chip.busy_on_open = false;
    for (int f = 0; f < FAKEPWM_FILES; ++f) chip.fail_open[f] = chip.fail_write[f] = 0;
    chip.out = FakePwmOutput{};
    chip.first_write = chip.write_count = 0;
    for (OpenFile &o : chip.open) o = OpenFile{};
    chip.open_files = 0;
    chip.listener = nullptr;
}

void record_locked(const WriteEntry &w) {
    if (chip.write_count == kMaxWrites) {
        // When full, the oldest entry gives way. From first 0 and count 65536 this makes first 1
        // and count 65535, so the new entry lands in slot (1 + 65535) % 65536 = 0.
        chip.first_write = (chip.first_write + 1) % kMaxWrites;
        chip.write_count--;
    }
    chip.writes[(chip.first_write + chip.write_count) % kMaxWrites] = w;
    chip.write_count++;
}

const WriteEntry &write_at_locked(size_t i) { return chip.writes[(chip.first_write + i) % kMaxWrites]; }

// Atomic because pwm_write loads it before taking the lock.
std::atomic<void (*)(FakePwmFile, const char *, size_t)> write_hook{nullptr};

void pwm_reset() {
    Locked g;
    reset_locked();
    write_hook.store(nullptr);
}

// Decimal text as the kernel's kstrtou32 takes it: digits, one optional
// trailing newline, nothing else.
bool parse_u32(const char *text, size_t len, uint32_t *out) {
    size_t end = len;
    // Only one newline is dropped: "500\n" gives 500, while "\n" alone is empty and refused.
    if (end > 0 && text[end - 1] == '\n') --end;
    if (end == 0) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after each digit, so value never passes 42949672959 and cannot overflow its 64
        // bits however long the text is. 4294967295 is accepted, 4294967296 is not.
        if (value > UINT32_MAX) return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// Applies one write to the chip; returns 0 or the errno the kernel would give.
int apply_locked(FakePwmFile file, const char *text, size_t len) {
    // Each refusal returns before the state is changed, so a failed write leaves the channel as it
    // was.
    uint32_t value = 0;
    if (!parse_u32(text, len, &value)) return EINVAL;
    switch (file) {
    case FAKEPWM_EXPORT:
        if (value != 7) return EINVAL; // the model has only the buzzer channel
        if (chip.out.exported) return EBUSY;
        chip.out.exported = true;
        return 0;
    // As the kernel's PWM core (pwm_apply_state): every write applies the
    // whole state, and a state with period 0 or a duty cycle above the
    // period is refused. A freshly exported channel has period 0, so its
    // first enable or duty_cycle write fails until a period is set.
    case FAKEPWM_PERIOD:
        // Shortening the period below the current duty cycle is refused: with duty 500000, a
        // period of 400000 fails until the duty cycle is lowered first.
        if (value == 0 || chip.out.duty_ns > value) return EINVAL;
        chip.out.period_ns = value;
        return 0;
    case FAKEPWM_DUTY_CYCLE:
        // A duty cycle equal to the period is allowed, as is 0.
        if (chip.out.period_ns == 0 || value > chip.out.period_ns) return EINVAL;
        chip.out.duty_ns = value;
        return 0;
    case FAKEPWM_ENABLE:
        if (value > 1 || chip.out.period_ns == 0) return EINVAL;
        chip.out.enabled = value == 1;
        return 0;
    case FAKEPWM_FILES:
        break;
    }
    return EINVAL;
}

// Claims everything below the prefix, so an unknown file there fails in pwm_open with ENOENT. The
// - 1 leaves the terminating zero out of the comparison.
bool pwm_owns(const char *path) { return strncmp(path, "/sys/class/pwm/", sizeof "/sys/class/pwm/" - 1) == 0; }

int pwm_open(const char *path, int flags, unsigned) {
    Locked g;
    if (!chip.present) {
        errno = ENOENT;
        return -1;
    }
    int file = -1;
    for (int f = 0; f < FAKEPWM_FILES; ++f)
        if (strcmp(path, kFilePaths[f]) == 0) file = f;
    // The channel's directory appears only once the channel is exported.
    if (file < 0 || (file != FAKEPWM_EXPORT && !chip.out.exported)) {
        errno = ENOENT;
        return -1;
    }
    // Comes after the checks for existence, so an unexported channel reports ENOENT even when an
    // error is set for its file.
    if (chip.fail_open[file] != 0) {
        errno = chip.fail_open[file];
        return -1;
    }
    if (file == FAKEPWM_EXPORT && chip.busy_on_open && chip.out.exported) {
        errno = EBUSY;
        return -1;
    }
    // The lowest free slot is used, so a closed handle's number soon comes back for another file.
    for (int h = 0; h < kMaxOpen; ++h) {
        if (!chip.open[h].used) {
            chip.open[h] = OpenFile{true, static_cast<FakePwmFile>(file), flags};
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
    if (void (*hook)(FakePwmFile, const char *, size_t) = write_hook.load()) {
        // FAKEPWM_FILES marks a handle that is not open; the hook is then skipped and the locked
        // part below reports the error.
        FakePwmFile file = FAKEPWM_FILES;
        {
            Locked g;
            if (handle >= 0 && handle < kMaxOpen && chip.open[handle].used) file = chip.open[handle].file;
        }
        // The lock is free here, so the hook can use the fakepwm functions. It also runs before
        // the access mode is checked, so it sees writes that are then refused.
        if (file != FAKEPWM_FILES) hook(file, static_cast<const char *>(buf), len);
    }
    {
        Locked g;
        // Checked again because the lock was released for the hook, during which the handle may
        // have been closed.
        if (handle < 0 || handle >= kMaxOpen || !chip.open[handle].used) {
            errno = EBADF;
            return -1;
        }
        const OpenFile &o = chip.open[handle];
        // A write refused for a bad handle or a read-only open leaves no entry in the record.
        if ((o.flags & O_ACCMODE) == O_RDONLY) {
            errno = EBADF;
            return -1;
        }
        WriteEntry w{};
        w.file = o.file;
        w.len = static_cast<unsigned char>(len < kMaxText ? len : kMaxText);
        memcpy(w.text, buf, w.len);
        w.time_ns = standin_clock_now_ns();
        // An injected error takes the place of applying the value, so the channel does not change.
        // The parser gets the full len, not the shortened copy.
        error = chip.fail_write[o.file] != 0 ? chip.fail_write[o.file]
                                             : apply_locked(o.file, static_cast<const char *>(buf), len);
        w.error = error;
        record_locked(w);
        char text[32] = "", err[24] = "";
        // The journal shows at most 31 bytes, leaving room for the terminating zero that buf need
        // not have.
        const size_t shown = len < sizeof text - 1 ? len : sizeof text - 1;
        memcpy(text, buf, shown);
        text[shown] = '\0';
        standin_journal({"pwm ", kFileNames[o.file], "=", text, error != 0 ? " !" : "",
                         error != 0 ? standin_decimal(error, err) : ""});
        // An export makes no change to the output signal, so it is neither counted nor announced.
        // State and listener are copied here for use once the lock is gone.
        if (error == 0 && o.file != FAKEPWM_EXPORT) {
            chip.out.changes++;
            after = chip.out;
            listener = chip.listener;
        }
    }
    if (error != 0) {
        errno = error;
        return -1;
    }
    // Gets the state this write produced, even if another thread has written since.
    if (listener) listener(after);
    return static_cast<ssize_t>(len);
}

ssize_t pwm_read(int handle, void *buf, size_t len) {
    Locked g;
    if (handle < 0 || handle >= kMaxOpen || !chip.open[handle].used) {
        errno = EBADF;
        return -1;
    }
    // Ten digits, a newline and the terminating zero need 12 bytes, so the longest value fits.
    char text[16];
    switch (chip.open[handle].file) {
    case FAKEPWM_PERIOD:
        snprintf(text, sizeof text, "%u\n", chip.out.period_ns);
        break;
    case FAKEPWM_DUTY_CYCLE:
        snprintf(text, sizeof text, "%u\n", chip.out.duty_ns);
        break;
    case FAKEPWM_ENABLE:
        snprintf(text, sizeof text, "%d\n", chip.out.enabled ? 1 : 0);
        break;
    default:
        errno = EACCES; // export is write-only
        return -1;
    }
    // A short buffer gets the leading bytes only, and the terminating zero is never copied. No
    // file position is kept, so each read starts at the first digit again.
    const size_t n = strlen(text) < len ? strlen(text) : len;
    memcpy(buf, text, n);
    return static_cast<ssize_t>(n);
}

int pwm_close(int handle) {
    Locked g;
    // An unknown handle is accepted quietly, which lets a file opened before a reset be closed
    // without lowering the count of open files.
    if (handle < 0 || handle >= kMaxOpen || !chip.open[handle].used) return 0;
    chip.open[handle] = OpenFile{};
    chip.open_files--;
    return 0;
}

struct PwmInit {
    // Runs while statics are being set up, after lock and chip above, and takes no lock.
    PwmInit() { reset_locked(); }
} pwm_init;

} // namespace

extern const StandinDevice fake_pwm_device = {
    "pwm", pwm_owns, pwm_open, pwm_read, pwm_write, nullptr, nullptr,
    nullptr, nullptr, pwm_close, nullptr, nullptr, pwm_reset,
};

void fakepwm_set_present(bool present) {
    Locked g;
    // Only opens look at this; files already open keep working.
    chip.present = present;
}

void fakepwm_set_exported(bool exported) {
    Locked g;
    // Sets the flag without a write, so nothing is recorded. A channel exported this way still has
    // period 0 until one is written.
    chip.out.exported = exported;
}

void fakepwm_set_busy_on_open(bool on) {
    Locked g;
    chip.busy_on_open = on;
}

void fakepwm_fail_open(FakePwmFile file, int error) {
    Locked g;
    // An error of 0 switches the failure off. The range check keeps FAKEPWM_FILES, which is no
    // real file, from indexing past the array.
    if (file >= 0 && file < FAKEPWM_FILES) chip.fail_open[file] = error;
}

void fakepwm_fail_write(FakePwmFile file, int error) {
    Locked g;
    if (file >= 0 && file < FAKEPWM_FILES) chip.fail_write[file] = error;
}

std::vector<FakePwmWrite> fakepwm_writes() {
    Locked g;
    std::vector<FakePwmWrite> out;
    // Allocates while the lock is held, so this is not for use in a signal handler. The copies
    // come out oldest first and stay valid when the ring moves on.
    out.reserve(chip.write_count);
    for (size_t i = 0; i < chip.write_count; ++i) {
        const WriteEntry &w = write_at_locked(i);
        out.push_back(FakePwmWrite{w.file, kFilePaths[w.file], std::string(w.text, w.len), w.error, w.time_ns});
    }
    return out;
}

size_t fakepwm_write_count() {
    Locked g;
    // Stops at 65536 once the ring is full, so it is no running total in a long session.
    return chip.write_count;
}

std::vector<std::string> fakepwm_trace() {
    std::vector<std::string> lines;
    // Works on a copy, so the lock is not held while lines are built. A duty cycle of 500 refused
    // with EINVAL reads "duty_cycle=500 !22", and a newline in the written text is kept.
    for (const FakePwmWrite &w : fakepwm_writes()) {
        std::string line = std::string(kFileNames[w.file]) + "=" + w.text;
        if (w.error != 0) line += " !" + std::to_string(w.error);
        lines.push_back(line);
    }
    return lines;
}

void fakepwm_clear_writes() {
    Locked g;
    // Empties the record only; the channel state and its count of changes stay.
    chip.first_write = chip.write_count = 0;
}

// nullptr removes the hook, though a write that has already loaded the old one may still call it.
void fakepwm_set_write_hook(void (*hook)(FakePwmFile file, const char *text, size_t len)) { write_hook.store(hook); }

FakePwmOutput fakepwm_output() {
    Locked g;
    // Returns a copy taken under the lock, so its fields belong to one moment.
    return chip.out;
}

int fakepwm_open_files() {
    Locked g;
    return chip.open_files;
}

void fakepwm_set_listener(void (*listener)(const FakePwmOutput &output)) {
    Locked g;
    // Replaces the previous listener; nullptr turns announcements off.
    chip.listener = listener;
}
