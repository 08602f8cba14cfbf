// The best score on the goggles' persistent storage.
//
// The file holds one decimal number and a newline. It is read once at start-up
// and written at the end of a game that reached the best. A save never
// truncates the file in place: the new number goes to a temporary file beside
// it, is flushed to storage and renamed over the old one, so a power cut at
// any moment leaves either the old or the new number, never an empty or half
// written file. Every failure is silent; the best score stays in memory.
//
// The game runs as root, in a folder that other programs of the goggles can
// write to. So the load opens nothing but a regular file (a device's open
// runs its driver, a FIFO's hangs start-up), without blocking and without
// taking a terminal as its own, and reads only its first few KiB (a huge file would hold up
// start-up), and the save creates its temporary file afresh under a name of
// its own, never through a link (a link at a fixed temporary name would let
// anyone have root overwrite any file with the score), and clears away the
// temporary files that killed savers left.
#include "src/game/hiscore.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "src/game/game.h"
#include "src/game/hiscore_internal.h"
#include "src/os/os.h"

namespace {

constexpr const char *HISCORE_PATH = "/record/norax-x/data/brikfall.hi";
// A save writes "brikfall.hi.<pid>.tmp" beside it first and renames that over
// HISCORE_PATH once it is on storage, so the file always holds a complete
// number. The name is the saving process's own: two games saving at once
// never write into each other's temporary file.
constexpr const char *HISCORE_TMP_FORMAT = "/record/norax-x/data/brikfall.hi.%ld.tmp";
constexpr const char *HISCORE_DIR = "/record/norax-x/data";

// The "%d" reader, fed a piece of the file at a time.
struct NumberScan {
    enum Phase { SPACE, SIGN, DIGITS, DONE } phase = SPACE;
    bool negative = false;
    bool any_digit = false;
    bool too_big = false;
    int64_t magnitude = 0;
};

bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r'; }

// Feeds bytes; returns false once the number has ended (no more input needed).
bool scan_feed(NumberScan *s, const char *p, size_t len) {
    // One past INT_MAX is still a valid magnitude, for INT_MIN.
    constexpr int64_t LIMIT = static_cast<int64_t>(INT_MAX) + 1;
    for (size_t i = 0; i < len && s->phase != NumberScan::DONE; ++i) {
        const char ch = p[i];
        if (s->phase == NumberScan::SPACE && is_space(ch)) continue;
        if (s->phase == NumberScan::SPACE && (ch == '+' || ch == '-')) {
            s->negative = ch == '-';
            s->phase = NumberScan::SIGN;
            continue;
        }
        if (ch >= '0' && ch <= '9') {
            s->phase = NumberScan::DIGITS;
            s->any_digit = true;
            if (!s->too_big) {
                s->magnitude = s->magnitude * 10 + (ch - '0');
                if (s->magnitude > LIMIT) s->too_big = true;
            }
            continue;
        }
        s->phase = NumberScan::DONE;
    }
    // A number already too large cannot become readable again: stop reading.
    return s->phase != NumberScan::DONE && !s->too_big;
}

bool scan_result(const NumberScan &s, int *value) {
    if (!s.any_digit || s.too_big) return false;
    const int64_t v = s.negative ? -s.magnitude : s.magnitude;
    if (v > INT_MAX || v < INT_MIN) return false;
    *value = static_cast<int>(v);
    return true;
}

constexpr const char *HISCORE_TMP_SPARE_FORMAT = "/record/norax-x/data/brikfall.hi.%ld.%d.tmp";
// How many entries of the folder a save looks through for leftovers.
constexpr int HISCORE_DIR_SCAN = 1024;
constexpr size_t HISCORE_PATH_MAX = 320;
constexpr size_t HISCORE_NAME_MAX = 256; // a longer name is none of ours

bool write_all(int fd, const char *p, size_t len) {
    while (len > 0) {
        const ssize_t n = os_write(fd, p, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false; // 0: no progress, the storage is full
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// A saving process that died (power cut, kill -9) leaves its temporary file
// behind; a process id that no longer runs will not come back for it. So
// every temporary file of this best file whose process is gone is removed,
// by its name: unlink never follows a link, and a folder or anything else
// unlink cannot remove is left as it is. One of a process that still runs
// (another game saving right now) is its own. Looks at the first
// HISCORE_DIR_SCAN entries of the folder, so that a folder stuffed with
// names cannot make a save slow.
void remove_dead_temporaries(long self) {
    const int dir = os_open(HISCORE_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char entries[2048];
    int seen = 0;
    for (;;) {
        const ssize_t n = os_read_dir(dir, entries, sizeof entries);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n && seen < HISCORE_DIR_SCAN; ++seen) {
            uint16_t reclen = 0;
            memcpy(&reclen, entries + at + OS_DIRENT_RECLEN_AT, sizeof reclen);
            if (reclen <= OS_DIRENT_NAME_AT || at + reclen > n) break; // not a record: stop looking
            char name[HISCORE_NAME_MAX];
            const size_t name_room = reclen - OS_DIRENT_NAME_AT;
            const size_t copy = name_room < sizeof name - 1 ? name_room : sizeof name - 1;
            memcpy(name, entries + at + OS_DIRENT_NAME_AT, copy);
            name[copy] = '\0';
            at += reclen;
            const long pid = hiscore_tmp_owner(name);
            if (pid <= 0 || pid == self || pid > INT_MAX) continue;
            if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue; // runs (maybe as another user)
            char path[HISCORE_PATH_MAX];
            const int len = snprintf(path, sizeof path, "%s/%s", HISCORE_DIR, name);
            if (len > 0 && static_cast<size_t>(len) < sizeof path) os_unlink(path);
        }
        if (seen >= HISCORE_DIR_SCAN) break;
    }
    os_close(dir);
}

// Makes the rename itself durable. Storage that cannot open or flush a
// directory still has the new file; nothing is lost by skipping this.
void sync_directory() {
    const int fd = os_open(HISCORE_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    os_fsync(fd);
    os_close(fd);
}

} // namespace

bool hiscore_parse(const char *text, size_t len, int *value) {
    NumberScan s;
    scan_feed(&s, text, len);
    return scan_result(s, value);
}

bool hiscore_tmp_path(long pid, int spare, char *out, size_t out_len) {
    const int n = spare == 0 ? snprintf(out, out_len, HISCORE_TMP_FORMAT, pid)
                             : snprintf(out, out_len, HISCORE_TMP_SPARE_FORMAT, pid, spare);
    return n > 0 && static_cast<size_t>(n) < out_len;
}

long hiscore_tmp_owner(const char *name) {
    constexpr char PREFIX[] = "brikfall.hi.";
    constexpr char SUFFIX[] = ".tmp";
    if (strncmp(name, PREFIX, sizeof PREFIX - 1) != 0) return 0;
    const char *p = name + sizeof PREFIX - 1;
    // <pid>.tmp or <pid>.<spare>.tmp, plain decimal digits without a sign
    // or leading zero, as the save writes them.
    long numbers[2] = {0, 0};
    int count = 0;
    for (;;) {
        if (count == 2 || *p < '1' || *p > '9') return 0;
        long v = 0;
        while (*p >= '0' && *p <= '9') {
            if (v > (LONG_MAX - 9) / 10) return 0;
            v = v * 10 + (*p++ - '0');
        }
        numbers[count++] = v;
        if (strcmp(p, SUFFIX) == 0) return numbers[0];
        if (*p++ != '.') return 0;
    }
}

void hiscore_load() {
    game.best = 0;
    // Only a regular file is opened at all: a device node there (or a link
    // to one) would run its driver's open, a FIFO would wait for a writer.
    // O_NONBLOCK and O_NOCTTY stay as a second line of defence (a terminal
    // must never become the controlling terminal of a game that leads its
    // session); a regular file ignores both.
    const int fd = os_open_regular(HISCORE_PATH, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (os_fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        os_close(fd);
        return;
    }
    // The file is one short line. Reading stops after HISCORE_READ_LIMIT
    // bytes and one more, so a huge file costs start-up no more time than a
    // small one; a number that has not ended by then was not written by us
    // and reads as none.
    NumberScan s;
    char buf[256];
    size_t total = 0;
    bool wants_more = true;
    while (wants_more && total <= HISCORE_READ_LIMIT) {
        const size_t room = HISCORE_READ_LIMIT + 1 - total;
        const ssize_t n = os_read(fd, buf, room < sizeof buf ? room : sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // end of file, or unreadable: take what was read
        total += static_cast<size_t>(n);
        wants_more = scan_feed(&s, buf, static_cast<size_t>(n));
    }
    os_close(fd);
    int value = 0;
    const bool cut = wants_more && total > HISCORE_READ_LIMIT;
    if (!cut && scan_result(s, &value)) game.best = value;
}

void hiscore_save() {
    char text[16];
    const int len = snprintf(text, sizeof text, "%d\n", game.best);
    if (len <= 0 || static_cast<size_t>(len) >= sizeof text) return;

    const long self = static_cast<long>(getpid());
    remove_dead_temporaries(self);
    // The own name first; when something there cannot be removed (a folder
    // planted at it), the next free one of this process's other names.
    char tmp[96];
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt <= HISCORE_TMP_SPARES; ++attempt) {
        if (!hiscore_tmp_path(self, attempt, tmp, sizeof tmp)) return;
        // A file of this name is what a power cut left of an earlier run
        // that had the same process id, or something planted. unlink removes
        // a link itself, never what it points to; the create then insists on
        // a new regular file and fails on anything that got there in between.
        os_unlink(tmp);
        fd = os_open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return; // read-only or missing storage: best stays in memory
    }
    if (fd < 0) return;
    const bool written = write_all(fd, text, static_cast<size_t>(len)) && os_fsync(fd) == 0;
    const bool closed = os_close(fd) == 0;
    if (!written || !closed || os_rename(tmp, HISCORE_PATH) != 0) {
        os_unlink(tmp);
        return;
    }
    sync_directory();
}
