// One run of the game in the simulator: the stand-in devices set up from the
// options, the game's own app_main, and the work done between its turns
// (sim_hook): scripted input, autoplay, shots and frames, the controller
// bridge, and lines that tell what the game is doing.
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "sim/fake_fb.h"
#include "sim/fake_i2c.h"
#include "sim/fake_pwm.h"
#include "sim/frontend/gif_writer.h"
#include "sim/frontend/png_writer.h"
#include "sim/frontend/sim.h"
#include "sim/frontend/sim_autoplay.h"
#include "sim/frontend/sim_keys.h"
#include "sim/frontend/sim_record.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/app/app.h"
#include "src/app/records.h"
#include "src/game/game.h"
#include "src/input/keys.h"
#include "src/os/clock.h"
#include "src/os/quit.h"
#include "tools/bridge/bridge_script.h"
#include "tools/bridge/bridge_sender.h"

static_assert(STATE_TITLE == 0 && STATE_SERVE == 1 && STATE_PLAY == 2 && STATE_LEVEL_CLEAR == 3 &&
                  STATE_GAME_OVER == 4,
              "script state names follow the game's numbering");

namespace {

// Logs of the stand-ins that grow with every frame or tone are emptied this
// often, so that a long run keeps its size.
constexpr uint32_t SIM_TRIM_EVERY_MS = 1000;

const SimOptions *opt = nullptr;
int64_t start_ns = 0;
uint32_t last_ms = 0;

Script script;
ScriptRunner runner;
std::vector<ScriptEvent> due;

Autoplay autoplay;
int autoplay_key = KEY_NONE;

size_t next_shot = 0;
uint32_t next_frame_ms = 0;
unsigned frames_written = 0;
std::string first_frame, last_frame;
uint32_t last_trim_ms = 0;

bool script_quit = false;
int shown_state = STATE_TITLE;
// Something asked for could not be done (a shot, a frame, the recording):
// the run's status is 1 however the game ended.
bool run_failed = false;
bool frames_failed = false;

// When the run is stopped whatever the script waits for: the game-time
// limit of a headless run, or the script's deadline. 0: never.
uint32_t stop_at_ms = 0;
bool stop_is_deadline = false;
bool stopped = false;

GifOut gif;
bool gif_on = false;
uint32_t next_gif_ms = 0;
bool gif_failed = false;

FILE *record = nullptr;
SimKeysHeld recorded_keys{};
BridgeInput recorded_controller{};
unsigned record_lines = 0;
int shown_paused = 0;

Bridge bridge;
bool bridge_on = false;
std::mutex controller_lock;
BridgeInput controller;

bool window_frames = false;
std::mutex frame_lock;
SimFrame frame;

uint32_t bridge_clock() { return static_cast<uint32_t>(monotonic_ms()); }

void vline(const char *fmt, va_list ap) {
    fputs("sim: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
}

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...) {
    if (opt != nullptr && opt->quiet) return;
    va_list ap;
    va_start(ap, fmt);
    vline(fmt, ap);
    va_end(ap);
}

// A line about something that went wrong: also with --quiet.
void complain(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void complain(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vline(fmt, ap);
    va_end(ap);
}

// Whether `path` is a folder; false with errno set when not.
bool is_folder(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// The folder a file is to be written in must be there: a typing mistake in
// its name is reported, not made into new folders. false with errno set.
bool folder_exists_for(const std::string &file) {
    const size_t slash = file.rfind('/');
    return is_folder(slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash));
}

// mkdir -p; false with errno set when a part cannot be made.
bool make_dirs(const std::string &path) {
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) part += path[i];
    }
    return is_folder(path);
}

const char *state_name(int s) {
    static const char *const names[] = {"TITLE", "SERVE", "PLAY", "LEVEL_CLEAR", "GAME_OVER"};
    return s >= 0 && s < GAME_STATE_COUNT ? names[s] : "?";
}

void report_state(uint32_t t) {
    const Game &g = game;
    if (g.state != shown_state) {
        char extra[96] = "";
        if (g.state == STATE_SERVE)
            snprintf(extra, sizeof extra, " (level %d, lives %d, score %d)", g.level, g.lives, g.score);
        else if (g.state == STATE_LEVEL_CLEAR)
            snprintf(extra, sizeof extra, " (level %d cleared, score %d)", g.level, g.score);
        else if (g.state == STATE_GAME_OVER)
            snprintf(extra, sizeof extra, " (score %d, best %d)", g.score, g.best);
        say("%u ms: %s -> %s%s", t, state_name(shown_state), state_name(g.state), extra);
        shown_state = g.state;
    }
    if (g.paused != shown_paused) {
        say("%u ms: %s", t, g.paused ? "paused" : "resumed");
        shown_paused = g.paused;
    }
}

