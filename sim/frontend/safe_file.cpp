// Temporary-and-rename output files (see safe_file.h).
#include "sim/frontend/safe_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Names tried for the temporary before giving up: the plain one, then
// random ones that nobody can have planted in advance.
constexpr int SAFE_FILE_TRIES = 16;

const char *kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

uint32_t random_word() {
    uint32_t w = 0;
    if (getrandom(&w, sizeof w, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof w)) return w;
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    static uint32_t counter = 0;
    return static_cast<uint32_t>(ts.tv_nsec) ^ (++counter * 2654435761u);
}

// The longest name of a folder entry.
constexpr size_t NAME_BYTES = 255;

// The folder the file is in, and its name in it.
std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary's name in the folder: NAME.PID.tmp, or NAME.PID-XXXXXXXX.tmp
// after the first try, with NAME cut so that the whole fits in a folder entry.
std::string tmp_name(const std::string &name, int attempt) {
    char tail[48];
    if (attempt == 0)
        snprintf(tail, sizeof tail, ".%ld.tmp", static_cast<long>(getpid()));
    else
        snprintf(tail, sizeof tail, ".%ld-%08x.tmp", static_cast<long>(getpid()), random_word());
    const size_t room = NAME_BYTES - strlen(tail);
    return (name.size() > room ? name.substr(0, room) : name) + tail;
}

// Whether the path's folder is still the one held open.
bool same_folder(const SafeFile &f) {
    struct stat held {}, now {};
    return fstat(f.folder, &held) == 0 && stat(folder_of(f.path).c_str(), &now) == 0 && held.st_dev == now.st_dev &&
           held.st_ino == now.st_ino;
}

bool failed(SafeFile *f, int err, std::string *error) {
    safe_file_discard(f);
    *error = strerror(err);
    errno = err;
    return false;
}

} // namespace

std::string safe_file_refusal(const std::string &path) {
    struct stat st {};
    // Not there, a link to nothing, or not to be looked at: the rename
    // decides (it replaces a link, never what it points to).
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
    struct stat own {};
    const bool link = lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
    return std::string("not a regular file (") + (link ? "a link to " : "") + kind_of(st.st_mode) +
           "); not replaced";
}

bool safe_file_open(SafeFile *f, const std::string &path, std::string *error) {
    *f = SafeFile{};
    f->path = path;
    if (path.empty()) return failed(f, ENOENT, error);
    if (std::string why = safe_file_refusal(path); !why.empty()) {
        const int err = errno;
        *error = why;
        errno = err;
        return false;
    }
    f->folder = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f->folder < 0) return failed(f, errno, error);
    const std::string name = name_of(path);
    if (name.empty() || name.size() > NAME_BYTES) return failed(f, name.empty() ? EISDIR : ENAMETOOLONG, error);
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < SAFE_FILE_TRIES; ++attempt) {
        f->tmp = tmp_name(name, attempt);
        fd = openat(f->folder, f->tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                    0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int err = errno;
        f->tmp.clear(); // not ours: never removed
        return failed(f, err, error);
    }
    f->stream = fdopen(fd, "wb");
    if (f->stream == nullptr) {
        const int err = errno;
        close(fd);
        return failed(f, err, error);
    }
    return true;
}

bool safe_file_commit(SafeFile *f, std::string *error) {
    if (f->stream == nullptr) return failed(f, EBADF, error);
    FILE *stream = f->stream;
    f->stream = nullptr;
    int err = fflush(stream) != 0 || ferror(stream) != 0 ? (errno != 0 ? errno : EIO) : 0;
    if (err == 0 && fsync(fileno(stream)) != 0) err = errno;
    if (fclose(stream) != 0 && err == 0) err = errno;
    if (err != 0) return failed(f, err, error);
    // Something may have been put at the name while the file was written.
    if (std::string why = safe_file_refusal(f->path); !why.empty()) {
        err = errno;
        safe_file_discard(f);
        *error = why;
        errno = err;
        return false;
    }
    // The folder moved away or replaced meanwhile: the file would land in
    // the old folder, not at the name asked for.
    if (!same_folder(*f)) {
        safe_file_discard(f);
        *error = "the folder " + folder_of(f->path) + " was moved or replaced while the file was written; not saved";
        errno = ESTALE;
        return false;
    }
    const std::string name = name_of(f->path);
    if (renameat(f->folder, f->tmp.c_str(), f->folder, name.c_str()) != 0) return failed(f, errno, error);
    f->tmp.clear();
    // Makes the rename itself durable; a folder that cannot be synced still
    // has the file.
    fsync(f->folder);
    close(f->folder);
    f->folder = -1;
    return true;
}

void safe_file_discard(SafeFile *f) {
    if (f->stream != nullptr) fclose(f->stream);
    f->stream = nullptr;
    if (!f->tmp.empty() && f->folder >= 0) unlinkat(f->folder, f->tmp.c_str(), 0);
    f->tmp.clear();
    if (f->folder >= 0) close(f->folder);
    f->folder = -1;
}
