// Stand-in storage behaviour for the best-score folder (/record/...).
//
// The folder itself is a real directory chosen with standin_set_record_dir;
// this layer sits between the seam and the real calls for every /record/ path
// and every descriptor opened on one, and can make the storage misbehave the
// way the goggles' flash does:
//   - read-only storage: opening for writing, rename and unlink fail with a
//     chosen errno (EROFS). Root ignores file permissions, so a chmod in a
//     test cannot stand in for this;
//   - out of space: writes store at most a given number of bytes more (a
//     write across the limit is short), then fail with a chosen errno;
//   - a write that makes no progress: it returns 0 and stores nothing, a
//     given number of times;
//   - a power cut: the N-th operation (open, write, fsync, close, rename, in
//     the order they happen, successful or not; reads and unlink are not
//     counted) is carried out and then the process ends at once with
//     _exit(status). Run the code under test in a
//     forked child and look at the folder afterwards. Data written before the
//     cut stays in the host's page cache, so what the file holds afterwards is
//     what an unbuffered writer would have left on storage.
#pragma once


struct FakeRecord {
    int readonly_errno;      // 0: writable; else opening for writing, rename, unlink fail
    long space_bytes;        // bytes writes may still store; -1: unlimited
    int space_errno;         // errno of a write with no space left (ENOSPC)
    int power_cut_after;     // 0: off; else the operation number that ends the process
    int power_cut_status;    // the exit status of the cut
    int operations;          // operations counted so far (open, write, fsync, close, rename)
    int zero_writes;         // the next this many writes store nothing and return 0
    long bytes_read;         // bytes reads have returned so far
};

FakeRecord &fake_record();

// Turns every switch off (standin_reset does this too, and forgets the
// record folder).
void fake_record_reset();

// Opens a /record/ path only when it is a regular file, as the goggles'
// os_open_regular does (src/os/regular_open.h), counted as an open: the real
// descriptor, or -1 with errno (EINVAL: something else, not opened).
int record_open_regular(const char *path, int flags);
