// The stand-in backend of the operating-system seam (see standin.h). Each seam
// call is one dispatch: a path goes to the device of the table that owns it,
// a descriptor to the device it was opened on, anything else to the real
// system call.
#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <atomic>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/fake_loopback.h"
#include "sim/fake_record.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/os/loopback_udp.h"
#include "src/os/regular_open.h"
#include "src/os/os.h"

extern const StandinDevice fake_fb_device;
extern const StandinDevice fake_adc_device;
extern const StandinDevice fake_pwm_device;
extern const StandinDevice fake_i2c_device;
extern const StandinDevice fake_record_device;

namespace {

const StandinDevice *const kDevices[] = {&fake_fb_device, &fake_adc_device, &fake_pwm_device, &fake_i2c_device,
                                         &fake_record_device, &fake_loopback_device};

constexpr int kMaxFds = 4096;

struct OpenDevice {
    const StandinDevice *device;
    int handle;
};

// Which stand-in device each descriptor belongs to. Lock-free, so that a
// signal handler can look a descriptor up while the code it interrupted was
// doing the same: an entry is filled (handle, then device) before its
// descriptor number is handed out and emptied (device first) before the
// descriptor is closed.
struct FdEntry {
    std::atomic<const StandinDevice *> device{nullptr};
    std::atomic<int> handle{0};
};
FdEntry fd_table[kMaxFds];
static_assert(std::atomic<const StandinDevice *>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the descriptor table is read from signal handlers");

const StandinDevice *device_for_path(const char *path) {
    for (const StandinDevice *d : kDevices)
        if (d->owns(path)) return d;
    return nullptr;
}

bool lookup(int fd, OpenDevice *out) {
    if (fd < 0 || fd >= kMaxFds) return false;
    const StandinDevice *device = fd_table[fd].device.load(std::memory_order_acquire);
    if (device == nullptr) return false;
    *out = OpenDevice{device, fd_table[fd].handle.load(std::memory_order_relaxed)};
    return true;
}

// A call the device does not have fails the way the system call would on a
// file that cannot do it.
template <typename R> R unsupported(int error, R result) {
    errno = error;
    return result;
}

// The lowest descriptor the seam has handed out since the last reset (-1:
// none): a device must never get 0, 1 or 2, where the C library's standard
// streams would write into it.
std::atomic<int> lowest_fd{-1};

void note_descriptor(int fd) {
    int seen = lowest_fd.load();
    while (fd >= 0 && (seen < 0 || fd < seen) && !lowest_fd.compare_exchange_weak(seen, fd)) {
    }
}

// Keeps `handle` of device d behind the real descriptor fd (closed on
// failure): fd, or -1 with errno.
int register_on(const StandinDevice *d, int handle, int fd) {
    if (fd >= kMaxFds) {
        close(fd);
        d->close(handle);
        errno = EMFILE;
        return -1;
    }
    fd_table[fd].handle.store(handle, std::memory_order_relaxed);
    fd_table[fd].device.store(d, std::memory_order_release);
    note_descriptor(fd);
    return fd;
}

// Puts a device's handle (or a failed open's -1, passed on) behind a fresh
// descriptor of /dev/null, the seam's descriptor; the table keeps the pair.
int register_handle(const StandinDevice *d, int handle) {
    if (handle < 0) return -1;
    const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        d->close(handle);
        errno = err;
        return -1;
    }
    return register_on(d, handle, fd);
}

// Opens path on device d: the seam's descriptor is a fresh one of /dev/null,
// the device's handle is kept behind it in the table.
int open_on(const StandinDevice *d, const char *path, int flags, unsigned mode) {
    return register_handle(d, d->open(path, flags, mode));
}

int close_on(int fd, const OpenDevice &od) {
    fd_table[fd].device.store(nullptr, std::memory_order_release);
    const int r = od.device->close(od.handle);
    const int err = errno;
    close(fd);
    errno = err;
    return r;
}

std::atomic<void (*)(const char *)> open_hook{nullptr};
std::atomic<int> journal_fd{-1};
std::atomic<bool> real_network{false};

} // namespace

void standin_set_open_hook(void (*hook)(const char *path)) { open_hook.store(hook); }

void standin_set_journal(int fd) { journal_fd.store(fd); }

void standin_journal(std::initializer_list<const char *> pieces) {
    const int fd = journal_fd.load();
    if (fd < 0) return;
    char line[201];
    size_t n = 0;
    for (const char *p : pieces)
        for (; p != nullptr && *p != '\0' && n < sizeof line - 1; ++p) line[n++] = *p;
    line[n++] = '\n';
    // One write of a short line: whole, even with several writers.
    ssize_t ignored = write(fd, line, n);
    (void)ignored;
}

const char *standin_decimal(long long value, char *out) {
    char digits[24];
    int n = 0;
    unsigned long long v = value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    int at = 0;
    if (value < 0) out[at++] = '-';
    while (n > 0) out[at++] = digits[--n];
    out[at] = '\0';
    return out;
}

void standin_reset() {
    for (const StandinDevice *d : kDevices)
        if (d->reset) d->reset();
    standin_clock_manual(false);
    standin_clock_clear_hooks();
    standin_set_open_hook(nullptr);
    standin_set_journal(-1);
    standin_use_real_network(false);
    lowest_fd.store(-1);
}

int standin_lowest_descriptor() { return lowest_fd.load(); }

