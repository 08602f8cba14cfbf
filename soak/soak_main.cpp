// brikfall-soak: the simulator, headless with --autoplay, for a long stretch
// of game time, with the game's invariants checked at every frame and the
// process's memory sampled as it goes. Built in the ASan+UBSan build and run
// by soak/run.sh (`make soak`), which also checks the log lines.
//
//   brikfall-soak SECONDS [PANEL] [DATA_DIR]
//
// It is brikfall-sim --headless --autoplay --quiet --no-bridge --panel PANEL
// --data DATA_DIR -- --seconds SECONDS, plus a check after each frame. The
// autoplay hardly ever loses, so in the last minute of every five the soak
// lets go of the paddle (the autoplay's LEFT and RIGHT read as no key; its
// taps to start, launch and restart still come through): balls are lost,
// games end, the best score is saved and new games start, all through the
// hour. The headless
// run goes on the manual clock, so an hour of game time takes what the frames
// cost to draw. Standard output gets one "soak: " line per minute of game time
// (with the memory samples), one more whenever 20 s of real time have passed
// without a line, and a summary; a broken invariant is one "soak: invariant
// broken" line on standard error and an abort, so a line that is printed at
// all reports nothing found.
#include <malloc.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/fake_adc.h"
#include "sim/frontend/sim.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/app/main_loop_internal.h"
#include "src/game/game.h"
#include "src/game/levels.h"
#include "src/game/levels_internal.h"
#include "src/game/physics.h"
#include "src/game/physics_internal.h"
#include "src/sound/sfx_queue_internal.h"

namespace {

constexpr int64_t SOAK_SAMPLE_EVERY_MS = 60000;
constexpr int64_t SOAK_PERIOD_MS = 300000;   // every five minutes of game time
constexpr int64_t SOAK_LET_GO_MS = 60000;    // the last minute without the paddle
// Real time after which a progress line is printed when the minute of game
// time is slower than that to come.
constexpr auto SOAK_PROGRESS_EVERY = std::chrono::seconds(20);

struct Sample {
    int64_t game_ms;
    long rss_kb;
    long heap_bytes; // allocated and not yet freed
};

struct Soak {
    int64_t start_ns = 0;
    int last_frame = 0;
    long frames = 0;
    long games = 0;     // game-over screens reached
    int last_state = STATE_TITLE;
    int best_seen = 0;
    int64_t next_sample_ms = 0;
    std::vector<Sample> samples;
    std::string score_file;
    int64_t limit_s = 0;
    std::chrono::steady_clock::time_point started, last_line;
} soak;

long rss_kb() {
    FILE *f = fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f) != nullptr)
        if (sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
    fclose(f);
    return kb;
}

long heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<long>(mallinfo2().uordblks);
#endif
}

[[noreturn]] void broken(int64_t ms, const char *what, double value) {
    fprintf(stderr, "soak: invariant broken at %lld ms (frame %ld): %s (%g)\n", static_cast<long long>(ms),
            soak.frames, what, value);
    abort();
}

#define SOAK_CHECK(cond, what, value)          \
    do {                                       \
        if (!(cond)) broken(ms, what, (value)); \
    } while (0)

