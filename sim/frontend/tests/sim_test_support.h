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

namespace simtest {

struct Result {
    int status = -1;    // exit status, or 128 + signal
    std::string output; // standard output and standard error, interleaved
};

struct Child {
    pid_t pid = -1;
    int out_fd = -1;
};

// Starts `argv` in `dir` with `env_set` added ("NAME=value") and `env_unset`
// removed from the environment.
inline Child start(const std::vector<std::string> &argv, const std::string &dir,
                   const std::vector<std::string> &env_set = {}, const std::vector<std::string> &env_unset = {}) {
    int p[2];
    if (pipe(p) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        dup2(p[1], 2);
        close(p[0]);
        close(p[1]);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        for (const std::string &n : env_unset) unsetenv(n.c_str());
        for (const std::string &kv : env_set) putenv(strdup(kv.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        fprintf(stderr, "cannot run %s: %s\n", args[0], strerror(errno));
        _exit(127);
    }
    close(p[1]);
    return {pid, p[0]};
}

// Reads what the child prints into *seen until *seen holds `text`; false at
// the child's end or once `ms` of real time have passed. The deadline only
// catches a hang: a busy machine takes what it takes.
inline bool wait_for_output(const Child &c, std::string *seen, const std::string &text, int ms = 120000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (seen->find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd p = {c.out_fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) return false;
        char buf[4096];
        const ssize_t n = read(c.out_fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen->append(buf, static_cast<size_t>(n));
    }
    return true;
}

// Waits for the child; its status and all it printed (`seen`: what
// wait_for_output has read of it already).
inline Result finish(const Child &c, const std::string &seen = "") {
    Result r;
    r.output = seen;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(c.out_fd, buf, sizeof buf);
        if (n <= 0) break;
        r.output.append(buf, static_cast<size_t>(n));
    }
    close(c.out_fd);
    int ws = 0;
    waitpid(c.pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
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
