// Helpers of the simulator's program tests: run brikfall-sim (or another
// program) as a child process in a folder of its own, collect what it
// printed, read back the PNG files it wrote.
#pragma once

#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace simtest {

struct Result {
    int status = -1;    // exit status, or 128 + signal
    std::string output; // standard output and standard error, interleaved
};

using Child = child::Child;

// Starts `argv` in `dir` with `env_set` added ("NAME=value") and `env_unset`
// removed from the environment, its standard output and standard error on
// one pipe.
inline Child start(const std::vector<std::string> &argv, const std::string &dir,
                   const std::vector<std::string> &env_set = {}, const std::vector<std::string> &env_unset = {}) {
    return child::start(child::program(argv, dir, env_set, env_unset), {.merge = true});
}

// Reads what the child prints into *seen until *seen holds `text`; false at
// the child's end or once `ms` of real time have passed. The deadline only
// catches a hang: a busy machine takes what it takes.
inline bool wait_for_output(const Child &c, std::string *seen, const std::string &text, int ms = 120000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (seen->find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd p = {c.fd[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) return false;
        char buf[4096];
        const ssize_t n = read(c.fd[0], buf, sizeof buf);
        if (n <= 0) return false;
        seen->append(buf, static_cast<size_t>(n));
    }
    return true;
}

// Waits for the child; its status and all it printed (`seen`: what
// wait_for_output has read of it already).
inline Result finish(Child c, const std::string &seen = "") {
    child::Output o;
    Result r;
    r.status = child::exit_status(child::finish(c, &o));
    r.output = seen + o.out;
    return r;
}

inline Result run(const std::vector<std::string> &argv, const std::string &dir,
               const std::vector<std::string> &env_set = {}, const std::vector<std::string> &env_unset = {}) {
    return finish(start(argv, dir, env_set, env_unset));
}

// A fresh empty folder under the build tree's temporary folder.
inline std::string fresh_dir(const std::string &name) {
    const std::string base = std::string(SIM_TEST_TMP) + "/" + name;
    const std::string cmd = "rm -rf '" + base + "' && mkdir -p '" + base + "'";
    if (system(cmd.c_str()) != 0) return "";
    return base;
}

inline std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline bool exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Checks that `lines` appear in `text` in this order; "" when they do, else
// the first one missing.
inline std::string in_order(const std::string &text, const std::vector<std::string> &lines) {
    size_t at = 0;
    for (const std::string &l : lines) {
        const size_t found = text.find(l, at);
        if (found == std::string::npos) return l;
        at = found + l.size();
    }
    return "";
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB
};

// Reads a PNG file; false when it does not decode.
inline bool read_png(const std::string &path, Image *img) {
    png_image im {};
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, path.c_str())) return false;
    im.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> px(static_cast<size_t>(im.width) * im.height);
    if (!png_image_finish_read(&im, nullptr, px.data(), 0, nullptr)) {
        png_image_free(&im);
        return false;
    }
    img->width = static_cast<int>(im.width);
    img->height = static_cast<int>(im.height);
    for (uint32_t &p : px) p &= 0x00FFFFFFu;
    img->pixels = std::move(px);
    return true;
}

// Share of pixels that differ between two images of the same size.
inline double difference(const Image &a, const Image &b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1.0;
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i] ? 1 : 0;
    return static_cast<double>(n) / static_cast<double>(a.pixels.size());
}

// Share of pixels that are not black.
inline double lit(const Image &a) {
    if (a.pixels.empty()) return 0.0;
    size_t n = 0;
    for (uint32_t p : a.pixels) n += (p & 0x00FFFFFFu) != 0 ? 1 : 0;
    return static_cast<double>(n) / static_cast<double>(a.pixels.size());
}

} // namespace simtest
