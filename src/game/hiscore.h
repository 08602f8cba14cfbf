// The best score on the goggles' persistent storage: one decimal number and a
// newline.
#pragma once

#include <cstddef>

constexpr const char *HISCORE_PATH = "/record/norax-x/data/brikfall.hi";
// A save writes "brikfall.hi.<pid>.tmp" beside it first and renames that over
// HISCORE_PATH once it is on storage, so the file always holds a complete
// number. The name is the saving process's own: two games saving at once
// never write into each other's temporary file.
constexpr const char *HISCORE_TMP_FORMAT = "/record/norax-x/data/brikfall.hi.%ld.tmp";
constexpr const char *HISCORE_DIR = "/record/norax-x/data";

// The temporary name of the process `pid`; false when it does not fit.
bool hiscore_tmp_path(long pid, char *out, size_t out_len);

// Sets game.best to 0, then to the stored value if the file is a regular
// file and can be read. Never blocks: a FIFO or a device there reads as no file.
void hiscore_load();
// Stores game.best; a failure is silent and leaves the old file as it was.
void hiscore_save();

// Reads a decimal int the way "%d" does: leading white space, an optional
// sign, digits. Returns true and the value when digits were read and the
// number fits an int; false otherwise. `len` bytes of `text`, no terminator.
bool hiscore_parse(const char *text, size_t len, int *value);
