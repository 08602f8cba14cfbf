// The real backend of the operating-system seam: each call is the system call.
// This is the only backend linked into nrxbrikfall, on the goggles and on a PC.
#include "src/os/os.h"
#include "src/os/loopback_udp.h"
#include "src/os/regular_open.h"

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

// Results and errno pass through these wrappers untouched, with no retry on EINTR or a short
// write, so a caller can test errno right after a failure, as buzzer_init does for EBUSY.
int os_open(const char *path, int flags, unsigned mode) { return open(path, flags, static_cast<mode_t>(mode)); }
int os_open_regular(const char *path, int flags) { return regular_open(path, flags); }
ssize_t os_read(int fd, void *buf, size_t len) { return read(fd, buf, len); }
ssize_t os_write(int fd, const void *buf, size_t len) { return write(fd, buf, len); }
int os_close(int fd) { return close(fd); }
int os_fstat(int fd, struct stat *st) { return fstat(fd, st); }
int os_ioctl(int fd, unsigned long request, void *arg) { return ioctl(fd, request, arg); }

void *os_mmap(void *addr, size_t len, int prot, int flags, int fd, int64_t offset) {
    // Built with _FILE_OFFSET_BITS=64, so off_t is 64-bit on the 32-bit target.
    static_assert(sizeof(off_t) == 8, "the ADC page offset needs a 64-bit off_t");
    // The cast would silently cut a high offset if off_t were 32-bit: 0x80000000 is already one
    // past the signed maximum.
    return mmap(addr, len, prot, flags, fd, static_cast<off_t>(offset));
}

int os_fsync(int fd) { return fsync(fd); }
int os_rename(const char *from, const char *to) { return rename(from, to); }
int os_unlink(const char *path) { return unlink(path); }
ssize_t os_read_dir(int fd, void *buf, size_t len) { return getdents64(fd, buf, len); }
// 8 bytes of inode and 8 of offset put the length at 16; 2 more and 1 of type put the name at 19.
static_assert(offsetof(struct dirent64, d_reclen) == OS_DIRENT_RECLEN_AT &&
                  offsetof(struct dirent64, d_name) == OS_DIRENT_NAME_AT,
              "the records of getdents64 as os.h describes them");

int os_udp_open() { return loopback_udp_open(); }

ssize_t os_udp_send(int fd, const void *buf, size_t len, uint16_t port) {
    return loopback_udp_send(fd, buf, len, port);
}

ssize_t os_udp_recv(int fd, void *buf, size_t len, uint32_t *from_addr, uint16_t *from_port) {
    // Both sender pointers must be valid; they are written only when a datagram arrived.
    return loopback_udp_recv(fd, buf, len, from_addr, from_port);
}

int os_clock_monotonic(struct timespec *ts) { return clock_gettime(CLOCK_MONOTONIC, ts); }

void os_sleep_us(unsigned us) {
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(us / 1000000u);
    // nanosleep rejects a tv_nsec of a full second or more, hence the split: 2500000 us gives 2 s
    // and 500000000 ns.
    ts.tv_nsec = static_cast<long>(us % 1000000u) * 1000L;
    // The unslept remainder is dropped, so a signal ends the sleep early.
    nanosleep(&ts, nullptr);
}
