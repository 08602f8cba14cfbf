// Stand-in device: placeholder that reports the device as missing until the
// stand-in is written.
#include <cerrno>
#include <cstring>

#include "sim/standin.h"

namespace {
bool owns(const char *path) { return strcmp(path, "/dev/mem") == 0; }
int open_dev(const char *, int) {
    errno = ENOENT;
    return -1;
}
void close_dev(int) {}
} // namespace

extern const StandinDevice fake_adc_device = {
    "adc", owns, open_dev, nullptr, nullptr, nullptr, nullptr, close_dev, nullptr,
};