void shoot(const std::string &path, uint32_t t) {
    if (png_write_shown_page(path.c_str())) {
        say("%u ms: shot %s", t, path.c_str());
    } else {
        complain("shot %s: %s", path.c_str(), strerror(errno));
        run_failed = true;
    }
}

void write_frame(uint32_t t) {
    char name[32];
    snprintf(name, sizeof name, "frame-%07u.png", static_cast<unsigned>(next_frame_ms));
    const std::string path = opt->frames_dir + "/" + name;
    if (png_write_shown_page(path.c_str())) {
        frames_written++;
        if (first_frame.empty()) first_frame = name;
        last_frame = name;
    } else {
        complain("frame %s: %s; no more frames are written", path.c_str(), strerror(errno));
        run_failed = frames_failed = true;
    }
    while (next_frame_ms <= t) next_frame_ms += opt->frames_every_ms;
}

void write_gif_frame(uint32_t t) {
    while (next_gif_ms <= t) next_gif_ms += opt->gif_every_ms;
    const FakeFb &fb = fakefb();
    const uint32_t *page = fakefb_shown_page();
    std::string error = "the stand-in framebuffer shows no page";
    if (page != nullptr &&
        gif_add_frame(&gif, page, 1920, static_cast<int>(fb.var.xres), static_cast<int>(fb.var.yres), &error))
        return;
    complain("gif %s: %s; the GIF is not written", opt->gif_path.c_str(), error.c_str());
    run_failed = gif_failed = true;
    gif_close(&gif, false, &error);
    gif_on = false;
}

// A line the script is still waiting on, for the stop line.
std::string waiting_line() {
    if (runner.next >= script.events.size()) return "";
    const ScriptEvent &e = script.events[runner.next];
    std::string s = "; line " + std::to_string(e.line) + " of " + script.name + " (" + script_verb_word(e) +
                    ") was still waiting";
    if (e.when == SCRIPT_ON_STATE && !runner.state_seen) s += " for " + script_state_name(e.state);
    return s;
}

void stop_run(uint32_t t) {
    stopped = true;
    if (stop_is_deadline)
        complain("%u ms: stopped at the deadline of %s (line %d)%s", t, script.name.c_str(), script.deadline_line,
                 waiting_line().c_str());
    else
        complain("%u ms: stopped at the game-time limit of a headless run (%s; --max-game-time sets it): neither "
                 "--seconds nor the script ended it%s",
                 t, opt->max_game_ms % 1000 == 0 ? (std::to_string(opt->max_game_ms / 1000) + " s").c_str()
                                                 : (std::to_string(opt->max_game_ms) + " ms").c_str(),
                 waiting_line().c_str());
    quit_requested.store(1); // what the game's SIGTERM handler does
}

void record_write(const std::string &lines) {
    if (record == nullptr || lines.empty()) return;
    fputs(lines.c_str(), record);
    for (char c : lines) record_lines += c == '\n' ? 1 : 0;
}

void record_input(uint32_t t) {
    if (record == nullptr) return;
    SimKeysHeld keys{};
    keys.count = sim_keys_held(keys.codes);
    record_write(sim_record_key_lines(t, recorded_keys, keys));
    recorded_keys = keys;
    BridgeInput now;
    {
        std::lock_guard<std::mutex> g(controller_lock);
        now = controller;
    }
    record_write(sim_record_controller_lines(t, recorded_controller, now));
    recorded_controller = now;
}

// The game's run time limit, read as the game reads it (atoi, the last
// --seconds counts), and whether it ends by itself (--probe).
bool game_ends_itself(const std::vector<std::string> &args) {
    int seconds = 0;
    bool probe = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--probe") probe = true;
        if (args[i] == "--seconds" && i + 1 < args.size()) seconds = atoi(args[++i].c_str());
    }
    return probe || seconds > 0;
}

// Says in English what the game's Polish refusal lines mean.
void explain_refusal() {
    switch (opt->mode) {
    case SIM_MODE_HDMI:
        complain("the game refused to start: the goggles report their HDMI mode (--mode hdmi), and it starts only "
                 "in their normal mode (--mode normal)");
        break;
    case SIM_MODE_AV:
        complain("the game refused to start: the goggles report their AV mode (--mode av), and it starts only in "
                 "their normal mode (--mode normal)");
        break;
    case SIM_MODE_NONE:
        complain("the game refused to start: the goggles have no remote I2C device to report their video mode "
                 "(--mode none), and it starts only in their normal mode (--mode normal)");
        break;
    case SIM_MODE_NORMAL:
        break;
    }
}

