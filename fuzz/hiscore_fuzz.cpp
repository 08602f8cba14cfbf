// libFuzzer target: the best-score file.
//
// Input: the file's content. It is stored in the stand-in record folder (on
// /dev/shm when there is one) and loaded through hiscore_load, which reads it
// in pieces; hiscore_parse reads it whole. Both must give what "%d" gives,
// here taken from the C library's strtoll on the text up to its first NUL,
// and 0 when there are no digits or the number does not fit an int.
//
// Then a save of a score taken from the input's first four bytes, on storage
// that the input's fifth byte may make read-only or nearly full: a save that
// works leaves exactly "%d\n" and loads back the same score; one that fails
// leaves the old file as it was. Neither leaves the temporary file behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "sim/fake_record.h"
#include "sim/standin.h"
#include "src/game/game.h"
#include "src/game/hiscore.h"
#include "src/game/hiscore_internal.h"

namespace {

std::string root;
std::string file_path;
std::string tmp_path;

int reference_best(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size); // c_str() ends at the first NUL
    char *end = nullptr;
    errno = 0;
    const long long v = strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || v > INT_MAX || v < INT_MIN) return 0;
    return static_cast<int>(v);
}

void write_file(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr, "cannot write %s", path.c_str());
    if (size > 0) FUZZ_CHECK(fwrite(data, 1, size, f) == size, "short write");
    fclose(f);
}

std::string read_file(const std::string &path) {
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char tmpl[64];
    snprintf(tmpl, sizeof tmpl, "%s/brikfall-fuzz-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    if (mkdtemp(tmpl) == nullptr) abort();
    root = tmpl;
    mkdir((root + "/norax-x").c_str(), 0755);
    mkdir((root + "/norax-x/data").c_str(), 0755);
    file_path = root + "/norax-x/data/brikfall.hi";
    char tmp[128];
    hiscore_tmp_path(static_cast<long>(getpid()), 0, tmp, sizeof tmp);
    tmp_path = root + "/" + (tmp + sizeof "/record/" - 1);
    standin_reset();
    standin_set_record_dir(root.c_str());
    atexit([] {
        unlink(file_path.c_str());
        unlink(tmp_path.c_str());
        rmdir((root + "/norax-x/data").c_str());
        rmdir((root + "/norax-x").c_str());
        rmdir(root.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int want = reference_best(data, size);

    int parsed = 0;
    const bool ok = hiscore_parse(reinterpret_cast<const char *>(data), size, &parsed);
    FUZZ_CHECK((ok ? parsed : 0) == want, "hiscore_parse gives %d (ok %d), want %d", parsed, ok, want);

    fake_record_reset();
    write_file(file_path, data, size);
    game.best = 31337;
    hiscore_load();
    FUZZ_CHECK(game.best == want, "hiscore_load gives %d, want %d", game.best, want);

    // The save.
    int score = 0;
    for (size_t i = 0; i < 4 && i < size; ++i) score |= static_cast<int>(static_cast<unsigned>(data[i]) << (8 * i));
    const int fault = size > 4 ? data[4] % 8 : 0;
    if (fault == 5) fake_record().readonly_errno = EROFS;
    if (fault == 6) fake_record().space_bytes = size > 5 ? data[5] % 12 : 0;
    char text[16];
    snprintf(text, sizeof text, "%d\n", score);
    const bool fits = fault != 5 && !(fault == 6 && static_cast<size_t>(fake_record().space_bytes) < strlen(text));

    game.best = score;
    hiscore_save();
    FUZZ_CHECK(game.best == score, "the save changed best");
    const std::string after = read_file(file_path);
    if (fits) {
        FUZZ_CHECK(after == text, "saved \"%s\", want \"%s\"", after.c_str(), text);
    } else {
        FUZZ_CHECK(after == std::string(reinterpret_cast<const char *>(data), size), "a failed save changed the file");
    }
    FUZZ_CHECK(access(tmp_path.c_str(), F_OK) != 0, "the temporary file was left behind");
    fake_record_reset();
    hiscore_load();
    FUZZ_CHECK(game.best == (fits ? score : want), "reloaded %d", game.best);
    return 0;
}
