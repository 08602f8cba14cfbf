// The web backend of the operating-system seam: the goggles' devices as a
// browser page has them, all in the page's memory.
//
//   /dev/fb0                  three 1080-line pages of 7680-byte lines; the pan
//                             offset chooses the page the browser shows
//   /dev/mem (the ADC page)   4096 bytes of registers; the page's keyboard sets
//                             the sample register to the pressed key's level
//   /sys/class/pwm/...        pwmchip0 with the kernel's rules; what
//                             channel 7 plays goes to Web Audio (the page)
//   /dev/remote_i2c           the video chip, in the goggles' normal mode
//   /record/norax-x/data      the best-score folder, kept in the page's storage
//   loopback UDP              sockets between the game and the in-page bridge
//
// The devices' rules are the ones the stand-in devices keep too (devices/).
// Every call keeps the system call's contract (-1 and errno). Anything else
// does not exist in a browser: ENOENT. There are no signals in a page, so the
// fatal-signal path and the quit signals have nothing to catch here.
#include "src/os/os.h"

#include <dirent.h>
#include <emscripten.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "devices/adc_rules.h"
#include "devices/fb_rules.h"
#include "devices/i2c_rules.h"
#include "devices/loopback_rules.h"
#include "devices/pwm_rules.h"
#include "src/modegate/remote_i2c.h"
#include "src/sound/buzzer.h"
#include "web/os_web.h"

