// The benchmark suite: every frame of the game, two pages taking turns as
// the game draws them and one hot page beside it, against the fastest plain
// page write of this machine (memset or the widest plain store loop, with
// non-temporal stores beside it) and against the fastest honest use of the
// pixman peer; the physics step in its worst case and the controller link
// draining a full poll. One run prints one table, with the counted figures
// beside the timed ones, and ends with one "verdict:" line per target; with
// --report it also writes the table, the machine and the commit into
// docs/performance.md (between its two marker lines, so that the notes
// around them stay as written).
//
//   brikfall-bench [benchmark flags] [--report=FILE] [--extra=FILE] [--commit=TEXT]
//
// --extra names a file of key=value lines measured by other tools (page
// stores and reads, ARM instructions under qemu, the target binary's sizes,
// the allocation test) that join the table; bench/run.sh makes it.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <tuple>
#include <utility>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_scenes.h"
#include "bench/peer_pixman.h"
#include "src/game/physics.h"
#include "src/input/controller.h"
#include "src/input/keys.h"
#include "src/os/clock.h"
#include "tests/support/test_bridge.h"

namespace {

using namespace bench;

// Registration and most of the report loop over this list, but the page-write table names its 720
// and 1080 columns by hand and arm_parts answers only for 1080. A new panel needs those places
// changed too, and its own count_page_N key in the extra file.
constexpr int PANELS[] = {720, 1080};
constexpr double FRAME_BUDGET_US = 33000.0;
// This list and PEER_WAY_NAMES are matched by index: way k is registered and looked up again under
// name k. The loops over them run to a literal 3, so a new way needs both arrays and those loops
// changed together.
constexpr PeerGlyphs PEER_WAYS[] = {PeerGlyphs::each, PeerGlyphs::no_mask, PeerGlyphs::mask};
constexpr const char *PEER_WAY_NAMES[] = {"composite32", "glyphs_no_mask", "glyphs"};

// Builds the key under which a benchmark is registered and later looked up, so both sides have to
// go through here. Spaces become underscores: kind "render2", scene "game over" and panel 1080
// give "render2/game_over/1080". A null scene drops the middle part, as in "clear2/720".
std::string bench_name(const char *kind, const char *scene, int panel) {
    std::string name = std::string(kind) + "/";
    if (scene != nullptr) {
        for (const char *c = scene; *c != 0; ++c) name += *c == ' ' ? '_' : *c;
        name += "/";
    }
    return name + std::to_string(panel);
}

// ---- the benchmarks ----------------------------------------------------------------
//
// "two": two pages taking turns, as the game draws them (each frame into the
// page not drawn last time, 16.6 MB apart, so every frame meets a page the
// caches no longer hold); "hot": one page over and over.

void bm_write(benchmark::State &state, const PageWrite *w, int panel, bool two) {
    // Both pages exist even in the hot mode. With two false, the second entry of pages points at a
    // again, so the timed loop runs the same index arithmetic in both modes and only the memory it
    // touches differs.
    Page a(panel), b(panel);
    Page *pages[2] = {&a, two ? &b : &a};
    unsigned k = 0;
    for (auto _ : state) {
        Page &page = *pages[k++ & 1u];
        w->write(page.mem, page.canvas.width, page.canvas.height, SKY);
        // Makes the compiler assume the page is read here. Without it, stores that no later code
        // looks at could be dropped or merged across iterations.
        benchmark::ClobberMemory();
    }
}

void bm_clear(benchmark::State &state, int panel, bool two) {
    Page a(panel), b(panel);
    Page *pages[2] = {&a, two ? &b : &a};
    unsigned k = 0;
    for (auto _ : state) {
        Page &page = *pages[k++ & 1u];
        // Called inside the timed loop, so its cost is part of the clear's figure, just as it is
        // part of the render's in bm_render.
        begin_frame(page);
        gfx_clear(&page.canvas, SKY);
        benchmark::ClobberMemory();
    }
}

void bm_render(benchmark::State &state, const SceneDef *scene, int panel, bool two) {
    Page a(panel), b(panel);
    Page *pages[2] = {&a, two ? &b : &a};
    // Stars and scene are set up once, outside the timing. Each iteration then passes the same
    // elapsed_ms, so the loop times one moment of the screen and not a running animation.
    seed_stars();
    scene->setup();
    unsigned k = 0;
    for (auto _ : state) {
        Page &page = *pages[k++ & 1u];
        begin_frame(page);
        game_render(&page.canvas, &page.font, scene->elapsed_ms);
        benchmark::ClobberMemory();
    }
}

// Times the peer only after proving that it draws the same picture. One frame is rendered by the
// game into a page of its own and one by the peer into page a, and the two are compared. A
// mismatch marks the benchmark as failed, and its time then stays out of every ratio.
void bm_pixman(benchmark::State &state, const SceneDef *scene, int panel, PeerGlyphs how) {
    Page a(panel), b(panel);
    PixmanPeer *peer = peer_create(a, b, how);
    seed_stars();
    scene->setup();
    {
        // Same frame, pixel for pixel up to pixman's rounding, or no timing.
        Page ours(panel);
        // Both renderers have to start from the same stars and the same rand sequence for the
        // comparison to mean anything. So the stars are copied before our render and put back
        // before the peer's, and srand(7) is called ahead of each.
        Star saved[STAR_COUNT];
        std::copy(std::begin(stars), std::end(stars), saved);
        srand(7);
        begin_frame(ours);
        game_render(&ours.canvas, &ours.font, scene->elapsed_ms);
        std::copy(std::begin(saved), std::end(saved), stars);
        srand(7);
        // Page index 0 is the page that is compared as a below. The timed loop alternates between
        // 0 and 1.
        peer_render(peer, 0, scene->elapsed_ms);
        // The tolerance is 2 per channel: a channel off by 2 still passes, while one off by 3
        // makes its pixel count as different, and a single such pixel is enough to refuse the
        // timing.
        const PageDiff diff = peer_compare(ours, a, 2);
        state.counters["max_diff"] = diff.max_channel_diff;
        if (diff.pixels_over_tolerance != 0) {
            char why[120];
            snprintf(why, sizeof why, "the pixman peer draws another frame: %ld pixels differ by more than 2",
                     diff.pixels_over_tolerance);
            // After this call the timed loop below runs no iterations, but the function still goes
            // on to its end, so the peer is destroyed on this path too.
            state.SkipWithError(why);
        }
    }
    int k = 0;
    for (auto _ : state) {
        peer_render(peer, k++ & 1, scene->elapsed_ms);
        benchmark::ClobberMemory();
    }
    peer_destroy(peer);
}

void bm_update_worst(benchmark::State &state) {
    scene_update_worst();
    // A step changes the game, so the worst case is kept in saved and put back at the start of
    // each iteration. Otherwise only the first iteration would time that state. The copy is inside
    // the timed loop and counts in the figure.
    const Game saved = game;
    for (auto _ : state) {
        game = saved;
        game_update(KEY_NONE, 0.1f, 0.0f, monotonic_ms());
        benchmark::ClobberMemory();
    }
    // One more step from the same state, after the timing, checks the set-up itself: if a ball is
    // gone after it, the scene was not the full load of GAME_MAX_BALLS and the figure is rejected.
    game = saved;
    game_update(KEY_NONE, 0.1f, 0.0f, monotonic_ms());
    if (game.ball_count != GAME_MAX_BALLS) state.SkipWithError("the worst case lost a ball: not the worst case");
}

// One poll that drains 32 fresh datagrams of a live gamepad stream, sent by
// the test bridge while the clock is stopped.
void bm_controller_poll(benchmark::State &state) {
    test_bridge::Socket bridge;
    ControllerLink link{};
    // The order matters: when the bridge has no socket, the link is not opened at all, so
    // returning here without controller_close leaves nothing of it behind.
    if (!bridge.ok() || controller_open(&link) != 0) {
        state.SkipWithError("no loopback socket");
        return;
    }
    // Two ports are involved. The link is pointed at the bridge's port, while the bridge sends its
    // frames to the local port that the link's own socket was given.
    link.port = bridge.port;
    const uint16_t link_port = test_bridge::local_port(link.fd);
    test_bridge::Frame frame;
    frame.flags = 2;
    frame.seq = 1;
    // Problems are only noted inside the loop and reported after it, so one bad iteration spoils
    // the result without changing what the remaining iterations do.
    bool left_over = false, sent_all = true;
    for (auto _ : state) {
        state.PauseTiming();
        char byte;
        // Looks for a datagram that the previous poll failed to take. MSG_PEEK leaves it in the
        // queue and MSG_DONTWAIT returns -1 at once when the queue is empty, which is the expected
        // case. The check has to come before the new sends, or it would find those.
        if (recv(link.fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) >= 0) left_over = true;
        for (int k = 0; k < 32; ++k) {
            // Every datagram gets a new sequence number, the first one sent being 2, and none is
            // repeated in later iterations. The counter byte follows its low 8 bits, so it wraps:
            // sequence 257 gives 1.
            frame.seq++;
            frame.stamp_ms = static_cast<uint32_t>(monotonic_ms());
            frame.counters[0] = static_cast<uint8_t>(frame.seq);
            // The send stands on the left of && so that it still happens after an earlier failure.
            // The other way round, the first failure would stop all later sends.
            sent_all = bridge.send(link_port, test_bridge::encode(frame)) && sent_all;
        }
        bridge.drain(0); // the subscriptions
        state.ResumeTiming();
        benchmark::DoNotOptimize(controller_poll(&link));
    }
    // A failed send is reported first because it can cause the other symptoms: with frames
    // missing, the state of the link says nothing about the poll.
    if (!sent_all) state.SkipWithError("the bridge could not send");
    else if (left_over) state.SkipWithError("a poll left datagrams behind");
    else if (link.state != LINK_ACTIVE) state.SkipWithError("the link never became active");
    controller_close(&link);
}

// Used for registering and for finding the result again. A write named "plain loop" on two 720
// pages becomes "write2/plain_loop/720"; the hot variant starts with "write1/".
std::string write_name(const PageWrite &w, int panel, bool two) {
    std::string name = std::string(two ? "write2/" : "write1/") + w.name;
    for (char &c : name)
        if (c == ' ') c = '_';
    return name + "/" + std::to_string(panel);
}

// Registers the full cross product. Each scene gets four render benchmarks (two panels, two page
// modes) and six peer ones (two panels, three ways). Page writes that this machine cannot run are
// left out, so a later lookup of their names finds nothing. Pointers to the table entries are kept
// until the benchmarks run, so the loops go by reference and not by copy.
void register_all() {
    // Each registration sets this unit. Collector stores the adjusted time as it comes, so a
    // benchmark left at the library's default of nanoseconds would appear a thousand times too
    // slow in the table.
    const auto us = benchmark::kMicrosecond;
    for (int panel : PANELS)
        for (int k = 0; k < PAGE_WRITE_COUNT; ++k)
            if (PAGE_WRITES[k].available())
                for (bool two : {true, false})
                    benchmark::RegisterBenchmark(write_name(PAGE_WRITES[k], panel, two).c_str(), bm_write,
                                                 &PAGE_WRITES[k], panel, two)
                        ->Unit(us);
    for (int panel : PANELS)
        for (bool two : {true, false})
            benchmark::RegisterBenchmark(bench_name(two ? "clear2" : "clear1", nullptr, panel).c_str(), bm_clear, panel,
                                         two)
                ->Unit(us);
    for (const SceneDef &scene : SCENES)
        for (int panel : PANELS)
            for (bool two : {true, false})
                benchmark::RegisterBenchmark(bench_name(two ? "render2" : "render1", scene.name, panel).c_str(),
                                             bm_render, &scene, panel, two)
                    ->Unit(us);
    for (const SceneDef &scene : SCENES)
        for (int panel : PANELS)
            for (int w = 0; w < 3; ++w)
                benchmark::RegisterBenchmark(
                    bench_name((std::string("pixman_") + PEER_WAY_NAMES[w]).c_str(), scene.name, panel).c_str(),
                    bm_pixman, &scene, panel, PEER_WAYS[w])
                    ->Unit(us);
    benchmark::RegisterBenchmark("game_update/worst", bm_update_worst)->Unit(us);
    benchmark::RegisterBenchmark("controller_poll/32", bm_controller_poll)->Unit(us);
}

// ---- collecting the medians ------------------------------------------------------

struct Measured {
    double us = 0.0; // median CPU time of the benchmark's thread per iteration
    // Set when the benchmark called SkipWithError. Report::get then treats the entry as absent, so
    // its time reaches no ratio, and message is printed in place of the figure.
    bool error = false;
    std::string message;
};

// Keeps the median of every benchmark (or its single run when there are no
// repetitions) while the console shows the runs as usual.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            Measured m;
            m.error = run.error_occurred;
            m.message = run.error_message;
            // CPU time, not wall time: on a loaded machine the time the
            // thread waited for a core is not the frame's.
            m.us = run.GetAdjustedCPUTime(); // every benchmark runs in microseconds
            // The registered name without the suffixes the library adds to the printed one, such
            // as the number of repetitions. With those in it, the names built by bench_name and
            // write_name would not match.
            const std::string &name = run.run_name.function_name;
            // With repetitions the library also reports aggregates such as the mean and the
            // deviation under the same name. Only the median is kept, because the others would
            // overwrite it.
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = m;
            } else if (m.error || singles_.find(name) == singles_.end()) {
                // The first good run stays and later good ones are ignored, but a failed run
                // replaces whatever is there. Since the name then exists, a good repetition after
                // it cannot hide the failure.
                singles_[name] = m;
            }
        }
        // The base class does the printing, so without this call the console would show no runs.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Measured> results() const {
        // Starts from the single runs and lets the medians replace them, except where a repetition
        // failed: there the error stays visible. A median without a single run is added too,
        // because looking it up creates an entry whose error flag is false.
        std::map<std::string, Measured> all = singles_;
        for (const auto &[name, m] : medians_)
            if (!all[name].error) all[name] = m;
        return all;
    }

