// The two steps below hiscore_load and hiscore_save, for hiscore.cpp, its
// tests and its fuzzer; the game uses hiscore.h only.
#pragma once

#include <cstddef>

// The temporary name of the process `pid`; false when it does not fit.
bool hiscore_tmp_path(long pid, char *out, size_t out_len);

// Reads a decimal int the way "%d" does: leading white space, an optional
// sign, digits. Returns true and the value when digits were read and the
// number fits an int; false otherwise. `len` bytes of `text`, no terminator.
bool hiscore_parse(const char *text, size_t len, int *value);