namespace {

// ---- the clock ----------------------------------------------------------------

int64_t virtual_us = 0;

// The page's time source (Module.pageClock, ms): the browser's clock less the
// time the page has held the game (a hidden tab). Without one, the browser's.
EM_JS(double, page_clock_ms, (), { return Module.pageClock ? Module.pageClock() : -1; });

int64_t browser_us() {
    const double page_ms = page_clock_ms();
    return static_cast<int64_t>((page_ms >= 0 ? page_ms : emscripten_get_now()) * 1000.0);
}

// ---- descriptors -----------------------------------------------------------------

enum Kind { FD_FREE, FD_FB, FD_MEM, FD_PWM, FD_I2C, FD_FILE, FD_DIR, FD_UDP };

struct Descriptor {
    Kind kind;
    int flags;
    int index; // PWM file, record file or socket
    size_t pos;
};

constexpr int FD_FIRST = 3; // 0, 1 and 2 are the standard streams
constexpr int FD_COUNT = 32;
Descriptor fds[FD_COUNT];

int fd_new(Kind kind, int flags, int index) {
    for (int i = FD_FIRST; i < FD_COUNT; ++i) {
        if (fds[i].kind == FD_FREE) {
            fds[i] = Descriptor{kind, flags, index, 0};
            return i;
        }
    }
    errno = EMFILE;
    return -1;
}

Descriptor *fd_get(int fd) {
    if (fd < FD_FIRST || fd >= FD_COUNT || fds[fd].kind == FD_FREE) return nullptr;
    return &fds[fd];
}

template <typename R> R fail(int error, R result) {
    errno = error;
    return result;
}

bool writable(const Descriptor &d) { return (d.flags & O_ACCMODE) != O_RDONLY; }
bool readable(const Descriptor &d) { return (d.flags & O_ACCMODE) != O_WRONLY; }

// ---- /dev/fb0 --------------------------------------------------------------------

constexpr uint32_t FB_MEMORY = FBR_MEM_BYTES;
alignas(64) uint8_t fb_memory[FB_MEMORY];
fb_var_screeninfo fb_var;
fb_fix_screeninfo fb_fix;
uint32_t pan_count = 0;
uint32_t panel_lines = 720;

// As the goggles come up: two pages, stretched to three by the game.
void fb_reset() {
    fbr_load(&fb_var, &fb_fix, panel_lines);
    pan_count = 0;
}

int fb_ioctl(unsigned long request, void *arg) {
    if (arg == nullptr) return fail(EFAULT, -1);
    switch (request) {
    case FBIOGET_VSCREENINFO:
        memcpy(arg, &fb_var, sizeof fb_var);
        return 0;
    case FBIOGET_FSCREENINFO:
        memcpy(arg, &fb_fix, sizeof fb_fix);
        return 0;
    case FBIOPUT_VSCREENINFO: {
        fb_var_screeninfo want;
        memcpy(&want, arg, sizeof want);
        if (const int error = fbr_put_var(&fb_var, fb_fix, &want)) return fail(error, -1);
        memcpy(arg, &want, sizeof want);
        return 0;
    }
    case FBIOPAN_DISPLAY: {
        fb_var_screeninfo want;
        memcpy(&want, arg, sizeof want);
        if (const int error = fbr_pan(&fb_var, fb_fix, want)) return fail(error, -1);
        ++pan_count;
        return 0;
    }
    default:
        return fail(ENOTTY, -1);
    }
}

// ---- /dev/mem: the key ADC page ------------------------------------------------
// The converter's register page at its physical address; the sample
// register holds the last conversion.

alignas(4096) uint32_t adc_page[ADCR_PAGE_BYTES / 4];

// ---- the buzzer --------------------------------------------------------------------

EM_JS(void, page_buzzer, (double at_ms, double hz), {
    if (Module.onBuzzer) Module.onBuzzer(at_ms, hz);
});

void page_buzzer_hook(int64_t at_us, double hz) { page_buzzer(static_cast<double>(at_us) / 1000.0, hz); }

// pwmchip0 with the kernel PWM core's rules (devices/pwm_rules.h); the
// buzzer on channel 7 is what the page hears.
PwmrChip pwm;
double playing_hz = 0.0; // what the hook was last told
OsWebBuzzerHook buzzer_hook = page_buzzer_hook;
bool stamp_set = false;
int64_t stamp_us = 0;

// A PWM descriptor's index: the attribute and the channel.
int pwm_index(PwmrAttr attr, int channel) { return static_cast<int>(attr) * 16 + channel + 1; }
PwmrAttr pwm_attr(int index) { return static_cast<PwmrAttr>(index / 16); }
int pwm_channel(int index) { return index % 16 - 1; }

// What the buzzer plays: a square wave while enabled with a duty cycle,
// silence otherwise. The hook hears only changes.
void pwm_output_changed() {
    const PwmrChannel &ch = pwm.channel[BUZZER_PWM_CHANNEL];
    const double hz = ch.enabled && ch.duty_ns > 0 ? 1.0e9 / static_cast<double>(ch.period_ns) : 0.0;
    if (hz == playing_hz) return;
    playing_hz = hz;
    if (buzzer_hook != nullptr) buzzer_hook(stamp_set ? stamp_us : os_web_now_us(), hz);
}

ssize_t pwm_write(const Descriptor &d, const void *buf, size_t len) {
    const long n = pwmr_write(&pwm, pwm_attr(d.index), pwm_channel(d.index), static_cast<const char *>(buf), len);
    if (n < 0) return fail<ssize_t>(static_cast<int>(-n), -1);
    pwm_output_changed();
    return static_cast<ssize_t>(n);
}

ssize_t pwm_read(Descriptor &d, void *buf, size_t len) {
    char text[24];
    const size_t all = pwmr_read(pwm, pwm_attr(d.index), pwm_channel(d.index), text);
    if (d.pos >= all) return 0;
    const size_t n = len < all - d.pos ? len : all - d.pos;
    memcpy(buf, text + d.pos, n);
    d.pos += n;
    return static_cast<ssize_t>(n);
}

int pwm_open(const char *path, int flags) {
    PwmrAttr attr;
    int channel = -1;
    if (!pwmr_path(path, &attr, &channel)) return fail(ENOENT, -1);
    if (const int error = pwmr_open(pwm, channel, (flags & O_ACCMODE) != O_WRONLY)) return fail(error, -1);
    return fd_new(FD_PWM, flags, pwm_index(attr, channel));
}

// ---- /dev/remote_i2c: the video chip ------------------------------------------

// The LT8668 of goggles in their normal mode (devices/i2c_rules.h).
Lt8668 chip;

int i2c_ioctl(unsigned long request, void *arg) {
    if (request != REMOTE_I2C_IOC_XFER) return fail(ENOTTY, -1);
    if (arg == nullptr) return fail(EFAULT, -1);
    RemoteI2cRequest req;
    memcpy(&req, arg, sizeof req);
    if (const int error = ri2cr_check_record(req.length, req.payload)) return fail(error, -1);
    // The device works on its own copy and hands a read back.
    uint8_t work[RI2CR_MAX_PAYLOAD];
    memcpy(work, req.payload, req.length);
    bool announced = false;
    const int error = ri2cr_transfer(&chip, req.op, work, req.length, &announced);
    if (error != 0) return fail(error, -1);
    if (announced) lt8668_show_mode(&chip, LT8668_NORMAL);
    if (req.op == RI2C_OP_WRITE_READ) memcpy(req.payload, work, req.length);
    return 0;
}

// ---- the best-score folder -------------------------------------------------------

constexpr size_t RECORD_FILES = 4;
constexpr size_t RECORD_NAME = 64;
constexpr size_t RECORD_BYTES = 256; // more than any number the game writes

struct RecordFile {
    bool used;
    char name[RECORD_NAME]; // within the folder
    char bytes[RECORD_BYTES];
    size_t len;
    bool stored; // the storage holds it (read at start-up, or renamed into place)
};
RecordFile files[RECORD_FILES];
const OsWebStorage *storage = nullptr;

// The name of a path inside the folder, or nullptr.
const char *record_name(const char *path) {
    const size_t dir = strlen(OS_WEB_RECORD_DIR);
    if (strncmp(path, OS_WEB_RECORD_DIR, dir) != 0 || path[dir] != '/') return nullptr;
    const char *name = path + dir + 1;
    if (name[0] == '\0' || strchr(name, '/') != nullptr || strlen(name) >= RECORD_NAME) return nullptr;
    return name;
}

bool is_record_dir(const char *path) { return strcmp(path, OS_WEB_RECORD_DIR) == 0; }
bool in_record_tree(const char *path) { return strncmp(path, "/record", 7) == 0 && (path[7] == '/' || path[7] == 0); }

int record_find(const char *name) {
    for (size_t i = 0; i < RECORD_FILES; ++i)
        if (files[i].used && strcmp(files[i].name, name) == 0) return static_cast<int>(i);
    return -1;
}

int record_create(const char *name) {
    for (size_t i = 0; i < RECORD_FILES; ++i) {
        if (!files[i].used) {
            files[i] = RecordFile{};
            files[i].used = true;
            strcpy(files[i].name, name);
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool is_open_file(int index) {
    for (const Descriptor &d : fds)
        if (d.kind == FD_FILE && d.index == index) return true;
    return false;
}

int record_open(const char *path, int flags) {
    if (is_record_dir(path)) {
        if ((flags & O_ACCMODE) != O_RDONLY) return fail(EISDIR, -1);
        return fd_new(FD_DIR, flags, -1);
    }
    const char *name = record_name(path);
    if (name == nullptr) return fail(ENOENT, -1);
    if ((flags & O_DIRECTORY) != 0) return fail(ENOTDIR, -1);
    int index = record_find(name);
    if (index >= 0 && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) return fail(EEXIST, -1);
    if (index < 0) {
        if ((flags & O_CREAT) == 0) return fail(ENOENT, -1);
        if (storage == nullptr) return fail(EROFS, -1);
        index = record_create(name);
        if (index < 0) return fail(ENOSPC, -1);
    } else if ((flags & O_ACCMODE) != O_RDONLY && storage == nullptr) {
        return fail(EROFS, -1);
    }
    const int fd = fd_new(FD_FILE, flags, index);
    if (fd >= 0 && (flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY) files[index].len = 0;
    return fd;
}

ssize_t record_read(Descriptor &d, void *buf, size_t len) {
    if (!readable(d)) return fail<ssize_t>(EBADF, -1);
    const RecordFile &f = files[d.index];
    if (d.pos >= f.len) return 0;
    const size_t n = len < f.len - d.pos ? len : f.len - d.pos;
    memcpy(buf, f.bytes + d.pos, n);
    d.pos += n;
    return static_cast<ssize_t>(n);
}

ssize_t record_write(Descriptor &d, const void *buf, size_t len) {
    if (!writable(d)) return fail<ssize_t>(EBADF, -1);
    RecordFile &f = files[d.index];
    if (d.pos >= RECORD_BYTES) return fail<ssize_t>(ENOSPC, -1);
    const size_t n = len < RECORD_BYTES - d.pos ? len : RECORD_BYTES - d.pos;
    memcpy(f.bytes + d.pos, buf, n);
    d.pos += n;
    if (d.pos > f.len) f.len = d.pos;
    return static_cast<ssize_t>(n);
}

// A rename inside the folder replaces the target at once and whole: the
// storage is written with the complete new content in one step, and only
// then does the folder change. A refused write leaves the old file.
int record_rename(const char *from, const char *to) {
    const char *from_name = record_name(from);
    const char *to_name = record_name(to);
    if (from_name == nullptr || to_name == nullptr) return fail(in_record_tree(from) ? ENOENT : EXDEV, -1);
    const int src = record_find(from_name);
    if (src < 0) return fail(ENOENT, -1);
    if (storage == nullptr) return fail(EROFS, -1);
    if (strcmp(from_name, to_name) == 0) return 0;
    if (!storage->save(to_name, files[src].bytes, files[src].len)) return fail(EIO, -1);
    const int old = record_find(to_name);
    if (old >= 0) files[old].used = false;
    strcpy(files[src].name, to_name);
    files[src].stored = true;
    return 0;
}

int record_unlink(const char *path) {
    const char *name = record_name(path);
    if (name == nullptr) return fail(is_record_dir(path) ? EISDIR : ENOENT, -1);
    const int index = record_find(name);
    if (index < 0) return fail(ENOENT, -1);
    if (storage == nullptr) return fail(EROFS, -1);
    // A file the storage never held (a temporary one) lives only here.
    if (files[index].stored && !storage->forget(name)) return fail(EIO, -1);
    // An open descriptor keeps its file until it is closed, as on Linux; the
    // name is gone at once.
    files[index].name[0] = '\0';
    if (!is_open_file(index)) files[index].used = false;
    return 0;
}

// ---- the loopback network ------------------------------------------------------

constexpr int SOCKETS = 4;
constexpr int QUEUE = 32; // datagrams a socket holds before it drops
// What the page keeps of a datagram: the link's are far shorter; a longer
// send is refused (EMSGSIZE) rather than kept cut.
constexpr size_t DATAGRAM_MAX = 128;

struct Datagram {
    uint16_t from_port;
    uint8_t len;
    uint8_t bytes[DATAGRAM_MAX];
};

struct Socket {
    bool used;
    uint16_t port;
    int head, count;
    Datagram queue[QUEUE];
};
Socket sockets[SOCKETS];
uint16_t next_port = LOOPR_FIRST_PORT;
uint16_t listen_port = 0;
OsWebUdpReceive listen_receive = nullptr;

Socket *socket_on(uint16_t port) {
    for (Socket &s : sockets)
        if (s.used && s.port == port) return &s;
    return nullptr;
}

bool udp_queue(Socket *s, uint16_t from_port, const void *bytes, size_t len) {
    if (s->count == QUEUE) return false;
    Datagram &d = s->queue[(s->head + s->count) % QUEUE];
    d.from_port = from_port;
    d.len = static_cast<uint8_t>(len < DATAGRAM_MAX ? len : DATAGRAM_MAX);
    memcpy(d.bytes, bytes, d.len);
    ++s->count;
    return true;
}

} // namespace

// ---- the seam ----------------------------------------------------------------------

int os_open(const char *path, int flags, unsigned) {
    if (path == nullptr) return fail(EFAULT, -1);
    if (strcmp(path, "/dev/fb0") == 0) return fd_new(FD_FB, flags, 0);
    if (strcmp(path, "/dev/mem") == 0) return fd_new(FD_MEM, flags, 0);
    if (strcmp(path, REMOTE_I2C_PATH) == 0) return fd_new(FD_I2C, flags, 0);
    if (strncmp(path, "/sys/class/pwm/", 15) == 0) return pwm_open(path, flags);
    if (in_record_tree(path)) return record_open(path, flags);
    return fail(ENOENT, -1);
}

// The page's records are its only regular files; its devices are refused
// without being opened.
int os_open_regular(const char *path, int flags) {
    if (path == nullptr) return fail(EFAULT, -1);
    if (!in_record_tree(path) || is_record_dir(path)) return fail(EINVAL, -1);
    return record_open(path, flags);
}

ssize_t os_read(int fd, void *buf, size_t len) {
    Descriptor *d = fd_get(fd);
    if (d == nullptr) return fail<ssize_t>(EBADF, -1);
    switch (d->kind) {
    case FD_FILE:
        return record_read(*d, buf, len);
    case FD_DIR:
        return fail<ssize_t>(EISDIR, -1);
    case FD_PWM:
        return readable(*d) ? pwm_read(*d, buf, len) : fail<ssize_t>(EBADF, -1);
    default:
        return fail<ssize_t>(EINVAL, -1);
    }
}

ssize_t os_write(int fd, const void *buf, size_t len) {
    Descriptor *d = fd_get(fd);
    if (d == nullptr) return fail<ssize_t>(EBADF, -1);
    switch (d->kind) {
    case FD_PWM:
        return writable(*d) ? pwm_write(*d, buf, len) : fail<ssize_t>(EBADF, -1);
    case FD_FILE:
        return record_write(*d, buf, len);
    default:
        return fail<ssize_t>(EINVAL, -1);
    }
}

int os_close(int fd) {
    Descriptor *d = fd_get(fd);
    if (d == nullptr) return fail(EBADF, -1);
    const Descriptor was = *d;
    d->kind = FD_FREE;
    if (was.kind == FD_FILE && files[was.index].name[0] == '\0' && !is_open_file(was.index))
        files[was.index].used = false;
    if (was.kind == FD_UDP) sockets[was.index].used = false;
    return 0;
}

int os_fstat(int fd, struct stat *st) {
    Descriptor *d = fd_get(fd);
    if (d == nullptr) return fail(EBADF, -1);
    *st = {};
    switch (d->kind) {
    case FD_FILE:
        st->st_mode = S_IFREG | 0644;
        st->st_size = static_cast<off_t>(files[d->index].len);
        break;
    case FD_DIR:
        st->st_mode = S_IFDIR | 0755;
        break;
    case FD_PWM:
        st->st_mode = S_IFREG | 0644; // sysfs attributes are regular files
        break;
    case FD_UDP:
        st->st_mode = S_IFSOCK | 0777;
        break;
    default:
        st->st_mode = S_IFCHR | 0600;
        break;
    }
    return 0;
}

int os_ioctl(int fd, unsigned long request, void *arg) {
    Descriptor *d = fd_get(fd);
    if (d == nullptr) return fail(EBADF, -1);
    if (d->kind == FD_FB) return fb_ioctl(request, arg);
    if (d->kind == FD_I2C) return i2c_ioctl(request, arg);
    return fail(ENOTTY, -1);
}

void *os_mmap(void *, size_t len, int prot, int flags, int fd, int64_t offset) {
    Descriptor *d = fd_get(fd);
    if (d == nullptr) return fail(EBADF, MAP_FAILED);
    if ((flags & MAP_SHARED) == 0) return fail(EINVAL, MAP_FAILED);
    if (d->kind == FD_FB) {
        const int error = fbr_mmap(fb_fix, len, offset);
        return error == 0 ? fb_memory + offset : fail(error, MAP_FAILED);
    }
    if (d->kind == FD_MEM) {
        const int error = adcr_mmap(len, prot, flags, d->flags, offset);
        return error == 0 ? static_cast<void *>(adc_page) : fail(error, MAP_FAILED);
    }
    return fail(ENODEV, MAP_FAILED);
}

int os_fsync(int fd) {
    // The folder's files reach the storage whole, at their rename: there is
    // nothing in between to flush.
    return fd_get(fd) == nullptr ? fail(EBADF, -1) : 0;
}

int os_rename(const char *from, const char *to) {
    if (from == nullptr || to == nullptr) return fail(EFAULT, -1);
    return record_rename(from, to);
}

// The folder's files, as getdents64 lays its records out (os.h); the
// descriptor's position is the next file to list.
ssize_t os_read_dir(int fd, void *buf, size_t len) {
    Descriptor *d = fd_get(fd);
    if (d == nullptr) return fail(EBADF, -1);
    if (d->kind != FD_DIR) return fail(ENOTDIR, -1);
    char *out = static_cast<char *>(buf);
    size_t used = 0;
    for (; d->pos < RECORD_FILES; ++d->pos) {
        const RecordFile &f = files[d->pos];
        if (!f.used || f.name[0] == '\0') continue;
        const size_t reclen = (OS_DIRENT_NAME_AT + strlen(f.name) + 1 + 7) & ~static_cast<size_t>(7);
        if (used + reclen > len) break;
        char *rec = out + used;
        memset(rec, 0, reclen);
        const uint64_t ino = d->pos + 1;
        const int64_t off = static_cast<int64_t>(d->pos + 1);
        const uint16_t length = static_cast<uint16_t>(reclen);
        memcpy(rec, &ino, sizeof ino);
        memcpy(rec + 8, &off, sizeof off);
        memcpy(rec + OS_DIRENT_RECLEN_AT, &length, sizeof length);
        rec[OS_DIRENT_RECLEN_AT + 2] = DT_REG;
        strcpy(rec + OS_DIRENT_NAME_AT, f.name);
        used += reclen;
    }
    if (used == 0 && d->pos < RECORD_FILES) return fail(EINVAL, -1); // the buffer cannot hold one record
    return static_cast<ssize_t>(used);
}

int os_unlink(const char *path) {
    if (path == nullptr) return fail(EFAULT, -1);
    if (in_record_tree(path)) return record_unlink(path);
    return fail(ENOENT, -1);
}

int os_udp_open() {
    for (int i = 0; i < SOCKETS; ++i) {
        if (sockets[i].used) continue;
        const int fd = fd_new(FD_UDP, O_RDWR | O_NONBLOCK, i);
        if (fd < 0) return -1;
        // The system's choice of port; the in-page bridge's is held too.
        sockets[i] = Socket{};
        sockets[i].port = loopr_choose_port(&next_port, [](uint16_t p) { return p == listen_port || socket_on(p); });
        sockets[i].used = true;
        return fd;
    }
    return fail(EMFILE, -1);
}

ssize_t os_udp_send(int fd, const void *buf, size_t len, uint16_t port) {
    Descriptor *d = fd_get(fd);
    if (d == nullptr) return fail<ssize_t>(EBADF, -1);
    if (d->kind != FD_UDP) return fail<ssize_t>(ENOTSOCK, -1);
    if (len > DATAGRAM_MAX) return fail<ssize_t>(EMSGSIZE, -1);
    const uint16_t from = sockets[d->index].port;
    if (port == listen_port && listen_receive != nullptr) {
        listen_receive(from, static_cast<const uint8_t *>(buf), len);
    } else if (Socket *to = socket_on(port)) {
        udp_queue(to, from, buf, len);
    }
    // Nobody on that port: the datagram is lost, and the send succeeded.
    return static_cast<ssize_t>(len);
}

ssize_t os_udp_recv(int fd, void *buf, size_t len, uint32_t *from_addr, uint16_t *from_port) {
    Descriptor *d = fd_get(fd);
    if (d == nullptr) return fail<ssize_t>(EBADF, -1);
    if (d->kind != FD_UDP) return fail<ssize_t>(ENOTSOCK, -1);
    Socket &s = sockets[d->index];
    if (s.count == 0) return fail<ssize_t>(EAGAIN, -1);
    const Datagram &g = s.queue[s.head];
    s.head = (s.head + 1) % QUEUE;
    --s.count;
    const size_t n = loopr_taken(g.len, len);
    memcpy(buf, g.bytes, n);
    if (from_addr != nullptr) *from_addr = LOOPR_ADDR;
    if (from_port != nullptr) *from_port = g.from_port;
    return static_cast<ssize_t>(n);
}

int os_clock_monotonic(struct timespec *ts) {
    const int64_t us = os_web_now_us();
    ts->tv_sec = static_cast<time_t>(us / 1000000);
    ts->tv_nsec = static_cast<long>(us % 1000000) * 1000L;
    return 0;
}

void os_sleep_us(unsigned us) { virtual_us = os_web_now_us() + us; }

// ---- the browser's side ---------------------------------------------------------

int64_t os_web_now_us() {
    const int64_t real = browser_us();
    return real > virtual_us ? real : virtual_us;
}

void os_web_set_panel(int lines) {
    panel_lines = lines == 1080 ? 1080u : 720u;
    fb_reset();
}
bool os_web_load_fb(int lines, uint32_t yres_virtual, uint32_t yoffset) {
    fb_var_screeninfo var;
    fb_fix_screeninfo fix;
    if (!fbr_load(&var, &fix, static_cast<uint32_t>(lines), yres_virtual, yoffset)) return false;
    panel_lines = var.yres;
    fb_var = var;
    fb_fix = fix;
    pan_count = 0;
    return true;
}
int os_web_panel_width() { return static_cast<int>(fb_var.xres); }
int os_web_panel_height() { return static_cast<int>(fb_var.yres); }
const uint32_t *os_web_shown_page() {
    return reinterpret_cast<const uint32_t *>(fb_memory + static_cast<size_t>(fb_var.yoffset) * 7680u);
}
uint32_t os_web_pan_count() { return pan_count; }

void os_web_set_key_millivolts(unsigned mv) {
    adc_page[ADCR_REG_RESULT / 4] = adcr_line_counts(mv);
}

void os_web_set_buzzer_hook(OsWebBuzzerHook hook) { buzzer_hook = hook; }
void os_web_buzzer_stamp(int64_t at_us) {
    stamp_set = true;
    stamp_us = at_us;
}
void os_web_buzzer_stamp_clear() { stamp_set = false; }

void os_web_set_storage(const OsWebStorage *s) { storage = s; }

void os_web_put_file(const char *name, const char *bytes, size_t len) {
    if (strlen(name) >= RECORD_NAME || strchr(name, '/') != nullptr) return;
    int index = record_find(name);
    if (index < 0) index = record_create(name);
    if (index < 0) return;
    files[index].len = len < RECORD_BYTES ? len : RECORD_BYTES;
    memcpy(files[index].bytes, bytes, files[index].len);
    files[index].stored = true;
}

long os_web_file(const char *name, char *out, size_t cap) {
    const int index = record_find(name);
    if (index < 0) return -1;
    const size_t n = files[index].len < cap ? files[index].len : cap;
    memcpy(out, files[index].bytes, n);
    return static_cast<long>(files[index].len);
}

void os_web_udp_listen(uint16_t port, OsWebUdpReceive receive) {
    listen_port = port;
    listen_receive = receive;
}

bool os_web_udp_deliver(uint16_t to_port, uint16_t from_port, const void *bytes, size_t len) {
    Socket *to = socket_on(to_port);
    return to != nullptr && len <= DATAGRAM_MAX && udp_queue(to, from_port, bytes, len);
}

void os_web_reset() {
    for (Descriptor &d : fds) d = Descriptor{};
    fb_reset();
    memset(adc_page, 0, sizeof adc_page);
    pwm = PwmrChip{};
    playing_hz = 0.0;
    buzzer_hook = page_buzzer_hook;
    stamp_set = false;
    lt8668_reset(&chip, LT8668_NORMAL);
    for (RecordFile &f : files) f = RecordFile{};
    storage = nullptr;
    for (Socket &s : sockets) s = Socket{};
    next_port = LOOPR_FIRST_PORT;
    listen_port = 0;
    listen_receive = nullptr;
    virtual_us = 0;
}

namespace {
struct Startup {
    Startup() {
        fb_reset();
        lt8668_reset(&chip, LT8668_NORMAL);
    }
} startup;
} // namespace
