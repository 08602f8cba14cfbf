// The reading of the --seconds value, for cmdline.cpp, its tests and its
// fuzzer; start-up calls cmdline_parse only.
#pragma once

constexpr int APP_MAX_SECONDS = 3600; // the longest --seconds limit

// The --seconds value as atoi reads it, raised to 0 and lowered to 3600, with
// no overflow for any digit string.
int cmdline_seconds(const char *text);
