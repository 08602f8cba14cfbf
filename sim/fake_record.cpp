// Stand-in storage for the best-score folder (see fake_record.h): one more
// device of the stand-in backend's table, owning every path under /record/.
#include "sim/fake_record.h"

#include "sim/standin.h"
#include "src/os/regular_open.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// Held just long enough to read or update state, and released before the real file call or _exit,
// so a slow disk operation on one thread does not hold up the counters of another.
std::mutex lock;
// Positional, in the field order of FakeRecord: writable, unlimited space, no power cut, counters
// at zero. fake_record_reset repeats these values, so a new field has to be added in both places.
FakeRecord state = {0, -1, ENOSPC, 0, 0, 0, 0, 0};
std::mutex dir_lock;
// An empty string means no folder has been chosen; standin_translate_path then refuses every
// /record/ path.
char record_dir[4096];

constexpr char kPrefix[] = "/record/";

// The length leaves out the terminating null, so 8 characters are compared: "/record/best"
// matches, "/record" without the last slash does not.
bool is_record_path(const char *path) { return path != nullptr && strncmp(path, kPrefix, sizeof kPrefix - 1) == 0; }

// Counts one operation; at the chosen one, the process ends right after it.
void count_operation() {
    int cut = 0, status = 0;
    {
        std::lock_guard<std::mutex> g(lock);
        state.operations++;
        // Tested for equality after the increment: with power_cut_after 3 the third counted
        // operation ends the process, while a number that has already been passed never fires.
        if (state.power_cut_after > 0 && state.operations == state.power_cut_after) {
            cut = 1;
            status = state.power_cut_status;
        }
    }
    if (cut) _exit(status);
}

int readonly_errno() {
    std::lock_guard<std::mutex> g(lock);
    return state.readonly_errno;
}

// Opens the real file behind a /record path with `opener`, unless the
// folder is read-only for this kind of open; every open counts as an
// operation.
template <typename Opener> int record_open_with(const char *path, int flags, Opener opener) {
    char real_path[4096];
    if (!standin_translate_path(path, real_path, sizeof real_path)) {
        errno = ENOENT;
        return -1;
    }
    const bool for_writing = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
    int fd = -1;
    int err = 0;
    if (for_writing && readonly_errno() != 0) {
        err = readonly_errno();
    } else {
        fd = opener(real_path);
        if (fd < 0) err = errno;
    }
    count_operation();
    errno = err;
    return fd;
}

// The descriptor of a record file is the real file's: the backend's table
// keeps it as the handle behind the seam's descriptor.
int record_open(const char *path, int flags, unsigned mode) {
    return record_open_with(path, flags,
                            [=](const char *real) { return open(real, flags, static_cast<mode_t>(mode)); });
}

ssize_t record_read(int fd, void *buf, size_t len) {
    const ssize_t n = read(fd, buf, len);
    const int err = errno;
    if (n > 0) {
        std::lock_guard<std::mutex> g(lock);
        state.bytes_read += n;
    }
    errno = err;
    return n;
}

// Decides under the lock how much may be stored, then writes without it. With space_bytes 10, a
// 16-byte write stores 10 and returns 10; the next one returns -1 with space_errno.
ssize_t record_write(int fd, const void *buf, size_t len) {
    size_t allowed = len;
    int err = 0;
    bool no_progress = false;
    {
        std::lock_guard<std::mutex> g(lock);
        // Takes precedence over the space limit: such a write uses up one of zero_writes and
        // leaves space_bytes alone.
        if (state.zero_writes > 0) {
            state.zero_writes--;
            no_progress = true;
        } else if (state.space_bytes >= 0) {
            if (state.space_bytes == 0) {
                err = state.space_errno;
                allowed = 0;
            } else if (static_cast<size_t>(state.space_bytes) < len) {
                allowed = static_cast<size_t>(state.space_bytes);
            }
        }
    }
    ssize_t n = no_progress ? 0 : -1;
    if (err == 0 && !no_progress) {
        n = write(fd, buf, allowed);
        if (n < 0) {
            err = errno;
        } else {
            std::lock_guard<std::mutex> g(lock);
            // Charges what the real write stored, which can be less than allowed.
            if (state.space_bytes >= 0) state.space_bytes -= n;
        }
    }
    count_operation();
    errno = err;
    return n;
}

int record_fsync(int fd) {
    const int r = fsync(fd);
    const int err = errno;
    // Counted after the real call, so a power cut here ends the process with the sync already
    // done.
    count_operation();
    errno = err;
    return r;
}

// What the file really is: the best-score file must be a regular one.
int record_fstat(int fd, struct stat *st) { return fstat(fd, st); }

int record_close(int fd) {
    const int r = close(fd);
    const int err = errno;
    count_operation();
    errno = err;
    return r;
}

int record_rename(const char *from, const char *to) {
    char real_from[4096];
    char real_to[4096];
    if (!standin_translate_path(from, real_from, sizeof real_from) ||
        !standin_translate_path(to, real_to, sizeof real_to)) {
        errno = ENOENT;
        return -1;
    }
    int r = -1;
    int err = readonly_errno();
    if (err == 0) {
        r = rename(real_from, real_to);
        if (r != 0) err = errno;
    }
    count_operation();
    errno = err;
    return r;
}

int record_unlink(const char *path) {
    char real_path[4096];
    if (!standin_translate_path(path, real_path, sizeof real_path)) {
        errno = ENOENT;
        return -1;
    }
    const int ro = readonly_errno();
    if (ro != 0) {
        errno = ro;
        return -1;
    }
    return unlink(real_path);
}

void record_reset() {
    fake_record_reset();
    standin_set_record_dir(nullptr);
}

} // namespace

// extern is needed because a const object at namespace scope otherwise has internal linkage. The
// entries are positional, so their order must follow StandinDevice.
extern const StandinDevice fake_record_device = {
    "record",      is_record_path, record_open,   record_read,   record_write,  nullptr,      nullptr,
    record_fsync,  record_fstat,   record_close,  record_rename, record_unlink, record_reset,
};

FakeRecord &fake_record() { return state; }

void fake_record_reset() {
    std::lock_guard<std::mutex> g(lock);
    state = FakeRecord{0, -1, ENOSPC, 0, 0, 0, 0, 0};
}

void standin_set_record_dir(const char *dir) {
    std::lock_guard<std::mutex> g(dir_lock);
    if (dir == nullptr) {
        record_dir[0] = '\0';
    } else {
        snprintf(record_dir, sizeof record_dir, "%s", dir);
    }
}

// Copies any other path unchanged. For a record path the prefix is replaced by the folder: with
// "/tmp/r" chosen, "/record/best" becomes "/tmp/r/best".
bool standin_translate_path(const char *path, char *out, size_t out_len) {
    if (!is_record_path(path)) {
        snprintf(out, out_len, "%s", path);
        return true;
    }
    std::lock_guard<std::mutex> g(dir_lock);
    if (record_dir[0] == '\0') return false;
    const int n = snprintf(out, out_len, "%s/%s", record_dir, path + sizeof kPrefix - 1);
    // snprintf returns the length it needed, so a result that did not fit is rejected instead of
    // naming a different file.
    return n > 0 && static_cast<size_t>(n) < out_len;
}

// The same for a load that takes only a regular file (os_open_regular):
// nothing else in the folder is opened, as on the goggles.
int record_open_regular(const char *path, int flags) {
    return record_open_with(path, flags, [=](const char *real) { return regular_open(real, flags); });
}
