// The best score on the goggles' persistent storage: one decimal number and a
// newline.
#pragma once

#include <cstddef>

constexpr const char *HISCORE_PATH = "/record/norax-x/data/brikfall.hi";
// A save writes here first and renames it over HISCORE_PATH once it is on
// storage, so the file always holds a complete number.
constexpr const char *HISCORE_TMP_PATH = "/record/norax-x/data/brikfall.hi.tmp";
constexpr const char *HISCORE_DIR = "/record/norax-x/data";

// Sets game.best to 0, then to the stored value if the file can be read.
void hiscore_load();
// Stores game.best; a failure is silent and leaves the old file as it was.
void hiscore_save();

// Reads a decimal int the way "%d" does: leading white space, an optional
// sign, digits. Returns true and the value when digits were read and the
// number fits an int; false otherwise. `len` bytes of `text`, no terminator.
bool hiscore_parse(const char *text, size_t len, int *value);
