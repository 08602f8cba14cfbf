// The reading of the --seconds value, for cmdline.cpp, its tests and its
// fuzzer; start-up calls cmdline_parse only.
#pragma once

// The --seconds value as atoi reads it, raised to 0 and lowered to 3600, with
// no overflow for any digit string.
int cmdline_seconds(const char *text);
