// The best score on the goggles' persistent storage: one decimal number and a
// newline.
#pragma once

constexpr const char *HISCORE_PATH = "/record/norax-x/data/brikfall.hi";
// A save writes "brikfall.hi.<pid>.tmp" beside it first and renames that over
// HISCORE_PATH once it is on storage, so the file always holds a complete
// number. The name is the saving process's own: two games saving at once
// never write into each other's temporary file.
constexpr const char *HISCORE_TMP_FORMAT = "/record/norax-x/data/brikfall.hi.%ld.tmp";
constexpr const char *HISCORE_DIR = "/record/norax-x/data";

// Sets game.best to 0, then to the stored value if the file is a regular
// file and can be read. Never blocks: a FIFO or a device there reads as no file.
void hiscore_load();
// Stores game.best; a failure is silent and leaves the old file as it was.
void hiscore_save();