void apply_script_controller(BridgeInput *in, const void *arg) {
    script_apply_controller(*static_cast<const ScriptEvent *>(arg), in);
}

void apply(const ScriptEvent &e, uint32_t t) {
    switch (e.verb) {
    case SCRIPT_KEY_DOWN:
        sim_keys_down(e.a);
        break;
    case SCRIPT_KEY_UP:
        sim_keys_up(e.a);
        break;
    case SCRIPT_SHOT:
        shoot(e.text, t);
        break;
    case SCRIPT_QUIT:
        say("%u ms: quit (%s:%d)", t, script.name.c_str(), e.line);
        script_quit = true;
        quit_requested.store(1); // what the game's SIGTERM handler does
        break;
    default:
        sim_controller_update(apply_script_controller, &e);
        break;
    }
}

// The page on screen, copied for the window when a flip has shown a new one.
void copy_for_window() {
    FakeFb &fb = fakefb();
    bool flipped = false;
    for (const FakeFbIoctl &c : fb.log)
        if (c.request == FBIOPAN_DISPLAY && c.result == 0) flipped = true;
    fb.log.clear();
    if (!flipped) return;
    const uint32_t *page = fakefb_shown_page();
    if (page == nullptr) return;
    const int w = static_cast<int>(fb.var.xres), h = static_cast<int>(fb.var.yres);
    if (w <= 0 || h <= 0 || w > 1920 || h > 1080) return;
    std::lock_guard<std::mutex> g(frame_lock);
    frame.width = w;
    frame.height = h;
    frame.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        memcpy(&frame.pixels[static_cast<size_t>(y) * static_cast<size_t>(w)], page + static_cast<size_t>(y) * 1920u,
               static_cast<size_t>(w) * sizeof(uint32_t));
    frame.serial++;
}

// On the manual clock the game's time runs far ahead of real time, and data
// 250 ms of game time old counts as no signal. A datagram on loopback is
// normally queued at the receiver before sendto returns; should the system
// put the delivery off, the game's turn waits for it here (a moment of real
// time, no game time) rather than finding it stale.
void wait_for_delivery() {
    if (app_link.fd < 0) return;
    pollfd p{app_link.fd, POLLIN, 0};
    if (poll(&p, 1, 0) == 0) poll(&p, 1, 50);
}

} // namespace

void sim_controller_update(void (*change)(BridgeInput *in, const void *arg), const void *arg) {
    std::lock_guard<std::mutex> g(controller_lock);
    change(&controller, arg);
    if (bridge_on) bridge_publish(&bridge, &controller);
}

bool sim_bridge_running() { return bridge_on; }

void sim_frames_for_window(bool on) { window_frames = on; }

bool sim_take_frame(uint64_t serial, SimFrame *out) {
    std::lock_guard<std::mutex> g(frame_lock);
    if (frame.serial == serial || frame.pixels.empty()) return false;
    out->width = frame.width;
    out->height = frame.height;
    out->pixels = frame.pixels;
    out->serial = frame.serial;
    return true;
}

