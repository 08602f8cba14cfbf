// Files the simulator writes for people: shots, frames, the animated GIF,
// the recording. Each is written under a temporary name beside its own and
// renamed over it once complete and flushed to storage, so a reader never
// sees half a file and a failed run leaves what was there before.
//
// The rules are those of the game's best-score save, because the simulator
// and its tests are often run as root in folders that others can write to:
//   - the temporary is created afresh, O_CREAT|O_EXCL|O_NOFOLLOW, so a link,
//     file or folder planted at its name is never followed or written
//     through; such a name (or the leftover of a run that was killed, which
//     is left alone) is passed over for another, unpredictable one. The first
//     name tried is PATH.PID.tmp, the others PATH.PID-XXXXXXXX.tmp;
//   - the name itself must not be there, or be a regular file, or a link to
//     one (the rename replaces the link, not what it points to). A device
//     node, FIFO, socket or folder there, or a link to one, is refused before
//     anything is written and checked again just before the rename: the
//     rename would replace the node (a run as root once turned /dev/full
//     into a PNG that way);
//   - the temporary fits any name the file may have: beside a name of up to
//     255 bytes its own name is the file's, cut short enough;
//   - the folder is held open from the start: the temporary is created and
//     renamed in that very folder, and a folder that was moved away or
//     replaced (by a link, say) while the file was written fails the write
//     instead of reporting a file that is not where it was asked for.
#pragma once

#include <cstdio>
#include <string>

struct SafeFile {
    std::string path;       // the name the file gets
    std::string tmp;        // the temporary's name in the folder; "" when none is open
    FILE *stream = nullptr; // the temporary, buffered; nullptr when none is open
    int folder = -1;        // the folder, held open while the file is written
};

// Why `path` may not be replaced: "" when it may (not there, a regular file,
// a link to one), else "not a regular file (a FIFO); not replaced" or the
// like, with errno set to EISDIR for a folder and EEXIST for the others.
std::string safe_file_refusal(const std::string &path);
// Checks `path` and creates its temporary. false with the reason in `error`
// (the refusal above, or the system's words) and errno set.
bool safe_file_open(SafeFile *f, const std::string &path, std::string *error);
// Flushes the stream, syncs and closes the temporary and renames it to the
// name (then syncs the folder). false with the reason in `error` and errno
// set; the temporary is removed either way.
bool safe_file_commit(SafeFile *f, std::string *error);
// Closes and removes the temporary (nothing when none is open).
void safe_file_discard(SafeFile *f);
