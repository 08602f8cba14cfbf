// The command line: nrxbrikfall [--seconds N] [--probe]. Parsed completely
// before anything else happens, so a usage error never reaches the devices.
#include <cstring>

#include "src/app/cmdline.h"
#include "src/app/cmdline_internal.h"

int cmdline_seconds(const char *text) {
    // atoi's reading (leading blanks, one sign, digits up to the first
    // non-digit), but saturating: any value above the limit is the limit, so
    // a number too long for an int cannot overflow.
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > APP_MAX_SECONDS) value = APP_MAX_SECONDS + 1; // saturate; keeps reading the digits
    }
    if (negative || value == 0) return 0;
    return value > APP_MAX_SECONDS ? APP_MAX_SECONDS : static_cast<int>(value);
}

bool cmdline_parse(int argc, const char *const *argv, int *seconds_limit, bool *probe_mode) {
    *seconds_limit = 0;
    *probe_mode = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--seconds") == 0) {
            if (i + 1 >= argc) return false;
            *seconds_limit = cmdline_seconds(argv[++i]);
        } else if (strcmp(argv[i], "--probe") == 0) {
            *probe_mode = true;
        } else {
            return false;
        }
    }
    return true;
}
