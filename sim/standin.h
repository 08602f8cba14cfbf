// The stand-in backend of the operating-system seam, linked into the tests and
// the simulator (never into nrxbrikfall). It routes the goggles' device paths
// to the stand-in devices of this folder and passes every other path to the
// real system call.
//
// A stand-in descriptor is a real descriptor of /dev/null, so its number can
// never collide with a real file's, and closing it is an ordinary close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

// One stand-in device. Every call follows the system call's contract: -1 and
// errno on failure (MAP_FAILED for mmap). `handle` is what open returned.
struct StandinDevice {
    const char *name;
    bool (*owns)(const char *path);
    int (*open)(const char *path, int flags, unsigned mode);
    ssize_t (*read)(int handle, void *buf, size_t len);     // nullptr: EINVAL
    ssize_t (*write)(int handle, const void *buf, size_t len); // nullptr: EINVAL
    int (*ioctl)(int handle, unsigned long request, void *arg); // nullptr: ENOTTY
    void *(*mmap)(int handle, size_t len, int prot, int flags, int64_t offset); // nullptr: ENODEV
    int (*fsync)(int handle);                               // nullptr: nothing to flush
    int (*fstat)(int handle, struct stat *st);              // nullptr: a character device
    int (*close)(int handle);
    int (*rename)(const char *from, const char *to);        // nullptr: EPERM
    int (*unlink)(const char *path);                        // nullptr: EPERM
    void (*reset)();
};

// Puts every stand-in device, the record folder and the clock back to their
// defaults (a 1280x720 framebuffer that accepts everything, real clock, ...).
void standin_reset();

// The best-score folder: paths under /record/ are mapped into `dir` (no
// mapping: they do not exist).
void standin_set_record_dir(const char *dir);
// Translates a /record/ path into the folder; returns false when there is no
// mapping. Other paths are copied unchanged.
bool standin_translate_path(const char *path, char *out, size_t out_len);

// Called with the path at the start of every os_open (tests use it to deliver
// a signal at a chosen point of start-up). nullptr: none.
void standin_set_open_hook(void (*hook)(const char *path));
