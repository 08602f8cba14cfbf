// The stand-in backend of the operating-system seam (see standin.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <atomic>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "src/os/os.h"
#include "sim/fake_record.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"

extern const StandinDevice fake_fb_device;
extern const StandinDevice fake_adc_device;
extern const StandinDevice fake_pwm_device;
extern const StandinDevice fake_i2c_device;

namespace {

const StandinDevice *const kDevices[] = {&fake_fb_device, &fake_adc_device, &fake_pwm_device, &fake_i2c_device};

constexpr int kMaxFds = 4096;

struct OpenDevice {
    const StandinDevice *device;
    int handle;
};

std::mutex table_lock;
OpenDevice fd_table[kMaxFds];

const StandinDevice *device_for_path(const char *path) {
    for (const StandinDevice *d : kDevices)
        if (d->owns(path)) return d;
    return nullptr;
}

bool lookup(int fd, OpenDevice *out) {
    if (fd < 0 || fd >= kMaxFds) return false;
    std::lock_guard<std::mutex> g(table_lock);
    if (fd_table[fd].device == nullptr) return false;
    *out = fd_table[fd];
    return true;
}

std::mutex record_lock;
char record_dir[4096];

std::atomic<void (*)(const char *)> open_hook{nullptr};

} // namespace

void standin_set_record_dir(const char *dir) {
    std::lock_guard<std::mutex> g(record_lock);
    if (dir == nullptr) {
        record_dir[0] = '\0';
    } else {
        snprintf(record_dir, sizeof record_dir, "%s", dir);
    }
}

bool standin_translate_path(const char *path, char *out, size_t out_len) {
    static const char kPrefix[] = "/record/";
    if (strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) {
        snprintf(out, out_len, "%s", path);
        return true;
    }
    std::lock_guard<std::mutex> g(record_lock);
    if (record_dir[0] == '\0') return false;
    const int n = snprintf(out, out_len, "%s/%s", record_dir, path + sizeof kPrefix - 1);
    return n > 0 && static_cast<size_t>(n) < out_len;
}

void standin_set_open_hook(void (*hook)(const char *path)) { open_hook.store(hook); }

void standin_reset() {
    for (const StandinDevice *d : kDevices)
        if (d->reset) d->reset();
    standin_set_record_dir(nullptr);
    fake_record_reset();
    standin_clock_manual(false);
    standin_clock_set_hook(nullptr);
    standin_set_open_hook(nullptr);
}

int os_open(const char *path, int flags, unsigned mode) {
    if (void (*hook)(const char *) = open_hook.load()) hook(path);
    if (const StandinDevice *d = device_for_path(path)) {
        const int handle = d->open(path, flags);
        if (handle < 0) return -1;
        const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd < 0 || fd >= kMaxFds) {
            if (fd >= 0) close(fd);
            d->close(handle);
            errno = EMFILE;
            return -1;
        }
        std::lock_guard<std::mutex> g(table_lock);
        fd_table[fd] = OpenDevice{d, handle};
        return fd;
    }
    char real[4096];
    if (!standin_translate_path(path, real, sizeof real)) {
        errno = ENOENT;
        return -1;
    }
    if (fake_record_is_record_path(path)) return fake_record_open(real, flags, mode);
    return open(real, flags, static_cast<mode_t>(mode));
}

ssize_t os_read(int fd, void *buf, size_t len) {
    OpenDevice od;
    if (lookup(fd, &od)) {
        if (!od.device->read) {
            errno = EINVAL;
            return -1;
        }
        return od.device->read(od.handle, buf, len);
    }
    return read(fd, buf, len);
}

ssize_t os_write(int fd, const void *buf, size_t len) {
    OpenDevice od;
    if (lookup(fd, &od)) {
        if (!od.device->write) {
            errno = EINVAL;
            return -1;
        }
        return od.device->write(od.handle, buf, len);
    }
    if (fake_record_owns_fd(fd)) return fake_record_write(fd, buf, len);
    return write(fd, buf, len);
}

int os_close(int fd) {
    OpenDevice od;
    if (lookup(fd, &od)) {
        {
            std::lock_guard<std::mutex> g(table_lock);
            fd_table[fd] = OpenDevice{nullptr, 0};
        }
        od.device->close(od.handle);
    }
    if (fake_record_owns_fd(fd)) return fake_record_close(fd);
    return close(fd);
}

int os_ioctl(int fd, unsigned long request, void *arg) {
    OpenDevice od;
    if (lookup(fd, &od)) {
        if (!od.device->ioctl) {
            errno = ENOTTY;
            return -1;
        }
        return od.device->ioctl(od.handle, request, arg);
    }
    return ioctl(fd, request, arg);
}

void *os_mmap(void *addr, size_t len, int prot, int flags, int fd, int64_t offset) {
    OpenDevice od;
    if (lookup(fd, &od)) {
        if (!od.device->mmap) {
            errno = ENODEV;
            return MAP_FAILED;
        }
        return od.device->mmap(od.handle, len, prot, flags, offset);
    }
    return mmap(addr, len, prot, flags, fd, static_cast<off_t>(offset));
}

int os_fsync(int fd) {
    OpenDevice od;
    if (lookup(fd, &od)) return 0;
    if (fake_record_owns_fd(fd)) return fake_record_fsync(fd);
    return fsync(fd);
}

int os_rename(const char *from, const char *to) {
    char real_from[4096];
    char real_to[4096];
    if (!standin_translate_path(from, real_from, sizeof real_from) ||
        !standin_translate_path(to, real_to, sizeof real_to)) {
        errno = ENOENT;
        return -1;
    }
    if (fake_record_is_record_path(from) || fake_record_is_record_path(to))
        return fake_record_rename(real_from, real_to);
    return rename(real_from, real_to);
}

int os_unlink(const char *path) {
    char real[4096];
    if (!standin_translate_path(path, real, sizeof real)) {
        errno = ENOENT;
        return -1;
    }
    if (fake_record_is_record_path(path)) return fake_record_unlink(real);
    return unlink(real);
}