bool finite_all(std::initializer_list<float> v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// What must hold of the game record after every frame.
void check_game(int64_t ms) {
    const Game &g = game;
    SOAK_CHECK(g.state >= STATE_TITLE && g.state <= STATE_GAME_OVER, "state in range", g.state);
    SOAK_CHECK(g.paused == 0 || g.paused == 1, "paused is a flag", g.paused);
    SOAK_CHECK(g.lives >= 0 && g.lives <= GAME_MAX_LIVES, "lives in range", g.lives);
    SOAK_CHECK(g.score >= 0, "score not negative", g.score);
    // (best may trail the score: an extra life at the most lives is 500
    // points that best only catches up with at the next brick.)
    SOAK_CHECK(g.best >= soak.best_seen, "best never falls", g.best);
    SOAK_CHECK(g.state == STATE_TITLE || g.level >= 1, "level from 1", g.level);

    SOAK_CHECK(g.paddle_width >= PADDLE_NARROW && g.paddle_width <= PADDLE_WIDE, "paddle width", g.paddle_width);
    // The clamp uses the width at the start of the step; the width moves by
    // at most 6 px in the step after it.
    const float half = static_cast<float>(g.paddle_width) / 2.0f;
    SOAK_CHECK(std::isfinite(g.paddle_x), "paddle finite", g.paddle_x);
    SOAK_CHECK(g.paddle_x >= PHYS_PADDLE_MIN_X + half - 3.0f && g.paddle_x <= PHYS_PADDLE_MAX_X - half + 3.0f,
               "paddle inside the bars", g.paddle_x);

    SOAK_CHECK(g.ball_count >= 0 && g.ball_count <= GAME_MAX_BALLS, "ball count", g.ball_count);
    for (int i = 0; i < g.ball_count; ++i) {
        const Ball &b = g.balls[i];
        SOAK_CHECK(finite_all({b.x, b.y, b.vx, b.vy}), "ball finite", i);
        SOAK_CHECK(b.x >= BALL_MIN_X - 0.5f && b.x <= BALL_MAX_X + 0.5f, "ball between the walls", b.x);
        SOAK_CHECK(b.y >= BALL_MIN_Y - 0.5f && b.y < BALL_LOST_Y, "ball below the top, not yet lost", b.y);
        SOAK_CHECK(std::fabs(b.vx) <= 5000.0f && std::fabs(b.vy) <= 5000.0f, "ball speed bounded",
                   std::fmax(std::fabs(b.vx), std::fabs(b.vy)));
        if (b.stuck != 0) SOAK_CHECK(b.y == BALL_REST_Y, "a stuck ball rests on the paddle", b.y);
    }

    int destructible = 0;
    for (const auto &row : g.bricks)
        for (const Brick &b : row) {
            if (b.type == 0) continue;
            SOAK_CHECK(b.hits >= 1 && b.hits <= 2, "brick hits", b.hits);
            SOAK_CHECK(b.capsule == 0 || strchr(LEVEL_CAPSULE_LETTERS, b.capsule) != nullptr, "brick capsule",
                       b.capsule);
            destructible += brick_destructible(b.type) ? 1 : 0;
        }
    SOAK_CHECK(g.bricks_left == destructible, "bricks_left counts the wall", g.bricks_left - destructible);

    SOAK_CHECK(g.capsule_count >= 0 && g.capsule_count <= GAME_MAX_CAPSULES, "capsule count", g.capsule_count);
    for (int i = 0; i < g.capsule_count; ++i) {
        const Capsule &c = g.capsules[i];
        SOAK_CHECK(finite_all({c.x, c.y}), "capsule finite", i);
        SOAK_CHECK(c.letter != 0 && strchr(LEVEL_CAPSULE_LETTERS, c.letter) != nullptr, "capsule letter", c.letter);
    }
    SOAK_CHECK(g.laser_count >= 0 && g.laser_count <= GAME_MAX_LASERS, "laser count", g.laser_count);
    for (int i = 0; i < g.laser_count; ++i)
        SOAK_CHECK(finite_all({g.lasers[i].x, g.lasers[i].y}), "laser finite", i);
    SOAK_CHECK(finite_all({g.laser_time, g.slow_time, g.wide_time}), "effect timers finite", 0);

    const int r = sfx_queue.read_index.load(), w = sfx_queue.write_index.load();
    SOAK_CHECK(r >= 0 && r < SFX_QUEUE_SLOTS && w >= 0 && w < SFX_QUEUE_SLOTS, "sound queue indices", r * 100 + w);
}

// At every game over: the file holds one number and a newline, never more
// than the best, and exactly the best when this game set it.
void check_score_file(int64_t ms) {
    FILE *f = fopen(soak.score_file.c_str(), "rb");
    char text[64] = {};
    const size_t n = f != nullptr ? fread(text, 1, sizeof text - 1, f) : 0;
    if (f != nullptr) fclose(f);
    int value = 0, used = 0;
    const bool one_number = n > 0 && sscanf(text, "%d%n", &value, &used) == 1 && static_cast<size_t>(used) == n - 1 &&
                            text[n - 1] == '\n';
    SOAK_CHECK(one_number, "the best-score file holds one number and a newline", static_cast<double>(n));
    SOAK_CHECK(value <= game.best, "the stored best is not above the best", value);
    if (game.score >= game.best) SOAK_CHECK(value == game.best, "a game that set the best saved it", value);
}

bool key_is(uint32_t counts, unsigned mv) { return counts == fakeadc_counts_for_mv(mv); }

void soak_hook(int64_t now_ns) {
    sim_hook(now_ns);
    const int64_t ms = (now_ns - soak.start_ns) / 1000000;
    if (ms % SOAK_PERIOD_MS >= SOAK_PERIOD_MS - SOAK_LET_GO_MS) {
        const uint32_t counts = fakeadc_reg(FAKEADC_REG_SAMPLE);
        if (key_is(counts, 1000) || key_is(counts, 1200)) fakeadc_set_sample(0); // KEY_LEFT, KEY_RIGHT
    }
    if (loop_state.frame_count != soak.last_frame) {
        soak.last_frame = loop_state.frame_count;
        soak.frames++;
        check_game(ms);
        if (game.state == STATE_GAME_OVER && soak.last_state != STATE_GAME_OVER) {
            soak.games++;
            check_score_file(ms);
        }
        soak.last_state = game.state;
        soak.best_seen = game.best;
    }
    const auto now = std::chrono::steady_clock::now();
    const bool sample = ms >= soak.next_sample_ms;
    if (sample) {
        soak.samples.push_back({ms, rss_kb(), heap_bytes()});
        soak.next_sample_ms += SOAK_SAMPLE_EVERY_MS;
    }
    if (sample || now - soak.last_line >= SOAK_PROGRESS_EVERY) {
        soak.last_line = now;
        const long real_s =
            static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - soak.started).count());
        printf("soak: %lld/%lld s of game time in %ld:%02ld, %ld frames, %ld games, best %d",
               static_cast<long long>(ms / 1000), static_cast<long long>(soak.limit_s), real_s / 60, real_s % 60,
               soak.frames, soak.games, game.best);
        if (sample)
            printf(", rss %ld kB, heap %ld bytes", soak.samples.back().rss_kb, soak.samples.back().heap_bytes);
        printf(", nothing found\n");
        fflush(stdout);
    }
}