int sim_prepare(const SimOptions &o) {
    opt = &o;
    standin_reset();
    fakefb_set_panel(o.panel);
    switch (o.mode) {
    case SIM_MODE_NORMAL:
        fakei2c_set_readings({{0x01, 0x00, 0x00}});
        break;
    case SIM_MODE_HDMI:
        fakei2c_set_readings({{0x02, 0x00, 0x00}});
        break;
    case SIM_MODE_AV:
        fakei2c_set_readings({{0x02, 0x02, 0x01}});
        break;
    case SIM_MODE_NONE:
        fakei2c().present = false;
        break;
    }

    // The goggles keep the best score in /record/norax-x/data/; the stand-in
    // maps /record/ onto the data folder.
    const std::string record_dir = o.data_dir + "/norax-x/data";
    if (!make_dirs(record_dir)) {
        complain("cannot make the data folder %s: %s", record_dir.c_str(), strerror(errno));
        return 1;
    }
    standin_set_record_dir(o.data_dir.c_str());

    script = Script{};
    if (!o.input.empty()) {
        std::string error;
        if (!script_load(o.input, SCRIPT_FOR_SIMULATOR, &script, &error)) {
            complain("%s", error.c_str());
            return 2;
        }
        if (o.autoplay && script.has_keys) {
            complain("--autoplay presses the goggle keys itself; %s has key lines", o.input.c_str());
            return 2;
        }
        if (o.no_bridge)
            for (const ScriptEvent &e : script.events)
                if (e.verb != SCRIPT_KEY_DOWN && e.verb != SCRIPT_KEY_UP && e.verb != SCRIPT_SHOT &&
                    e.verb != SCRIPT_QUIT) {
                    complain("%s:%d: '%s' needs the controller bridge, and --no-bridge runs none", o.input.c_str(),
                             e.line, script_verb_word(e));
                    return 2;
                }
        for (const std::string &note : script.notes) complain("%s", note.c_str());
    }
    script_runner_start(&runner, &script);

    if (o.frames_every_ms > 0) {
        // The frames' own folder is made when missing; the one it is in must be there.
        if ((mkdir(o.frames_dir.c_str(), 0755) != 0 && errno != EEXIST) || !is_folder(o.frames_dir)) {
            complain("frames %s: %s", o.frames_dir.c_str(), strerror(errno));
            return 1;
        }
    }
    // Everything else to be written goes into folders that are there already.
    std::vector<std::string> shots;
    for (const SimShot &sh : o.shots) shots.push_back(sh.path);
    for (const ScriptEvent &e : script.events)
        if (e.verb == SCRIPT_SHOT) shots.push_back(e.text);
    for (const std::string &path : shots)
        if (!folder_exists_for(path)) {
            complain("shot %s: %s", path.c_str(), strerror(errno));
            return 1;
        }
    gif_on = false;
    gif_failed = false;
    if (o.gif_every_ms > 0) {
        std::string error;
        if (!gif_open(&gif, o.gif_path, o.gif_every_ms, &error)) {
            complain("gif %s: %s", o.gif_path.c_str(), error.c_str());
            return 1;
        }
        gif_on = true;
    }
    record = nullptr;
    if (!o.record.empty()) {
        record = fopen(o.record.c_str(), "w");
        if (record == nullptr) {
            complain("record %s: %s", o.record.c_str(), strerror(errno));
            if (gif_on) {
                std::string ignored;
                gif_close(&gif, false, &ignored);
                gif_on = false;
            }
            return 1;
        }
        fputs(sim_record_header(o.record, o.panel, o.rc).c_str(), record);
    }

    sim_keys_clear();
    autoplay_reset(&autoplay);
    autoplay_key = KEY_NONE;
    bridge_input_reset(&controller, o.rc ? BRIDGE_TYPE_RC : BRIDGE_TYPE_GAMEPAD);
    bridge_on = false;
    if (!o.no_bridge) {
        bridge.log = !o.quiet;
        const int err = bridge_open(&bridge, BRIDGE_DEFAULT_PORT, bridge_clock);
        bridge.log_prefix = "sim: bridge: ";
        if (err == 0) {
            bridge_on = true;
            bridge_publish(&bridge, &controller);
        } else if (script.has_controller) {
            complain("cannot run the controller bridge on 127.0.0.1:%u: %s%s; the controller lines of %s "
                     "cannot be relayed",
                    static_cast<unsigned>(BRIDGE_DEFAULT_PORT), strerror(err),
                    err == EADDRINUSE ? " (is another bridge running?)" : "", o.input.c_str());
            if (record != nullptr) fclose(record);
            record = nullptr;
            if (gif_on) {
                std::string ignored;
                gif_close(&gif, false, &ignored);
                gif_on = false;
            }
            return 1;
        } else {
            complain("cannot run the controller bridge on 127.0.0.1:%u: %s%s; running without the "
                     "gamepad (the game's link talks to whatever holds that port)",
                    static_cast<unsigned>(BRIDGE_DEFAULT_PORT), strerror(err),
                    err == EADDRINUSE ? " (is another bridge running?)" : "");
        }
    }

    // What stops a run that nothing else ends.
    stop_at_ms = script.deadline_ms;
    stop_is_deadline = stop_at_ms != 0;
    if (o.headless && !game_ends_itself(o.game_args)) {
        if (o.max_game_ms == 0 && !script.has_quit && stop_at_ms == 0)
            say("headless with neither --seconds nor a quit line, and --max-game-time 0: this run ends only with "
                "Ctrl-C");
        if (o.max_game_ms != 0 && (stop_at_ms == 0 || o.max_game_ms < stop_at_ms)) {
            stop_at_ms = o.max_game_ms;
            stop_is_deadline = false;
        }
    }
    return 0;
}