private:
    std::map<std::string, Measured> medians_, singles_;
};

// ---- the table ------------------------------------------------------------------------

[[gnu::format(printf, 1, 2)]] std::string fmt(const char *format, ...) {
    // Results longer than 63 characters are cut, not overrun. Longer texts in this file are
    // therefore joined from several short pieces with +.
    char s[64];
    va_list args;
    va_start(args, format);
    vsnprintf(s, sizeof s, format, args);
    va_end(args);
    return s;
}

// Removes newlines, spaces and tabs from the end, and spaces and tabs from the start. A string of
// nothing else comes back empty.
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t k = 0;
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
    return s.substr(k);
}

std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    // Takes the first line that starts with either spelling, since the label differs between
    // processor families, and returns what follows its colon. Later cores repeat the line and are
    // not read.
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0 || line.rfind("Model", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) return trim(line.substr(colon + 1));
        }
    return "unknown CPU";
}

std::map<std::string, std::string> read_extra(const std::string &path) {
    std::map<std::string, std::string> extra;
    // No path gives an empty map, and so does a file that cannot be opened. The report is still
    // made then, with dashes and "not measured" in the places that need these values.
    if (path.empty()) return extra;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first equals sign, so a value may contain more of them: "a = b=c" gives
        // key "a" and value "b=c". Lines without one are skipped, and a repeated key keeps its
        // last value.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) extra[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return extra;
}