// sim_run_game installs sim_hook as the clock hook and starts the game at
// once; the game's first open (the video-mode gate's device) is the first
// moment at which the soak can put its own hook, which calls sim_hook first,
// in its place.
void take_over_clock_hook(const char *) {
    standin_set_open_hook(nullptr);
    soak.start_ns = standin_clock_now_ns();
    soak.started = soak.last_line = std::chrono::steady_clock::now();
    standin_clock_set_hook(soak_hook);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 4 || atoi(argv[1]) <= 0) {
        fprintf(stderr, "usage: brikfall-soak SECONDS [PANEL] [DATA_DIR]\n");
        return 2;
    }
    const std::string seconds = argv[1];
    soak.limit_s = atoi(argv[1]);
    const std::string panel = argc > 2 ? argv[2] : "1080";
    std::string data = argc > 3 ? argv[3] : "";
    const bool own_data = data.empty();
    if (own_data) {
        char tmpl[] = "/tmp/brikfall-soak-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            perror("soak: mkdtemp");
            return 1;
        }
        data = tmpl;
    }
    soak.score_file = data + "/norax-x/data/brikfall.hi";
    // No controller bridge: the soak plays on the goggle keys. The game's link
    // is on the stand-in's private loopback (a headless run touches nothing
    // of the machine's network), subscribes every 500 ms to nobody and
    // reports NO_BRIDGE.
    const char *sim_argv[] = {"brikfall-sim", "--headless", "--autoplay",  "--quiet", "--no-bridge",
                              "--panel",      panel.c_str(), "--data",     data.c_str(), "--",
                              "--seconds",    seconds.c_str()};
    SimOptions opt;
    std::string error;
    if (sim_parse_options(static_cast<int>(sizeof sim_argv / sizeof sim_argv[0]), sim_argv, nullptr, nullptr, &opt,
                          &error) != 0) {
        fprintf(stderr, "soak: %s\n", error.c_str());
        return 2;
    }
    if (const int status = sim_prepare(opt); status != 0) return status;
    standin_clock_manual(true);
    standin_set_open_hook(take_over_clock_hook);
    const int status = sim_run_game(opt);
    sim_finish(status);
    if (own_data) {
        std::error_code ignored;
        std::filesystem::remove_all(data, ignored);
    }

    // Memory kept: the heap in use after the first minute (start-up is long
    // done, every record has its size) may not grow by more than 64 kB at any later
    // sample. The resident size is reported too; under ASan it also holds the
    // allocator's quarantine of freed blocks (up to quarantine_size_mb), so it
    // rises slowly even when nothing is kept.
    long heap_base = -1, heap_peak = -1, rss_peak = -1;
    for (size_t i = soak.samples.size() > 1 ? 1 : 0; i < soak.samples.size(); ++i) {
        if (heap_base < 0) heap_base = soak.samples[i].heap_bytes;
        heap_peak = std::max(heap_peak, soak.samples[i].heap_bytes);
        rss_peak = std::max(rss_peak, soak.samples[i].rss_kb);
    }
    printf("soak: done: status %d, %s s of game time at %sp, %ld frames checked, %ld games, best %d, "
           "heap %ld bytes after the first minute, %ld at most; rss %ld kB at the start, %ld kB at most\n",
           status, seconds.c_str(), panel.c_str(), soak.frames, soak.games, game.best, heap_base, heap_peak,
           soak.samples.empty() ? -1 : soak.samples.front().rss_kb, rss_peak);
    if (heap_base >= 0 && heap_peak > heap_base + 65536) {
        fprintf(stderr, "soak: the heap grew from %ld to %ld bytes\n", heap_base, heap_peak);
        return 3;
    }
    return status;
}
