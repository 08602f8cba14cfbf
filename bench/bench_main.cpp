// The benchmark suite: every frame of the game against the fill bound (one
// colour stored into every visible pixel) and against the pixman peer, the
// physics step in its worst case and the controller link draining a full
// poll. One run prints one table; with --report it also writes the table,
// the machine and the commit into docs/performance.md (between its two
// marker lines, so that the notes around them stay as written).
//
//   brikfall-bench [benchmark flags] [--report=FILE] [--extra=FILE] [--commit=TEXT]
//
// --extra names a file of key=value lines measured by other tools (the
// callgrind instruction counts, the target binary's sizes, the allocation
// test) that join the table; bench/run.sh makes it.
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
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_scenes.h"
#include "src/game/render_scene.h"
#include "src/game/physics.h"
#include "src/input/controller.h"
#include "src/input/keys.h"
#include "tests/input/test_bridge.h"
#include "src/os/clock.h"
#include "bench/peer_pixman.h"

namespace {

using namespace bench;

constexpr int PANELS[] = {720, 1080};
constexpr uint32_t SKY = RENDER_BACKGROUND;
constexpr double FRAME_BUDGET_US = 33000.0;

std::string bench_name(const char *kind, const char *scene, int panel) {
    std::string name = std::string(kind) + "/";
    if (scene != nullptr) {
        for (const char *c = scene; *c != 0; ++c) name += *c == ' ' ? '_' : *c;
        name += "/";
    }
    return name + std::to_string(panel);
}

// ---- the benchmarks ----------------------------------------------------------------

void bm_fill(benchmark::State &state, int panel) {
    Page page(panel);
    for (auto _ : state) {
        fill_bound(page.mem, page.canvas.width, page.canvas.height, SKY);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.canvas.width * page.canvas.height * 4);
}

void bm_render(benchmark::State &state, const SceneDef *scene, int panel) {
    Page page(panel);
    seed_stars();
    scene->setup();
    for (auto _ : state) {
        game_render(&page.canvas, &page.font, scene->elapsed_ms);
        benchmark::ClobberMemory();
    }
}

void bm_pixman(benchmark::State &state, const SceneDef *scene, int panel, bool scale_at_run_time) {
    Page page(panel);
    PixmanPeer *peer = peer_create(page, scale_at_run_time);
    seed_stars();
    scene->setup();
    {
        // Same frame, pixel for pixel up to pixman's rounding, or no timing.
        Page ours(panel);
        Star saved[STAR_COUNT];
        std::copy(std::begin(stars), std::end(stars), saved);
        srand(7);
        game_render(&ours.canvas, &ours.font, scene->elapsed_ms);
        std::copy(std::begin(saved), std::end(saved), stars);
        srand(7);
        peer_render(peer, scene->elapsed_ms);
        const PageDiff diff = peer_compare(ours, page, 2);
        state.counters["max_diff"] = diff.max_channel_diff;
        if (diff.pixels_over_tolerance != 0) {
            char why[120];
            snprintf(why, sizeof why, "the pixman peer draws another frame: %ld pixels differ by more than 2",
                     diff.pixels_over_tolerance);
            state.SkipWithError(why);
        }
    }
    for (auto _ : state) {
        peer_render(peer, scene->elapsed_ms);
        benchmark::ClobberMemory();
    }
    peer_destroy(peer);
}

void bm_update_worst(benchmark::State &state) {
    scene_update_worst();
    const Game saved = game;
    for (auto _ : state) {
        game = saved;
        game_update(KEY_NONE, 0.1f, 0.0f);
        benchmark::ClobberMemory();
    }
    game = saved;
    game_update(KEY_NONE, 0.1f, 0.0f);
    if (game.ball_count != GAME_MAX_BALLS) state.SkipWithError("the worst case lost a ball: not the worst case");
}

// One poll that drains 32 fresh datagrams of a live gamepad stream, sent by
// the test bridge while the clock is stopped.
void bm_controller_poll(benchmark::State &state) {
    test_bridge::Socket bridge;
    ControllerLink link{};
    if (!bridge.ok() || controller_open(&link) != 0) {
        state.SkipWithError("no loopback socket");
        return;
    }
    link.port = bridge.port;
    const uint16_t link_port = test_bridge::local_port(link.fd);
    test_bridge::Frame frame;
    frame.flags = 2;
    frame.seq = 1;
    bool left_over = false, sent_all = true;
    for (auto _ : state) {
        state.PauseTiming();
        char byte;
        if (recv(link.fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) >= 0) left_over = true;
        for (int k = 0; k < 32; ++k) {
            frame.seq++;
            frame.stamp_ms = static_cast<uint32_t>(monotonic_ms());
            frame.counters[0] = static_cast<uint8_t>(frame.seq);
            sent_all = bridge.send(link_port, test_bridge::encode(frame)) && sent_all;
        }
        bridge.drain(0); // the subscriptions
        state.ResumeTiming();
        benchmark::DoNotOptimize(controller_poll(&link));
    }
    if (!sent_all) state.SkipWithError("the bridge could not send");
    else if (left_over) state.SkipWithError("a poll left datagrams behind");
    else if (link.state != LINK_ACTIVE) state.SkipWithError("the link never became active");
    controller_close(&link);
}

void register_all() {
    const auto us = benchmark::kMicrosecond;
    for (int panel : PANELS) benchmark::RegisterBenchmark(bench_name("fill", nullptr, panel).c_str(), bm_fill, panel)->Unit(us);
    for (const SceneDef &scene : SCENES)
        for (int panel : PANELS)
            benchmark::RegisterBenchmark(bench_name("render", scene.name, panel).c_str(), bm_render, &scene, panel)
                ->Unit(us);
    for (const SceneDef &scene : SCENES) {
        for (int panel : PANELS)
            benchmark::RegisterBenchmark(bench_name("pixman", scene.name, panel).c_str(), bm_pixman, &scene, panel,
                                         false)
                ->Unit(us);
        benchmark::RegisterBenchmark(bench_name("pixman_scaling", scene.name, 1080).c_str(), bm_pixman, &scene, 1080,
                                     true)
            ->Unit(us);
    }
    benchmark::RegisterBenchmark("game_update/worst", bm_update_worst)->Unit(us);
    benchmark::RegisterBenchmark("controller_poll/32", bm_controller_poll)->Unit(us);
}

// ---- collecting the medians ------------------------------------------------------

struct Measured {
    double us = 0.0; // median real time per iteration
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
            m.us = run.GetAdjustedRealTime(); // every benchmark runs in microseconds
            const std::string &name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = m;
            } else if (m.error || singles_.find(name) == singles_.end()) {
                singles_[name] = m;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Measured> results() const {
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
    char s[64];
    va_list args;
    va_start(args, format);
    vsnprintf(s, sizeof s, format, args);
    va_end(args);
    return s;
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t k = 0;
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
    return s.substr(k);
}

std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0 || line.rfind("Model", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) return trim(line.substr(colon + 1));
        }
    return "unknown CPU";
}