int sim_run_game(const SimOptions &o) {
    std::vector<const char *> argv{"nrxbrikfall"};
    for (const std::string &a : o.game_args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    start_ns = standin_clock_now_ns();
    last_ms = 0;
    next_shot = 0;
    next_frame_ms = o.frames_every_ms;
    frames_written = 0;
    last_trim_ms = 0;
    script_quit = false;
    run_failed = frames_failed = false;
    stopped = false;
    next_gif_ms = 0;
    recorded_keys = SimKeysHeld{};
    recorded_controller = controller;
    record_lines = 0;
    shown_state = game.state;
    shown_paused = game.paused;
    standin_clock_set_hook(sim_hook);
    const int status = app_main(static_cast<int>(argv.size() - 1), argv.data());
    standin_clock_set_hook(nullptr);
    return status;
}

void sim_hook(int64_t now_ns) {
    const uint32_t t = static_cast<uint32_t>((now_ns - start_ns) / 1000000);
    last_ms = t;
    report_state(t);
    if (stop_at_ms != 0 && t >= stop_at_ms && !stopped) stop_run(t);

    due.clear();
    script_runner_take(&runner, t, game.state, &due);
    for (const ScriptEvent &e : due) apply(e, t);

    if (opt->autoplay) {
        const int k = autoplay_step(&autoplay, game, t);
        if (k != autoplay_key) {
            sim_keys_up(autoplay_key);
            sim_keys_down(k);
            autoplay_key = k;
        }
    }

    record_input(t);
    sim_keys_apply();

    while (next_shot < opt->shots.size() && opt->shots[next_shot].at_ms <= t) shoot(opt->shots[next_shot++].path, t);
    if (opt->frames_every_ms > 0 && !frames_failed && t >= next_frame_ms) write_frame(t);
    // The first GIF frame is the first page the game shows.
    if (gif_on && t >= next_gif_ms && fakefb_shown_page() != nullptr) write_gif_frame(t);

    if (window_frames) copy_for_window();
    if (t - last_trim_ms >= SIM_TRIM_EVERY_MS) {
        last_trim_ms = t;
        fakefb().log.clear();
        fakepwm_clear_writes();
    }
    if (bridge_on) {
        const uint64_t sent = bridge.frames_sent;
        bridge_service(&bridge);
        if (bridge.frames_sent != sent && standin_clock_is_manual()) wait_for_delivery();
    }
}

int sim_finish(int status) {
    for (size_t i = next_shot; opt != nullptr && i < opt->shots.size(); ++i) {
        complain("shot %s at %u ms not taken: the game ended at %u ms", opt->shots[i].path.c_str(),
                 opt->shots[i].at_ms, last_ms);
        run_failed = true;
    }
    if (!script_quit && !stopped && runner.next < script.events.size())
        say("the game ended before line %d of %s", script.events[runner.next].line, script.name.c_str());
    if (frames_written > 0)
        say("%u frames in %s/ (%s .. %s)", frames_written, opt->frames_dir.c_str(), first_frame.c_str(),
            last_frame.c_str());
    if (gif_on) {
        std::string error;
        const unsigned frames = gif.frames;
        if (frames == 0) {
            gif_close(&gif, false, &error);
            complain("gif %s: no frame taken: the game showed no page", opt->gif_path.c_str());
            run_failed = true;
        } else if (gif_close(&gif, true, &error)) {
            struct stat st {};
            say("%u GIF frames, one every %u ms, in %s (%lld kB)", frames, opt->gif_every_ms, opt->gif_path.c_str(),
                stat(opt->gif_path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size + 512) / 1024 : 0ll);
        } else {
            complain("gif %s: %s", opt->gif_path.c_str(), error.c_str());
            run_failed = true;
        }
        gif_on = false;
    }
    if (record != nullptr) {
        // The replay ends where this run did.
        record_write(std::to_string(last_ms) + " quit\n");
        const bool ok = ferror(record) == 0;
        const int err = errno;
        if (fclose(record) != 0 || !ok) {
            complain("record %s: %s", opt->record.c_str(), strerror(ok ? errno : err));
            run_failed = true;
        } else {
            say("%u lines recorded in %s", record_lines, opt->record.c_str());
        }
        record = nullptr;
    }
    if (bridge_on) {
        bridge_close(&bridge);
        bridge_on = false;
    }
    sim_keys_clear();
    if (status == 2 && opt != nullptr && opt->mode != SIM_MODE_NORMAL && fakei2c().open_tries > 0 &&
        fakefb().open_count == 0)
        explain_refusal();
    if (status != 0) {
        say("nrxbrikfall ended with status %d", status);
        return status;
    }
    if (stopped) return SIM_STATUS_TIME_LIMIT;
    return run_failed ? 1 : 0;
}
