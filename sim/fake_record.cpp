// Stand-in storage behaviour for the best-score folder (see fake_record.h).
#include "sim/fake_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <unistd.h>

namespace {

std::mutex lock;
FakeRecord state = {0, -1, ENOSPC, 0, 0, 0};
std::set<int> record_fds;

// Counts one operation; at the chosen one, the process ends right after it.
void count_operation() {
    int cut = 0, status = 0;
    {
        std::lock_guard<std::mutex> g(lock);
        state.operations++;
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

} // namespace

FakeRecord &fake_record() { return state; }

void fake_record_reset() {
    std::lock_guard<std::mutex> g(lock);
    state = FakeRecord{0, -1, ENOSPC, 0, 0, 0};
    record_fds.clear();
}

bool fake_record_is_record_path(const char *seam_path) {
    static const char kPrefix[] = "/record/";
    return seam_path != nullptr && strncmp(seam_path, kPrefix, sizeof kPrefix - 1) == 0;
}

bool fake_record_owns_fd(int fd) {
    std::lock_guard<std::mutex> g(lock);
    return record_fds.count(fd) != 0;
}

int fake_record_open(const char *real_path, int flags, unsigned mode) {
    const bool for_writing = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
    int fd = -1;
    int err = 0;
    if (for_writing && readonly_errno() != 0) {
        err = readonly_errno();
    } else {
        fd = open(real_path, flags, static_cast<mode_t>(mode));
        if (fd < 0) {
            err = errno;
        } else {
            std::lock_guard<std::mutex> g(lock);
            record_fds.insert(fd);
        }
    }
    count_operation();
    errno = err;
    return fd;
}

ssize_t fake_record_write(int fd, const void *buf, size_t len) {
    size_t allowed = len;
    int err = 0;
    {
        std::lock_guard<std::mutex> g(lock);
        if (state.space_bytes >= 0) {
            if (state.space_bytes == 0) {
                err = state.space_errno;
                allowed = 0;
            } else if (static_cast<size_t>(state.space_bytes) < len) {
                allowed = static_cast<size_t>(state.space_bytes);
            }
        }
    }
    ssize_t n = -1;
    if (err == 0) {
        n = write(fd, buf, allowed);
        if (n < 0) {
            err = errno;
        } else {
            std::lock_guard<std::mutex> g(lock);
            if (state.space_bytes >= 0) state.space_bytes -= n;
        }
    }
    count_operation();
    errno = err;
    return n;
}

int fake_record_fsync(int fd) {
    const int r = fsync(fd);
    const int err = errno;
    count_operation();
    errno = err;
    return r;
}

int fake_record_close(int fd) {
    {
        std::lock_guard<std::mutex> g(lock);
        record_fds.erase(fd);
    }
    const int r = close(fd);
    const int err = errno;
    count_operation();
    errno = err;
    return r;
}

int fake_record_rename(const char *real_from, const char *real_to) {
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

int fake_record_unlink(const char *real_path) {
    const int ro = readonly_errno();
    if (ro != 0) {
        errno = ro;
        return -1;
    }
    return unlink(real_path);
}