std::map<std::string, std::string> read_extra(const std::string &path) {
    std::map<std::string, std::string> extra;
    if (path.empty()) return extra;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) extra[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return extra;
}

struct Report {
    const std::map<std::string, Measured> &r;
    const std::map<std::string, std::string> &extra;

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
        return fmt(m->us < 100.0 ? "%.2f" : "%.0f", m->us);
    }
    std::string ratio(const std::string &a, const std::string &b) const {
        const Measured *ma = get(a);
        const Measured *mb = get(b);
        if (ma == nullptr || mb == nullptr || mb->us <= 0.0) return "-";
        return fmt("%.2f", ma->us / mb->us);
    }
    double value(const std::string &name) const {
        const Measured *m = get(name);
        return m == nullptr ? -1.0 : m->us;
    }
    std::string x(const std::string &key) const {
        const auto it = extra.find(key);
        return it == extra.end() ? "" : it->second;
    }
};

std::string with_commas(long long v) {
    std::string digits = std::to_string(v < 0 ? -v : v), out;
    for (size_t k = 0; k < digits.size(); ++k) {
        if (k != 0 && (digits.size() - k) % 3 == 0) out += ',';
        out += digits[k];
    }
    return v < 0 ? "-" + out : out;
}

std::string verdict(bool measured, bool met) { return !measured ? "not measured" : met ? "met" : "**missed**"; }