struct Report {
    // Only references are held, so both maps have to outlive the Report. main keeps them in named
    // variables for that reason.
    const std::map<std::string, Measured> &r;
    const std::map<std::string, std::string> &extra;

    // Null stands both for a benchmark that did not run and for one that failed. Callers that need
    // to tell them apart, such as us, look into the map themselves.
    const Measured *get(const std::string &name) const {
        const auto it = r.find(name);
        return it == r.end() || it->second.error ? nullptr : &it->second;
    }
    std::string us(const std::string &name) const {
        const Measured *m = get(name);
        if (m == nullptr) {
            const auto it = r.find(name);
            return it == r.end() ? "not run" : "failed: " + it->second.message;
        }
        // Two decimals below 100 µs and none from there on: 12.345 is printed with two decimals,
        // 250.4 as "250".
        return fmt(m->us < 100.0 ? "%.2f" : "%.0f", m->us);
    }
    std::string ratio(const std::string &a, const std::string &b) const {
        const Measured *ma = get(a);
        const Measured *mb = get(b);
        if (ma == nullptr || mb == nullptr || mb->us <= 0.0) return "-";
        return fmt("%.2f", ma->us / mb->us);
    }
    // Returns -1 when there is no usable time. A real time is never negative, so callers can test
    // for a value above 0.
    double value(const std::string &name) const {
        const Measured *m = get(name);
        return m == nullptr ? -1.0 : m->us;
    }
    // A missing key gives an empty string, which atof and atoll turn into 0. Much of the report
    // relies on this: a count of 0 is taken as not measured, and where 0 is a valid result the
    // string itself is tested for being empty.
    std::string x(const std::string &key) const {
        const auto it = extra.find(key);
        return it == extra.end() ? "" : it->second;
    }
};

std::string with_commas(long long v) {
    std::string digits = std::to_string(v < 0 ? -v : v), out;
    // A comma goes before each digit that has a multiple of three digits left, itself included,
    // but not before the first. For 1234567 that is at index 1 (six left) and index 4 (three
    // left), giving "1,234,567".
    for (size_t k = 0; k < digits.size(); ++k) {
        if (k != 0 && (digits.size() - k) % 3 == 0) out += ',';
        out += digits[k];
    }
    return v < 0 ? "-" + out : out;
}

