// brikfall-web-bench-native SCENE PANEL FRAMES PACE_MS: the frames of
// bench_frames.h natively on the stand-in framebuffer, PACE_MS apart (0:
// back to back; 33: at the game's own cadence, as the page runs them);
// prints the mean milliseconds per frame without the slowest 5 % (a clock
// tick or a page fault here, a collection or a compile in the browser). The browser's figure comes from
// the scene page (web/tests/browser_test.mjs --bench).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "sim/fake_fb.h"
#include "sim/standin.h"
#include "web/bench_frames.h"

namespace {
double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1.0e6;
}
} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: brikfall-web-bench-native SCENE 720|1080 FRAMES PACE_MS\n");
        return 2;
    }
    standin_reset();
    fakefb_set_panel(atoi(argv[2]));
    const int frames = atoi(argv[3]);
    const long pace_ms = atol(argv[4]);
    // Quiet: the overlay's and the loop's lines would be timed with the frames.
    if (freopen("/dev/null", "w", stderr) == nullptr) return 1;
    if (bench_begin(argv[1]) != 0 || frames <= 0) {
        printf("no scene %s\n", argv[1]);
        return 1;
    }
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        ms.push_back(bench_frame(now_ms));
        if (pace_ms > 0) {
            const timespec pause{0, pace_ms * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
    std::sort(ms.begin(), ms.end());
    const size_t kept = ms.size() - ms.size() / 20;
    double sum = 0;
    for (size_t i = 0; i < kept; ++i) sum += ms[i];
    printf("%.4f\n", sum / static_cast<double>(kept));
    return 0;
}