std::string make_table(const Report &rep, const std::string &commit) {
    std::ostringstream o;
    char date[32];
    const time_t now = time(nullptr);
    strftime(date, sizeof date, "%Y-%m-%d %H:%M", localtime(&now));
    o << "Machine: " << cpu_model() << ", " << std::thread::hardware_concurrency() << " cores. Date: " << date
      << ". Commit: " << commit << ".\n\n";
    o << "Host build -O2 (the product's level), median of the repetitions, real time per frame or call.\n\n";

    o << "| frame | 720p µs | ÷ fill | ÷ pixman | 1080p µs | ÷ fill | pixman scaling at run time µs | ÷ that | "
         "pixman pre-scaled µs | ÷ that |\n";
    o << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    o << "| fill bound (every visible pixel once) | " << rep.us("fill/720") << " | 1.00 | | " << rep.us("fill/1080")
      << " | 1.00 | | | | |\n";
    for (const SceneDef &s : SCENES) {
        const std::string r7 = bench_name("render", s.name, 720), r10 = bench_name("render", s.name, 1080);
        const std::string p7 = bench_name("pixman", s.name, 720), p10 = bench_name("pixman", s.name, 1080);
        const std::string q10 = bench_name("pixman_scaling", s.name, 1080);
        o << "| " << s.name << " | " << rep.us(r7) << " | " << rep.ratio(r7, "fill/720") << " | " << rep.ratio(r7, p7)
          << " | " << rep.us(r10) << " | " << rep.ratio(r10, "fill/1080") << " | " << rep.us(q10) << " | "
          << rep.ratio(r10, q10) << " | " << rep.us(p10) << " | " << rep.ratio(r10, p10) << " |\n";
    }
    o << "\n\"÷ fill\" is our frame over the fill bound of its panel; \"÷ pixman\", \"÷ that\": our frame's time "
         "over pixman's for the same frame (below 1: ours is faster).\n";
    o << "\n| step | µs | share of the 33 ms frame |\n|---|---:|---:|\n";
    for (const char *name : {"game_update/worst", "controller_poll/32"}) {
        const double v = rep.value(name);
        o << "| " << (std::string(name) == "game_update/worst"
                          ? "`game_update`, six balls, dt 0.1 s at 620 px/s, capsules and bolts in flight"
                          : "`controller_poll` draining 32 datagrams")
          << " | " << rep.us(name) << " | " << (v < 0 ? "-" : fmt("%.3f %%", 100.0 * v / FRAME_BUDGET_US))
          << " |\n";
    }

    // Instruction counts: stable where timings are not.
    const long long ir_fill = std::atoll(rep.x("callgrind_fill_1080").c_str());
    o << "\n| callgrind, instructions per frame at 1080p | instructions | ÷ fill bound |\n|---|---:|---:|\n";
    o << "| fill bound | " << (ir_fill > 0 ? with_commas(ir_fill) : "not measured") << " | 1.00 |\n";
    for (const SceneDef &sc : SCENES) {
        std::string key = std::string("callgrind_") + sc.name + "_1080";
        for (char &c : key)
            if (c == ' ') c = '-';
        const long long ir = std::atoll(rep.x(key).c_str());
        o << "| " << sc.name << " | " << (ir > 0 ? with_commas(ir) : "not measured") << " | "
          << (ir > 0 && ir_fill > 0 ? fmt("%.2f", static_cast<double>(ir) / static_cast<double>(ir_fill)) : "-")
          << " |\n";
    }

    const std::string text = rep.x("size_text"), data = rep.x("size_data"), bss = rep.x("size_bss");
    const long long td = std::atoll(text.c_str()) + std::atoll(data.c_str());
    if (!text.empty()) {
        o << "\n| target binary (" << rep.x("size_file") << ") | bytes |\n|---|---:|\n";
        o << "| text | " << with_commas(std::atoll(text.c_str())) << " |\n";
        o << "| data | " << with_commas(std::atoll(data.c_str())) << " |\n";
        o << "| bss | " << with_commas(std::atoll(bss.c_str())) << " |\n";
        o << "| text + data | " << with_commas(td) << " |\n";
        o << "| of which the glyph table (in text) | " << with_commas(FONT_TABLE_BYTES) << " ("
          << fmt("%.1f %%", 100.0 * FONT_TABLE_BYTES / static_cast<double>(td)) << " of text + data) |\n";
    } else {
        o << "\nTarget binary: not measured (" << (rep.x("size_note").empty() ? "no ARM build" : rep.x("size_note"))
          << ").\n";
    }

    // The targets.
    const double fill10 = rep.value("fill/1080");
    const double play10 = rep.value("render/play/1080"), title10 = rep.value("render/title/1080");
    const double over10 = rep.value("render/game_over/1080"), peer10 = rep.value("pixman_scaling/play/1080");
    const double prescaled10 = rep.value("pixman/play/1080");
    const double update = rep.value("game_update/worst");
    const bool have_fill = fill10 > 0;
    o << "\n| target | measured | verdict |\n|---|---|---|\n";
    o << "| play frame at 1080p within 1.35 × the fill bound | "
      << (have_fill && play10 > 0 ? fmt("%.2f ×", play10 / fill10) : "-") << " | "
      << verdict(have_fill && play10 > 0, play10 <= 1.35 * fill10) << " |\n";
    o << "| title frame at 1080p within 1.25 × | " << (have_fill && title10 > 0 ? fmt("%.2f ×", title10 / fill10) : "-")
      << " | " << verdict(have_fill && title10 > 0, title10 <= 1.25 * fill10) << " |\n";
    o << "| game-over frame at 1080p within 1.25 × | "
      << (have_fill && over10 > 0 ? fmt("%.2f ×", over10 / fill10) : "-") << " | "
      << verdict(have_fill && over10 > 0, over10 <= 1.25 * fill10) << " |\n";
    o << "| play frame faster than pixman's (1080p, pixman scaling at run time as we do) | "
      << (play10 > 0 && peer10 > 0 ? fmt("%.2f × pixman's time", play10 / peer10) : "-")
      << (play10 > 0 && prescaled10 > 0 ? fmt("; %.2f × with pre-scaled masks", play10 / prescaled10) : "") << " | "
      << verdict(play10 > 0 && peer10 > 0, play10 < peer10) << " |\n";
    o << "| `game_update` worst case under 1 % of 33 ms (330 µs) | "
      << (update > 0 ? fmt("%.2f µs", update) : "-") << " | " << verdict(update > 0, update < 330.0) << " |\n";
    const std::string allocs = rep.x("alloc_count");
    o << "| zero heap allocations in 1000 frames of play | "
      << (allocs.empty() ? "-" : allocs + " allocations in " + rep.x("alloc_frames") + " frames (" +
                                     rep.x("alloc_play_frames") + " in play)")
      << " | " << verdict(!allocs.empty(), allocs == "0") << " |\n";
    o << "| target text + data under 1.5 MB (1,500,000 bytes) | " << (text.empty() ? "-" : with_commas(td)) << " | "
      << verdict(!text.empty(), td < 1500000) << " |\n";
    return o.str();
}