// The keys of the extra file write spaces as hyphens, unlike the underscores of bench_name: "game
// over" is "game-over" here. Mixing up the two makes a lookup come back empty.
std::string scene_key(const char *name) {
    std::string k = name;
    for (char &c : k)
        if (c == ' ') c = '-';
    return k;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return in ? a + " " + b + " " + c : "unknown";
}

// The parts of a frame turn, by function and source file (bench/run.sh
// writes one armfn_SCENE_1080_K line per function).
enum Part {
    // The order is significant: PART_NAMES and Parts::n are indexed by these values, and the table
    // prints its rows in this order.
    PART_STORES,   // store instructions of the fill functions
    PART_FILL,     // their other instructions: loops, tails, set-up
    PART_LAYERS,   // the one pass's bookkeeping (gfx_clear_layered)
    PART_TEXT,     // src/display/font.cpp
    PART_LOGO,     // gfx_blend_mask
    PART_RENDER,   // the rest of the render: render.cpp, the source tables
    PART_LIBC,     // C library and runtime (snprintf, clock, socket, memcpy)
    PART_GAME,     // the game step: src/game other than render.cpp
    PART_INPUT,    // the controller poll: src/input
    PART_LOOP,     // the loop and the input mapping: src/app
    PART_FLIP,     // page hand-over and flip: src/display/fb.cpp
    PART_COUNT,
    // Shares the value of PART_COUNT on purpose. It indexes the one extra slot at the end of
    // Parts::n, where the driver's instructions are collected without entering any sum or table
    // row.
    PART_DRIVER = PART_COUNT, // the driver's own (bench/): not part of a turn
};
constexpr const char *PART_NAMES[PART_COUNT] = {
    "page stores (store instructions of the fills)",
    "fill loops, run tails and set-up",
    "one-pass bookkeeping (bands, sweep, runs)",
    "text",
    "logo",
    "rest of the render (scene walk, stars, HUD, colour tables)",
    "C library (the HUD's snprintf, clock, socket, copies)",
    "game step",
    "controller poll",
    "main loop and input mapping",
    "page hand-over and flip",
};

struct Parts {
    // Tells a scene without any lines in the extra file from one whose parts are zero; the table
    // prints a dash for the first.
    bool counted = false;
    double n[PART_COUNT + 1] = {};
    double render() const {
        return n[PART_STORES] + n[PART_FILL] + n[PART_LAYERS] + n[PART_TEXT] + n[PART_LOGO] + n[PART_RENDER];
    }
    double turn() const {
        double t = 0;
        for (int k = 0; k < PART_COUNT; ++k) t += n[k];
        return t;
    }
};

// The order of the tests decides. The driver's path comes first, then function names that overrule
// the file they are in, then single files before their directory: render.cpp has to be tested
// before /src/game/, or it would count as the game step. The store flag changes the answer only
// for the fill functions of canvas.cpp. Whatever matches nothing is put down to the C library.
Part part_of(const std::string &name, const std::string &file, bool store) {
    auto in = [&](const char *path) { return file.find(path) != std::string::npos; };
    auto named = [&](const char *part) { return name.find(part) != std::string::npos; };
    if (in("/bench/")) return PART_DRIVER;
    // The blend loops of src/display/canvas_blend.h are templates that the
    // compiler may keep as functions of their own, instantiated for the
    // logo's or the font's lambdas: their names say whose they are.
    if (named("gfx_blend_mask") || named("blend_mask_rows")) return PART_LOGO;
    if (in("/src/display/canvas_blend.h") && named("font_")) return PART_TEXT;
    if (in("/src/display/canvas.cpp")) {
        if (name.find("gfx_clear_layered") != std::string::npos) return PART_LAYERS;
        if (name.find("canvas_colour_tables") != std::string::npos) return PART_RENDER;
        return store ? PART_STORES : PART_FILL;
    }
    if (in("/src/display/font.cpp")) return PART_TEXT;
    if (in("/src/display/fb.cpp")) return PART_FLIP;
    if (in("/src/game/render.cpp")) return PART_RENDER;
    if (in("/src/game/")) return PART_GAME;
    if (in("/src/input/")) return PART_INPUT;
    if (in("/src/app/")) return PART_LOOP;
    return PART_LIBC;
}

template <typename R> Parts arm_parts(const R &rep, const std::string &scene, int panel) {
    Parts p;
    if (panel != 1080) return p;
    // Keys are numbered from 1 and reading stops at the first one missing, so a gap in the
    // numbering would silently drop the functions after it. Each line holds four fields split at
    // white space: instructions, stores among them, function and file. Neither name may contain a
    // space.
    for (int k = 1;; ++k) {
        const std::string line = rep.x("armfn_" + scene + "_1080_" + std::to_string(k));
        if (line.empty()) break;
        std::istringstream in(line);
        double n = 0, stores = 0;
        std::string name, file;
        in >> n >> stores >> name >> file;
        p.counted = true;
        // Asking twice shows whether this function's stores belong to a part of their own. For
        // gfx_fill_rect with 1000 instructions, 400 of them stores, the answers differ, so 400 go
        // to the page stores and 600 to the fill loops. For gfx_clear_layered they agree, and all
        // instructions go to one part.
        const Part all = part_of(name, file, false), st = part_of(name, file, true);
        if (all != st) {
            p.n[st] += stores;
            p.n[all] += n - stores;
        } else {
            p.n[all] += n;
        }
    }
    return p;
}

// Instructions of a part per virtual pixel it blends: the logo's blends
// are counted apart, the text's are the rest.
template <typename R> double per_blend(const R &rep, const std::string &scene, int part) {
    const Parts p = arm_parts(rep, scene, 1080);
    const double logo = std::atof(rep.x("count_" + scene + "_1080_logo_blends").c_str());
    const double all = std::atof(rep.x("count_" + scene + "_1080_blends").c_str());
    // The extra file gives the total and the logo's share, so the text's blends are the
    // difference: 1000 blends with 300 for the logo leave 700. With no lines or no blends the
    // result is 0, which the verdicts read as not measured.
    const double blends = part == PART_LOGO ? logo : all - logo;
    return p.counted && blends > 0 ? p.n[part] / blends : 0.0;
}

