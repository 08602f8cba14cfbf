// libFuzzer target: the command line.
//
// Input: the arguments, separated by NUL bytes (at most 32 of them), after
// the program name. Checked against a reading made with the C library's
// strtoll: cmdline_parse accepts exactly the lines made of "--probe" and
// "--seconds" with a value, the last value counts, and every value reads as
// atoi would (leading blanks, a sign, digits), raised to 0 and lowered to
// 3600, whatever its length.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "src/app/cmdline.h"
#include "src/app/cmdline_internal.h"

namespace {

// strtoll saturates at the ends of long long, which are far outside the
// clamp, so clamping its result is exact for any digit string.
int reference_seconds(const char *text) {
    errno = 0;
    const long long v = strtoll(text, nullptr, 10);
    if (v < 0) return 0;
    if (v > 3600) return 3600;
    return static_cast<int>(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            if (args.size() == 32) break;
            args.emplace_back();
        } else {
            args.back().push_back(static_cast<char>(data[i]));
        }
    }
    if (size == 0) args.clear();

    std::vector<const char *> argv{"nrxbrikfall"};
    for (const std::string &a : args) argv.push_back(a.c_str());
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    bool want_ok = true;
    int want_seconds = 0;
    bool want_probe = false;
    for (int i = 1; i < argc && want_ok; ++i) {
        if (strcmp(argv[static_cast<size_t>(i)], "--seconds") == 0) {
            if (i + 1 >= argc) {
                want_ok = false;
            } else {
                want_seconds = reference_seconds(argv[static_cast<size_t>(++i)]);
            }
        } else if (strcmp(argv[static_cast<size_t>(i)], "--probe") == 0) {
            want_probe = true;
        } else {
            want_ok = false;
        }
    }

    int seconds = -1;
    bool probe = false;
    const bool ok = cmdline_parse(argc, argv.data(), &seconds, &probe);
    FUZZ_CHECK(ok == want_ok, "parse says %d, want %d", ok, want_ok);
    if (ok) {
        FUZZ_CHECK(seconds == want_seconds, "seconds %d, want %d", seconds, want_seconds);
        FUZZ_CHECK(probe == want_probe, "probe %d, want %d", probe, want_probe);
    }
    for (const std::string &a : args) {
        const int s = cmdline_seconds(a.c_str());
        FUZZ_CHECK(s >= 0 && s <= APP_MAX_SECONDS, "seconds %d out of range", s);
        FUZZ_CHECK(s == reference_seconds(a.c_str()), "\"%s\" reads as %d, want %d", a.c_str(), s,
                   reference_seconds(a.c_str()));
    }
    return 0;
}