constexpr const char *MARK_BEGIN = "<!-- bench:begin (written by make bench; edit outside these marks) -->";
constexpr const char *MARK_END = "<!-- bench:end -->";

bool write_report(const std::string &path, const std::string &table) {
    std::string before = "# Performance\n\n", after = "\n";
    {
        std::ifstream in(path);
        if (in) {
            std::stringstream all;
            all << in.rdbuf();
            const std::string text = all.str();
            const size_t b = text.find(MARK_BEGIN), e = text.find(MARK_END);
            if (b != std::string::npos && e != std::string::npos && e > b) {
                before = text.substr(0, b);
                after = text.substr(e + std::strlen(MARK_END));
            } else {
                fprintf(stderr, "brikfall-bench: %s has no marker lines; writing it anew\n", path.c_str());
            }
        }
    }
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << before << MARK_BEGIN << "\n" << table << MARK_END << after;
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
    benchmark::Initialize(&argc, argv);
    std::string report_path, extra_path, commit = "unknown";
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a.rfind("--report=", 0) == 0) report_path = a.substr(9);
        else if (a.rfind("--extra=", 0) == 0) extra_path = a.substr(8);
        else if (a.rfind("--commit=", 0) == 0) commit = a.substr(9);
        else {
            fprintf(stderr, "brikfall-bench: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    register_all();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const std::map<std::string, std::string> extra = read_extra(extra_path);
    const std::map<std::string, Measured> results = collector.results();
    const std::string table = make_table(Report{results, extra}, commit);
    printf("\n%s", table.c_str());
    if (!report_path.empty()) {
        if (!write_report(report_path, table)) return 1;
        printf("\nwritten to %s\n", report_path.c_str());
    }
    return 0;
}
