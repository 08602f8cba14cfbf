// The two steps below hiscore_load and hiscore_save, for hiscore.cpp, its
// tests and its fuzzer; the game uses hiscore.h only.
#pragma once

#include <cstddef>

// The load reads at most this many bytes of the file and one more.
constexpr size_t HISCORE_READ_LIMIT = 4096;

// The temporary names of the process `pid`: its own (`spare` 0) and, for
// when something that cannot be removed sits at that one,
// "brikfall.hi.<pid>.<spare>.tmp" for spare 1 to HISCORE_TMP_SPARES. False
// when the name does not fit.
constexpr int HISCORE_TMP_SPARES = 8;
bool hiscore_tmp_path(long pid, int spare, char *out, size_t out_len);
// The process id in a name of the folder that is one of those temporary
// names; 0 for any other name.
long hiscore_tmp_owner(const char *name);

// Reads a decimal int the way "%d" does: leading white space, an optional
// sign, digits. Returns true and the value when digits were read and the
// number fits an int; false otherwise. `len` bytes of `text`, no terminator.
bool hiscore_parse(const char *text, size_t len, int *value);
