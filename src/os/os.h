// The operating-system seam.
//
// Everything the game does to the outside world that a PC does not have goes
// through these few calls: device and attribute files, the best-score file,
// ioctl, mmap, the controller link's datagram socket, the monotonic clock and
// sleeping. Three backends implement them: os_posix.cpp forwards each call
// to the real system call and is the only one linked into nrxbrikfall; the
// stand-in backend in sim/ routes the goggles' paths to stand-in devices and
// is linked into the tests and the simulator; web/os_web.cpp keeps the
// devices in the page's memory for the browser build.
// The choice is made at link time; the product library carries no backend.
//
// Every call keeps the system call's contract: -1 (or MAP_FAILED) and errno on
// failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

int os_open(const char *path, int flags, unsigned mode = 0);
// `path` opened only when it is a regular file (links followed unless
// O_NOFOLLOW): anything else, a device node, a FIFO, a folder, is not opened
// at all (no driver's open runs) and gives -1 with EINVAL. The best-score
// load uses it (src/os/regular_open.h says how).
int os_open_regular(const char *path, int flags);
ssize_t os_read(int fd, void *buf, size_t len);
ssize_t os_write(int fd, const void *buf, size_t len);
int os_close(int fd);
// What kind of file an open descriptor is (the best-score file must be a
// regular one).
int os_fstat(int fd, struct stat *st);
int os_ioctl(int fd, unsigned long request, void *arg);
// The offset is 64-bit on every build: the ADC page lives at a physical
// address that a signed 32-bit off_t could not carry on every platform.
void *os_mmap(void *addr, size_t len, int prot, int flags, int fd, int64_t offset);
int os_fsync(int fd);
int os_rename(const char *from, const char *to);
int os_unlink(const char *path);
// The entries of an open directory, as getdents64 gives them; 0 at the end.
// Each record: 8 bytes of inode number, 8 of offset, 2 of the record's length
// (at OS_DIRENT_RECLEN_AT), 1 of type, then the name and its NUL (at
// OS_DIRENT_NAME_AT). The best-score save looks for leftovers with it.
ssize_t os_read_dir(int fd, void *buf, size_t len);
constexpr size_t OS_DIRENT_RECLEN_AT = 16;
constexpr size_t OS_DIRENT_NAME_AT = 19;

// The controller link's datagram socket on loopback (IPv4).
// A UDP socket, non-blocking and close-on-exec, bound to 127.0.0.1 with a port
// of the system's choice: its descriptor, or -1 with errno of the call that
// failed. Closed with os_close.
int os_udp_open();
// One datagram to 127.0.0.1:port. The send's contract (-1 and errno).
ssize_t os_udp_send(int fd, const void *buf, size_t len, uint16_t port);
// One datagram if one is queued, never waits: its length, or -1 with EAGAIN
// when none; the sender's IPv4 address and port in host byte order. A
// datagram longer than len is cut to len bytes.
ssize_t os_udp_recv(int fd, void *buf, size_t len, uint32_t *from_addr, uint16_t *from_port);

// CLOCK_MONOTONIC.
int os_clock_monotonic(struct timespec *ts);
// Sleeps about `us` microseconds; a signal may cut it short.
void os_sleep_us(unsigned us);
