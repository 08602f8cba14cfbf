// Opening a file only when it is a regular one, for the best-score file in
// a folder that other programs can write to: a device node or a link to one
// planted there must not be opened at all, since opening a device runs its
// driver (a watchdog that arms on open, a terminal that becomes the game's
// own). Looking first (lstat, stat) and opening after leaves a moment in
// which the name can be swapped; so the name is opened once with O_PATH,
// which runs no driver and no FIFO wait (it only finds the file), the kind is
// read on that descriptor, and the file is reopened through the descriptor
// (/proc/self/fd/N names the very file found, whatever the name points at
// meanwhile). Links are followed as a plain open would, so a best file that
// is a link to a regular file still works. The system calls behind
// os_open_regular; the stand-in backend uses the same for its record folder.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// The file at `path` opened with `flags` when it is a regular file: its
// descriptor; -1 with EINVAL when it is something else (not opened), or with
// the errno of the call that failed (/proc not mounted: ENOENT).
inline int regular_open(const char *path, int flags) {
#if defined(O_PATH) && !defined(__EMSCRIPTEN__)
    const int found = open(path, O_PATH | O_CLOEXEC | (flags & O_NOFOLLOW));
#else // WebAssembly's file system under node: no drivers to run, only the kind to check
    const int found = open(path, flags | O_NONBLOCK);
#endif
    if (found < 0) return -1;
    struct stat st {};
    const int err_stat = fstat(found, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (err_stat != 0) {
        close(found);
        errno = err_stat;
        return -1;
    }
#if defined(O_PATH) && !defined(__EMSCRIPTEN__)
    char self[40];
    snprintf(self, sizeof self, "/proc/self/fd/%d", found);
    // The magic link is one: O_NOFOLLOW has done its part on the name.
    const int fd = open(self, flags & ~O_NOFOLLOW);
    const int err = errno;
    close(found);
    errno = err;
    return fd;
#else
    return found;
#endif
}