// The fastest of the page writes of one kind (plain or non-temporal), and its name.
std::pair<double, std::string> fastest_write(const Report &rep, int panel, bool two, bool non_temporal) {
    // A best of -1 means nothing found yet. Writes that were not registered or failed have no
    // value above 0 and are passed over, so if none of the kind ran, the result is -1 with an
    // empty name.
    double best = -1.0;
    std::string name;
    for (int k = 0; k < PAGE_WRITE_COUNT; ++k) {
        if (PAGE_WRITES[k].non_temporal != non_temporal) continue;
        const double v = rep.value(write_name(PAGE_WRITES[k], panel, two));
        if (v > 0 && (best < 0 || v < best)) best = v, name = PAGE_WRITES[k].name;
    }
    return {best, name};
}

// The fastest way of the pixman peer for a screen, and its name.
std::pair<double, std::string> fastest_peer(const Report &rep, const SceneDef &s, int panel) {
    // The same search over the peer's ways, made per scene and panel. Our render is thus compared
    // with whichever way was quickest for that very screen, not with one way fixed for all.
    double best = -1.0;
    std::string name;
    for (int w = 0; w < 3; ++w) {
        const double v = rep.value(bench_name((std::string("pixman_") + PEER_WAY_NAMES[w]).c_str(), s.name, panel));
        if (v > 0 && (best < 0 || v < best)) best = v, name = PEER_WAY_NAMES[w];
    }
    return {best, name};
}

struct Verdicts {
    std::vector<std::string> lines, rows;
    void add(const std::string &what, bool measured, bool met, const std::string &figure) {
        // Missing data comes before the comparison, so a target without figures is neither met nor
        // missed. In the table everything except "met" is set in bold; the console line carries
        // the same text plain.
        const std::string result = std::string(!measured ? "not measured" : met ? "met" : "missed") + " (" + figure + ")";
        lines.push_back("verdict: " + what + ": " + result);
        rows.push_back("| " + what + " | " + (met && measured ? result : "**" + result + "**") + " |");
    }
};