int os_open(const char *path, int flags, unsigned mode) {
    if (void (*hook)(const char *) = open_hook.load()) hook(path);
    if (const StandinDevice *d = device_for_path(path)) return open_on(d, path, flags, mode);
    const int fd = open(path, flags, static_cast<mode_t>(mode));
    note_descriptor(fd);
    return fd;
}

// Only the record folder holds regular files among the stand-ins; every
// other stand-in device is a device, and is refused without being opened.
int os_open_regular(const char *path, int flags) {
    if (void (*hook)(const char *) = open_hook.load()) hook(path);
    const StandinDevice *d = device_for_path(path);
    if (d == nullptr) {
        const int fd = regular_open(path, flags);
        note_descriptor(fd);
        return fd;
    }
    if (d != &fake_record_device) {
        errno = EINVAL;
        return -1;
    }
    return register_handle(d, record_open_regular(path, flags));
}

ssize_t os_read(int fd, void *buf, size_t len) {
    OpenDevice od;
    if (!lookup(fd, &od)) return read(fd, buf, len);
    return od.device->read ? od.device->read(od.handle, buf, len) : unsupported<ssize_t>(EINVAL, -1);
}

ssize_t os_write(int fd, const void *buf, size_t len) {
    OpenDevice od;
    if (!lookup(fd, &od)) return write(fd, buf, len);
    return od.device->write ? od.device->write(od.handle, buf, len) : unsupported<ssize_t>(EINVAL, -1);
}

int os_close(int fd) {
    OpenDevice od;
    if (!lookup(fd, &od)) return close(fd);
    return close_on(fd, od);
}

int os_fstat(int fd, struct stat *st) {
    OpenDevice od;
    if (!lookup(fd, &od)) return fstat(fd, st);
    // A device without its own answer is what the goggles' devices are, a
    // character device: the seam's descriptor of /dev/null says so.
    return od.device->fstat ? od.device->fstat(od.handle, st) : fstat(fd, st);
}

int os_ioctl(int fd, unsigned long request, void *arg) {
    OpenDevice od;
    if (!lookup(fd, &od)) return ioctl(fd, request, arg);
    return od.device->ioctl ? od.device->ioctl(od.handle, request, arg) : unsupported(ENOTTY, -1);
}

void *os_mmap(void *addr, size_t len, int prot, int flags, int fd, int64_t offset) {
    OpenDevice od;
    if (!lookup(fd, &od)) return mmap(addr, len, prot, flags, fd, static_cast<off_t>(offset));
    return od.device->mmap ? od.device->mmap(od.handle, len, prot, flags, offset) : unsupported(ENODEV, MAP_FAILED);
}

int os_fsync(int fd) {
    OpenDevice od;
    if (!lookup(fd, &od)) return fsync(fd);
    return od.device->fsync ? od.device->fsync(od.handle) : 0;
}

int os_rename(const char *from, const char *to) {
    const StandinDevice *d = device_for_path(from);
    if (d == nullptr) d = device_for_path(to);
    if (d == nullptr) return rename(from, to);
    return d->rename ? d->rename(from, to) : unsupported(EPERM, -1);
}

// Only the best-score folder's stand-in hands out real directories: its
// handle is the real descriptor.
ssize_t os_read_dir(int fd, void *buf, size_t len) {
    // The C library's own record type: the call takes one in some libraries
    // (the browser build's), any pointer in others.
    auto *records = static_cast<struct dirent64 *>(buf);
    static_assert(offsetof(struct dirent64, d_reclen) == OS_DIRENT_RECLEN_AT &&
                      offsetof(struct dirent64, d_name) == OS_DIRENT_NAME_AT,
                  "the records as os.h describes them");
    OpenDevice od;
    if (!lookup(fd, &od)) return getdents64(fd, records, len);
    if (od.device == &fake_record_device) return getdents64(od.handle, records, len);
    return unsupported<ssize_t>(ENOTDIR, -1);
}

int os_unlink(const char *path) {
    const StandinDevice *d = device_for_path(path);
    if (d == nullptr) return unlink(path);
    return d->unlink ? d->unlink(path) : unsupported(EPERM, -1);
}

// ---- the controller link's socket ----------------------------------------------

namespace {

bool private_endpoint(int fd, OpenDevice *od) { return lookup(fd, od) && od->device == &fake_loopback_device; }

} // namespace

void standin_use_real_network(bool on) { real_network.store(on); }

bool standin_real_network() { return real_network.load(); }

int standin_udp_bind(uint16_t port) {
    // The descriptor first: a process out of descriptors fails as the real
    // socket call would, and the flags are the real link's.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    const int handle = fakeloop_open(port);
    if (handle < 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return register_on(&fake_loopback_device, handle, fd);
}

uint16_t standin_udp_port(int fd) {
    OpenDevice od;
    return private_endpoint(fd, &od) ? fakeloop_port(od.handle) : 0;
}

int os_udp_open() { return real_network.load() ? loopback_udp_open() : standin_udp_bind(0); }

ssize_t os_udp_send(int fd, const void *buf, size_t len, uint16_t port) {
    OpenDevice od;
    if (private_endpoint(fd, &od)) return fakeloop_send(od.handle, buf, len, port);
    return loopback_udp_send(fd, buf, len, port);
}

ssize_t os_udp_recv(int fd, void *buf, size_t len, uint32_t *from_addr, uint16_t *from_port) {
    OpenDevice od;
    if (private_endpoint(fd, &od)) return fakeloop_recv(od.handle, buf, len, from_addr, from_port);
    return loopback_udp_recv(fd, buf, len, from_addr, from_port);
}
