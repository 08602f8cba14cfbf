// The command line: nrxbrikfall [--seconds N] [--probe].
#pragma once

constexpr const char *APP_USAGE = "Usage: nrxbrikfall [--seconds N] [--probe]\n";

// Parses the whole command line; false on a usage error.
bool cmdline_parse(int argc, const char *const *argv, int *seconds_limit, bool *probe_mode);