// Builds the whole report and fills v on the way. The counts come from the extra file and the
// timings from the benchmark results, and a missing figure in either leaves the rest of the report
// standing. The verdict table is written last because its rows exist only once every target has
// been added.
std::string make_table(const Report &rep, const std::string &commit, Verdicts &v) {
    std::ostringstream o;
    char date[32];
    const time_t now = time(nullptr);
    strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", gmtime(&now));
    o << "Machine: " << cpu_model() << ", " << std::thread::hardware_concurrency() << " cores; caches "
      << rep.x("machine_caches") << ". Load average (1, 5, 15 min) " << rep.x("machine_load_before")
      << " before the run, " << load_average() << " after it. Date: " << date << ". Commit: " << commit << ".\n\n";

    // ---- counts
    o << "Counted, not timed (the same on every run): per frame, physical pixels stored ÷ pixels of the page, "
         "physical pixels read from the page, virtual pixels blended, and ARM instructions of the goggles' build "
         "(under qemu) for the whole frame turn of the main loop (controller poll, input mapping, game step, "
         "page hand-over, render, flip) ÷ pixels of the page, and of it the render alone (at 1080p, from the "
         "parts below). The first line of each panel is `gfx_clear` alone.\n\n";
    o << "| frame | panel | stores ÷ page | page reads | blended | reads ÷ blended | ARM instructions | ÷ page | render ÷ page |\n";
    o << "|---|---|---:|---:|---:|---:|---:|---:|---:|\n";
    // Writes one row of counts. Label and key are separate because the printed name may hold
    // spaces or markup while the key may not: for "game over" at 1080 the keys start with
    // "count_game-over_1080" and "arm_game-over_1080". Divisions are guarded, since a missing
    // count reads as 0.
    auto count_row = [&](const char *label, const std::string &key, int panel) {
        const double page = std::atof(rep.x("count_page_" + std::to_string(panel)).c_str());
        const std::string p = "count_" + key + "_" + std::to_string(panel);
        const double stores = std::atof(rep.x(p + "_stores").c_str()), reads = std::atof(rep.x(p + "_reads").c_str());
        const double blends = std::atof(rep.x(p + "_blends").c_str());
        const double arm = std::atof(rep.x("arm_" + key + "_" + std::to_string(panel)).c_str());
        o << "| " << label << " | " << panel << "p | " << (page > 0 ? fmt("%.3f", stores / page) : "-") << " | "
          << with_commas(static_cast<long long>(reads)) << " | " << with_commas(static_cast<long long>(blends))
          << " | " << (blends > 0 ? fmt("%.2f", reads / blends) : "-") << " | "
          << (arm > 0 ? with_commas(static_cast<long long>(arm)) : "not counted") << " | "
          << (arm > 0 && page > 0 ? fmt("%.2f", arm / page) : "-") << " | ";
        const Parts parts = arm_parts(rep, key, panel);
        o << (parts.counted && page > 0 ? fmt("%.2f", parts.render() / page) : "-") << " |\n";
    };
    for (int panel : PANELS) {
        count_row("`gfx_clear` alone", "clear", panel);
        for (const SceneDef &s : SCENES) count_row(s.name, scene_key(s.name), panel);
    }
    o << "\nFills and single pixels alone (4,000 rectangles and pixels of every size and place): "
      << rep.x("count_fills_720_reads") << " page reads at 720p, " << rep.x("count_fills_1080_reads")
      << " at 1080p.\n";
    {
        const double page = std::atof(rep.x("count_page_1080").c_str());
        const double cold = std::atof(rep.x("arm_play_cold_1080").c_str());
        const double warm = std::atof(rep.x("arm_play_1080").c_str());
        if (cold > 0 && warm > 0 && page > 0)
            o << "\nThe first turn of play after start-up (every colour table still to make): "
              << with_commas(static_cast<long long>(cold)) << " ARM instructions at 1080p, " << fmt("%.3f", cold / page)
              << " per page pixel, beside the warm turn's " << fmt("%.3f", warm / page) << ".\n";
    }
    o << "\nThe stores and reads are those of the portable loops, every store the canvas's own: on the goggles "
         "the long runs are VFP multiple stores of the very same words, on a PC the C library's `wmemset`, whose "
         "overlapping tail stores (a few words stored twice at the end of a long run) these figures leave out.\n";

    // ---- where the instructions of a turn go
    o << "\nWhere the ARM instructions of a turn go at 1080p, ÷ pixels of the page (per function, from qemu's "
         "log of the blocks run, each named by the driver's symbol table, and the source file of each symbol; "
         "code inlined into a function counts in it). Page stores are the store instructions of the fill "
         "functions (`gfx_clear`, the one pass's `store_band`, `gfx_fill_rect`, `gfx_put_block`); the fill "
         "loop, tail and set-up are their other instructions; the one-pass bookkeeping is `gfx_clear_layered` "
         "(bands, sweep, runs); text is src/display/font.cpp, the logo `gfx_blend_mask`, each with the functions "
         "of src/display/canvas_blend.h the compiler made for it apart (named after it).\n\n";
    o << "| part |";
    for (const SceneDef &sd : SCENES) o << " " << sd.name << " |";
    o << "\n|---|";
    // The number of alignment cells has to equal the number of scene columns in the header above,
    // or the table does not render as one.
    for (size_t k = 0; k < std::size(SCENES); ++k) o << "---:|";
    o << "\n";
    const double page1080 = std::atof(rep.x("count_page_1080").c_str());
    for (int part = 0; part < PART_COUNT; ++part) {
        o << "| " << PART_NAMES[part] << " |";
        for (const SceneDef &sd : SCENES) {
            const Parts pp = arm_parts(rep, scene_key(sd.name), 1080);
            o << " " << (pp.counted && page1080 > 0 ? fmt("%.3f", pp.n[part] / page1080) : "-") << " |";
        }
        o << "\n";
    }
    o << "| **render** (the parts above the game step) |";
    for (const SceneDef &sd : SCENES) {
        const Parts pp = arm_parts(rep, scene_key(sd.name), 1080);
        o << " " << (pp.counted && page1080 > 0 ? fmt("**%.3f**", pp.render() / page1080) : "-") << " |";
    }
    o << "\n| **the whole turn** |";
    for (const SceneDef &sd : SCENES) {
        const Parts pp = arm_parts(rep, scene_key(sd.name), 1080);
        o << " " << (pp.counted && page1080 > 0 ? fmt("**%.3f**", pp.turn() / page1080) : "-") << " |";
    }
    // Both rows print 0.0 for a screen that blends nothing of that kind, where the other rows of
    // this table print a dash for missing data.
    o << "\n| text, instructions per blended virtual pixel |";
    for (const SceneDef &sd : SCENES) o << " " << fmt("%.1f", per_blend(rep, scene_key(sd.name), PART_TEXT)) << " |";
    o << "\n| logo, instructions per blended virtual pixel |";
    for (const SceneDef &sd : SCENES) o << " " << fmt("%.1f", per_blend(rep, scene_key(sd.name), PART_LOGO)) << " |";
    o << "\n\nThe functions of the play frame that take the most, instructions (stores) per turn:\n\n";
    o << "| function | source | instructions | stores |\n|---|---|---:|---:|\n";
    // The functions are listed in the order of their keys and not sorted here, so the extra file
    // has to number them from the largest down for the heading above to be true.
    for (int k = 1; k <= 14; ++k) {
        const std::string line = rep.x("armfn_play_1080_" + std::to_string(k));
        if (line.empty()) break;
        std::istringstream in(line);
        long long n = 0, st = 0;
        std::string name, file;
        in >> n >> st >> name >> file;
        // Cuts the path down to the part inside the project: "/x/src/display/font.cpp" becomes
        // "src/display/font.cpp", the +1 skipping the leading slash. A file in neither directory
        // is shown as library code.
        const size_t src = file.find("/src/"), bench = file.find("/bench/");
        if (src != std::string::npos) file = file.substr(src + 1);
        else if (bench != std::string::npos) file = file.substr(bench + 1);
        else file = "C library or runtime";
        o << "| `" << name << "` | " << file << " | " << with_commas(n) << " | " << with_commas(st) << " |\n";
    }

    // ---- timings
    o << "\nTimed on the host (build -O2, the product's level; median CPU time of the benchmark's thread over interleaved repetitions, µs per frame). "
         "Two pages: frames alternate between two pages as the game draws them; hot: one page over and over.\n\n";
    o << "| page write | 720p two | 720p hot | 1080p two | 1080p hot |\n|---|---:|---:|---:|---:|\n";
    for (int k = 0; k < PAGE_WRITE_COUNT; ++k) {
        const PageWrite &w = PAGE_WRITES[k];
        if (!w.available()) continue;
        o << "| " << w.name << " | " << rep.us(write_name(w, 720, true)) << " | " << rep.us(write_name(w, 720, false))
          << " | " << rep.us(write_name(w, 1080, true)) << " | " << rep.us(write_name(w, 1080, false)) << " |\n";
    }
    o << "| `gfx_clear` (ours, for comparison) | " << rep.us("clear2/720") << " | " << rep.us("clear1/720") << " | "
      << rep.us("clear2/1080") << " | " << rep.us("clear1/1080") << " |\n";
    o << "\nThe floor is the fastest plain-store write of each column above (memset or the widest plain loop); "
         "the non-temporal figure is the physical limit beside it.\n\n";
    o << "| frame | panel | two pages µs | ÷ floor | hot µs | ÷ hot floor | pixman µs (its fastest way) | ÷ pixman |\n";
    o << "|---|---|---:|---:|---:|---:|---:|---:|\n";
    for (int panel : PANELS) {
        // The floor is looked for separately for the two page modes, and a different write may win
        // each. That is why the row names both winners. Non-temporal writes are kept out of the
        // floor and get a row of their own.
        const auto floor2 = fastest_write(rep, panel, true, false), floor1 = fastest_write(rep, panel, false, false);
        const auto nt2 = fastest_write(rep, panel, true, true);
        o << "| floor: " << floor2.second << " | " << panel << "p | " << fmt("%.0f", floor2.first) << " | 1.00 | "
          << fmt("%.0f", floor1.first) << " (" << floor1.second << ") | 1.00 | | |\n";
        o << "| non-temporal: " << nt2.second << " | " << panel << "p | " << fmt("%.0f", nt2.first) << " | "
          << fmt("%.2f", nt2.first / floor2.first) << " | | | | |\n";
        for (const SceneDef &s : SCENES) {
            const double t2 = rep.value(bench_name("render2", s.name, panel));
            const double t1 = rep.value(bench_name("render1", s.name, panel));
            const auto peer = fastest_peer(rep, s, panel);
            o << "| " << s.name << " | " << panel << "p | " << rep.us(bench_name("render2", s.name, panel)) << " | "
              << (t2 > 0 ? fmt("%.2f", t2 / floor2.first) : "-") << " | " << rep.us(bench_name("render1", s.name, panel))
              << " | " << (t1 > 0 ? fmt("%.2f", t1 / floor1.first) : "-") << " | "
              << (peer.first > 0 ? fmt("%.0f", peer.first) + " (" + peer.second + ")" : "-") << " | "
              << (t2 > 0 && peer.first > 0 ? fmt("%.2f", t2 / peer.first) : "-") << " |\n";
        }
    }

    o << "\n| step | µs | share of the 33 ms frame |\n|---|---:|---:|\n";
    for (const char *name : {"game_update/worst", "controller_poll/32"}) {
        // The share is taken of the 33,000 µs frame: a step of 330 µs would be shown as 1.000 %. A
        // step that did not run shows a dash here and its reason in the column before.
        const double t = rep.value(name);
        o << "| " << (std::string(name) == "game_update/worst"
                          ? "`game_update`, six balls, dt 0.1 s at 620 px/s, capsules and bolts in flight"
                          : "`controller_poll` draining 32 datagrams")
          << " | " << rep.us(name) << " | " << (t < 0 ? "-" : fmt("%.3f %%", 100.0 * t / FRAME_BUDGET_US))
          << " |\n";
    }

    const std::string text = rep.x("size_text"), data = rep.x("size_data"), bss = rep.x("size_bss");
    // Also used by the last verdict, so it is computed outside the condition below. With the sizes
    // missing it is 0, and that verdict then tests the text for being empty instead of trusting a
    // small sum.
    const long long td = std::atoll(text.c_str()) + std::atoll(data.c_str());
    if (!text.empty()) {
        o << "\n| target binary (" << rep.x("size_file") << ") | bytes |\n|---|---:|\n";
        o << "| text | " << with_commas(std::atoll(text.c_str())) << " |\n";
        o << "| data | " << with_commas(std::atoll(data.c_str())) << " |\n";
        o << "| bss | " << with_commas(std::atoll(bss.c_str())) << " |\n";
        o << "| text + data | " << with_commas(td) << " |\n";
        o << "| of which the glyph table (in text) | " << with_commas(FONT_TABLE_BYTES) << " |\n";
    }

    // ---- the targets, at 1080p
    auto c = [&](const std::string &key, const char *what) {
        return std::atof(rep.x("count_" + key + "_1080_" + what).c_str());
    };
    const double page = std::atof(rep.x("count_page_1080").c_str());
    auto per_screen = [&](const char *what, double limit_play, double limit_other,
                          const std::function<double(const SceneDef &)> &figure, const char *unit) {
        for (const char *key : {"play", "title", "game over"}) {
            // The pointer is used directly, so these three names have to exist in the scene table.
            // Renaming a scene means changing them here and in the lists of targets below.
            const SceneDef *s = find_scene(scene_key(key).c_str());
            const double f = figure(*s);
            const double limit = std::string(key) == "play" ? limit_play : limit_other;
            // Every pixel of the page is stored at least once: a figure below
            // 1 is a count that missed stores, not a frame that met the target.
            v.add(std::string(what) + ", " + key + " at 1080p", f > 0, f <= limit && f >= 1.0,
                  fmt("%.3f", f) + unit + ", target ≤ " + fmt("%.2f", limit) + unit +
                      (f > 0 && f < 1.0 ? "; below one store per pixel: the count missed stores" : ""));
        }
    };
    // With a limit of 1.03 a figure of 1.02 is met and 1.05 missed. A figure of 0.98 is missed as
    // well and gets the remark about lost stores, while 0 counts as not measured.
    per_screen("overdraw (stores ÷ page, the goggles' and the portable path)", 1.03, 1.03, [&](const SceneDef &s) { return c(scene_key(s.name), "stores") / page; }, "");
    {
        double worst = 0.0, reread = 0.0, fills = 0.0;
        std::string where;
        bool all = page > 0;
        for (int panel : PANELS) {
            auto cp = [&](const std::string &key, const char *what) {
                return std::atof(rep.x("count_" + key + "_" + std::to_string(panel) + "_" + what).c_str());
            };
            for (const SceneDef &s : SCENES) {
                const double r = cp(scene_key(s.name), "reads") / cp(scene_key(s.name), "blends");
                if (!(r <= worst)) worst = r, where = std::string(s.name) + " at " + std::to_string(panel) + "p";
                reread += cp(scene_key(s.name), "reread");
                // A missing count would read as 0 and look like a perfect result, so the key
                // itself has to be present for every scene and panel before the target counts as
                // measured.
                all = all && !rep.x("count_" + scene_key(s.name) + "_" + std::to_string(panel) + "_reread").empty();
            }
            // Fills and clears are expected to read nothing, so their reads at both panels are
            // simply added up and any sum above 0 misses the target.
            fills += cp("fills", "reads") + cp("clear", "reads");
        }
        v.add("page reads: one per blended virtual pixel, no pixel read twice, none from fills or clears "
              "(game frames at 720p and 1080p)",
              all, worst <= 1.0 && reread == 0 && fills == 0,
              fmt("at most %.2f (", worst) + where + fmt("); %.0f pixels read twice; ", reread) +
                  fmt("%.0f from fills and clears", fills));
    }
    // Each screen has a limit of its own. On a page of 2,000,000 pixels, 1,500,000 instructions
    // give 0.75, which meets 0.80. A missing count gives 0 and is reported as not measured.
    for (const auto &[key, limit] : std::initializer_list<std::pair<const char *, double>>{
             {"play", 0.80}, {"title", 0.80}, {"game over", 0.85}, {"pause", 0.90}, {"level clear", 0.80}}) {
        const double f = std::atof(rep.x("arm_" + scene_key(key) + "_1080").c_str()) / page;
        v.add(std::string("ARM instructions of the whole turn per page pixel, ") + key + " at 1080p", f > 0,
              f <= limit, fmt("%.3f", f) + ", target ≤ " + fmt("%.2f", limit));
    }
    {
        const double f = std::atof(rep.x("arm_play_cold_1080").c_str()) / page;
        v.add("ARM instructions of the first (cold) turn per page pixel, play at 1080p", f > 0, f <= 0.85,
              fmt("%.3f", f) + ", target ≤ 0.85");
    }
    for (const auto &[part, limit, what] : std::initializer_list<std::tuple<int, double, const char *>>{
             {PART_TEXT, 30.0, "text"}, {PART_LOGO, 35.0, "logo"}}) {
        // One verdict covers three screens and names the worst of them. A screen without such
        // blends gives 0 and so never becomes the worst; if all three give 0, the target is not
        // measured.
        double worst = 0.0;
        std::string where;
        for (const char *key : {"title", "play", "game over"}) {
            const double f = per_blend(rep, scene_key(key), part);
            if (f > worst) worst = f, where = key;
        }
        v.add(std::string(what) + ": ARM instructions per blended virtual pixel at 1080p (title, play, game over)",
              worst > 0, worst <= limit, fmt("worst %.1f, ", worst) + where + fmt(", target ≤ %.0f", limit));
    }
    for (int panel : PANELS) {
        double worst = 0.0;
        std::string where;
        bool all = true;
        for (const SceneDef &sd : SCENES) {
            const double t = rep.value(bench_name("render2", sd.name, panel));
            const double peer = fastest_peer(rep, sd, panel).first;
            // One screen without both times makes the whole verdict "not measured", so a failed
            // comparison with the peer cannot pass unnoticed. Otherwise the highest ratio decides:
            // 800 µs against the peer's 1000 µs is 0.80 and meets 0.85, 900 µs is 0.90 and misses
            // it.
            if (t <= 0 || peer <= 0) all = false;
            else if (t / peer > worst) worst = t / peer, where = sd.name;
        }
        v.add("two-page time ÷ the fair pixman peer's on every screen at " + std::to_string(panel) + "p", all,
              worst <= 0.85, fmt("worst %.2f ×, ", worst) + where + ", target ≤ 0.85 ×");
    }
    // Kept as text because 0 is both the wanted result and what a missing key would turn into as a
    // number. The empty string shows that the count was not made.
    const std::string allocs = rep.x("alloc_count");
    v.add("heap allocations in the main loop", !allocs.empty(), allocs == "0",
          allocs + " in " + rep.x("alloc_frames") + " frames, " + rep.x("alloc_play_frames") + " of them in play");
    v.add("ARM text + data", !text.empty(), td <= 900000, with_commas(td) + " bytes, target ≤ 900,000");

    o << "\n| target | verdict |\n|---|---|\n";
    for (const std::string &row : v.rows) o << row << "\n";
    return o.str();
}

