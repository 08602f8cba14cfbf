// What a whole-program run left behind, for the fault and signal tests: the
// program's own lines, and a report that the child prints once app_main has
// returned (threads still running, flips and the pan home, the buzzer's last
// writes, sockets still open).
#pragma once

#include <dirent.h>
#include <linux/fb.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/fake_fb.h"
#include "sim/fake_pwm.h"
#include "tests/support/app_runner.h"

namespace whole_run {

using Lines = std::vector<std::string>;

inline Lines lines_of(const std::string &text) {
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline bool starts_with(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }

// The program's lines without the controller's state lines (IDLE, then
// NO_BRIDGE a second later: nothing answers on the link's private loopback),
// which tell only how long the run lasted.
inline Lines own_lines(const std::string &err) {
    Lines own;
    for (const std::string &l : lines_of(err))
        if (!starts_with(l, "controller: ") || starts_with(l, "controller: input unavailable")) own.push_back(l);
    return own;
}

inline int count_entries(const char *dir, bool (*keep)(const char *dir, const char *name)) {
    int n = 0;
    if (DIR *d = opendir(dir)) {
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.' && (keep == nullptr || keep(dir, e->d_name))) ++n;
        closedir(d);
    }
    return n;
}

// Threads of the program: those that take SIGTERM. A sanitizer's own helper
// threads (ThreadSanitizer starts some, at times of its choosing) block every
// signal; the sound thread inherits the main thread's mask.
inline int threads_now() {
    return count_entries("/proc/self/task", [](const char *dir, const char *name) {
        char path[512], line[256];
        snprintf(path, sizeof path, "%s/%s/status", dir, name);
        FILE *f = fopen(path, "r");
        if (f == nullptr) return false; // gone meanwhile
        unsigned long long blocked = 0;
        while (fgets(line, sizeof line, f) != nullptr)
            if (sscanf(line, "SigBlk: %llx", &blocked) == 1) break;
        fclose(f);
        return (blocked & (1ull << (SIGTERM - 1))) == 0;
    });
}

inline int sockets_open() {
    return count_entries("/proc/self/fd", [](const char *dir, const char *name) {
        char path[512], target[256] = {};
        snprintf(path, sizeof path, "%s/%s", dir, name);
        const ssize_t n = readlink(path, target, sizeof target - 1);
        return n > 0 && strncmp(target, "socket:", 7) == 0;
    });
}

// Threads of the child before app_main (note_before), -1 when not noted.
inline int &threads_before() {
    static int n = -1;
    return n;
}

// For run_app's setup, once the case has arranged its devices.
inline void note_before() {
    threads_before() = threads_now();
    printf("threads-before=%d\nsockets-before=%d\n", threads_before(), sockets_open());
}

// For run_app's after: one "key=value" line each. A joined thread can stay
// listed for a moment after the join has returned, so the count is taken once
// the extra threads have gone (a deadline of ten seconds or more, against a
// hang); and nothing may write to the buzzer after app_main has returned,
// which a sound thread left running would.
inline void print_report(int) {
    const size_t writes_at_return = fakepwm_writes().size();
    int threads = threads_now();
    for (int i = 0; i < 1000 && threads > threads_before(); ++i) {
        usleep(10000);
        threads = threads_now();
    }
    usleep(20000);
    printf("threads-after=%d\n", threads);
    printf("pwm-writes-after-return=%zu\n", fakepwm_writes().size() - writes_at_return);
    printf("sockets-after=%d\n", sockets_open());
    int flips_ok = 0, home = 0, home_ok = 0;
    bool home_last = false;
    for (const FakeFbIoctl &e : fakefb().log) {
        home_last = false;
        if (e.request != FBIOPAN_DISPLAY) continue;
        if (e.var.yoffset == 0) {
            ++home;
            if (e.result == 0) ++home_ok;
            home_last = true;
        } else if (e.result == 0) {
            ++flips_ok;
        }
    }
    printf("flips-ok=%d\nhome=%d\nhome-ok=%d\nhome-last=%d\n", flips_ok, home, home_ok, home_last ? 1 : 0);
    printf("fb-open=%d\nfb-closes=%d\n", fakefb().is_open ? 1 : 0, fakefb().close_count);
    const std::vector<std::string> trace = fakepwm_trace();
    std::string tail;
    for (size_t i = trace.size() > 2 ? trace.size() - 2 : 0; i < trace.size(); ++i)
        tail += (tail.empty() ? "" : " ") + trace[i];
    printf("pwm-writes=%zu\npwm-tail=%s\n", trace.size(), tail.c_str());
    const FakePwmOutput out = fakepwm_output();
    printf("buzzer=%s\n", out.enabled || out.duty_ns != 0 ? "on" : "off");
}

using Report = std::map<std::string, std::string>;

inline Report report_of(const std::string &out) {
    Report r;
    for (const std::string &l : lines_of(out)) {
        const size_t eq = l.find('=');
        if (eq != std::string::npos) r[l.substr(0, eq)] = l.substr(eq + 1);
    }
    return r;
}

inline int number(const Report &r, const std::string &key) {
    const auto it = r.find(key);
    return it == r.end() ? -1 : atoi(it->second.c_str());
}

} // namespace whole_run
