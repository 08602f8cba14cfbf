// The command line: nrxbrikfall [--seconds N] [--probe].
#pragma once

constexpr const char *APP_USAGE = "Usage: nrxbrikfall [--seconds N] [--probe]\n";
constexpr int APP_MAX_SECONDS = 3600;

// Parses the whole command line; false on a usage error.
bool cmdline_parse(int argc, const char *const *argv, int *seconds_limit, bool *probe_mode);
// The --seconds value as atoi reads it, raised to 0 and lowered to 3600, with
// no overflow for any digit string.
int cmdline_seconds(const char *text);