// The report alone (make bench-doc puts it between the marker lines of
// docs/performance.md, bench/doc.sh).
bool write_report(const std::string &path, const std::string &table) {
    // The report goes into a temporary file beside the target and is renamed over it only when
    // complete. Being in the same directory keeps both on one file system, which rename needs, and
    // a reader sees either the old report or the whole new one.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << table;
        // Buffered output may fail only when it is flushed, for example on a full disk, and the
        // destructor would not report that. A file that could not be opened ends up here too. The
        // inner block closes the file before the rename.
        if (!out.flush()) {
            fprintf(stderr, "brikfall-bench: cannot write %s: %s\n", tmp.c_str(), strerror(errno));
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "brikfall-bench: cannot replace %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    // Has to come before the loop below: it takes the library's own flags out of argv, and
    // whatever remains must be one of ours or is refused.
    benchmark::Initialize(&argc, argv);
    std::string report_path, extra_path, commit = "unknown";
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        // rfind with position 0 matches only at the start of the argument. The numbers given to
        // substr are the lengths of the prefixes, 9, 8 and 9, and have to follow any renaming.
        if (a.rfind("--report=", 0) == 0) report_path = a.substr(9);
        else if (a.rfind("--extra=", 0) == 0) extra_path = a.substr(8);
        else if (a.rfind("--commit=", 0) == 0) commit = a.substr(9);
        else {
            fprintf(stderr, "brikfall-bench: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    // Done only after the arguments are accepted, so a mistyped flag ends the program with status
    // 2 before any time is spent on measuring.
    register_all();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const std::map<std::string, std::string> extra = read_extra(extra_path);
    const std::map<std::string, Measured> results = collector.results();
    Verdicts verdicts;
    const std::string table = make_table(Report{results, extra}, commit, verdicts);
    // The table is printed before the file is written, so the figures of a long run are still on
    // the console if the write fails. In that case the program ends with status 1 and the verdict
    // lines below are not printed.
    printf("\n%s", table.c_str());
    if (!report_path.empty()) {
        if (!write_report(report_path, table)) return 1;
        printf("\nwritten to %s\n", report_path.c_str());
    }
    // The last lines of the run: one verdict per target.
    printf("\n");
    for (const std::string &line : verdicts.lines) printf("%s\n", line.c_str());
    // A missed or unmeasured target does not change the exit status. A caller that wants to act on
    // the targets has to read the verdict lines.
    return 0;
}
