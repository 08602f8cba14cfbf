// One run of the game in the simulator: the stand-in devices set up from the
// options, the game's own app_main, and the work done between its turns
// (sim_hook): scripted input, autoplay, shots and frames, the controller
// bridge, and lines that tell what the game is doing.
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "sim/fake_fb.h"
#include "sim/fake_i2c.h"
#include "sim/fake_pwm.h"
#include "sim/frontend/png_writer.h"
#include "sim/frontend/sim.h"
#include "sim/frontend/sim_autoplay.h"
#include "sim/frontend/sim_keys.h"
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
int shown_paused = 0;

Bridge bridge;
bool bridge_on = false;
std::mutex controller_lock;
BridgeInput controller;

bool window_frames = false;
std::mutex frame_lock;
SimFrame frame;

uint32_t bridge_clock() { return static_cast<uint32_t>(monotonic_ms()); }

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...) {
    if (opt != nullptr && opt->quiet) return;
    va_list ap;
    va_start(ap, fmt);
    fputs("sim: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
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
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool parent_dirs(const std::string &file) {
    const size_t slash = file.rfind('/');
    return slash == std::string::npos || slash == 0 || make_dirs(file.substr(0, slash));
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
    if (!parent_dirs(path)) {
        fprintf(stderr, "sim: cannot make the folder of %s: %s\n", path.c_str(), strerror(errno));
        return;
    }
    if (png_write_shown_page(path.c_str())) say("%u ms: shot %s", t, path.c_str());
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
    const std::string record = o.data_dir + "/norax-x/data";
    if (!make_dirs(record)) {
        fprintf(stderr, "sim: cannot make the data folder %s: %s\n", record.c_str(), strerror(errno));
        return 1;
    }
    standin_set_record_dir(o.data_dir.c_str());

    if (!o.input.empty()) {
        std::string error;
        if (!script_load(o.input, SCRIPT_FOR_SIMULATOR, &script, &error)) {
            fprintf(stderr, "sim: %s\n", error.c_str());
            return 2;
        }
        if (o.autoplay && script.has_keys) {
            fprintf(stderr, "sim: --autoplay presses the goggle keys itself; %s has key lines\n", o.input.c_str());
            return 2;
        }
    }
    script_runner_start(&runner, &script);
    if (o.frames_every_ms > 0 && !make_dirs(o.frames_dir)) {
        fprintf(stderr, "sim: cannot make the frames folder %s: %s\n", o.frames_dir.c_str(), strerror(errno));
        return 1;
    }

    sim_keys_clear();
    autoplay_reset(&autoplay);
    autoplay_key = KEY_NONE;
    bridge_input_reset(&controller, o.rc ? BRIDGE_TYPE_RC : BRIDGE_TYPE_GAMEPAD);
    bridge_on = false;
    if (!o.no_bridge) {
        bridge.log = !o.quiet;
        const int err = bridge_open(&bridge, BRIDGE_DEFAULT_PORT, bridge_clock);
        if (err == 0) {
            bridge_on = true;
            bridge_publish(&bridge, &controller);
        } else if (script.has_controller) {
            fprintf(stderr, "sim: cannot run the controller bridge on 127.0.0.1:%u: %s%s; the controller lines of %s "
                            "cannot be relayed\n",
                    static_cast<unsigned>(BRIDGE_DEFAULT_PORT), strerror(err),
                    err == EADDRINUSE ? " (is another bridge running?)" : "", o.input.c_str());
            return 1;
        } else {
            fprintf(stderr, "sim: cannot run the controller bridge on 127.0.0.1:%u: %s%s; running without the "
                            "gamepad (the game's link talks to whatever holds that port)\n",
                    static_cast<unsigned>(BRIDGE_DEFAULT_PORT), strerror(err),
                    err == EADDRINUSE ? " (is another bridge running?)" : "");
        }
    }

    bool limited = script.has_quit;
    for (const std::string &a : o.game_args) limited = limited || a == "--seconds" || a == "--probe";
    if (o.headless && !limited)
        say("headless with neither --seconds nor a quit line: this run ends only with Ctrl-C");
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

    sim_keys_apply();

    while (next_shot < opt->shots.size() && opt->shots[next_shot].at_ms <= t) shoot(opt->shots[next_shot++].path, t);
    if (opt->frames_every_ms > 0 && t >= next_frame_ms) {
        char name[32];
        snprintf(name, sizeof name, "frame-%07u.png", static_cast<unsigned>(next_frame_ms));
        const std::string path = opt->frames_dir + "/" + name;
        if (png_write_shown_page(path.c_str())) {
            frames_written++;
            if (first_frame.empty()) first_frame = name;
            last_frame = name;
        }
        while (next_frame_ms <= t) next_frame_ms += opt->frames_every_ms;
    }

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

void sim_finish(int status) {
    for (size_t i = next_shot; opt != nullptr && i < opt->shots.size(); ++i)
        fprintf(stderr, "sim: shot %s at %u ms not taken: the game ended at %u ms\n", opt->shots[i].path.c_str(),
                opt->shots[i].at_ms, last_ms);
    if (!script_quit && runner.next < script.events.size())
        say("the game ended before line %d of %s", script.events[runner.next].line, script.name.c_str());
    if (frames_written > 0)
        say("%u frames in %s/ (%s .. %s)", frames_written, opt->frames_dir.c_str(), first_frame.c_str(),
            last_frame.c_str());
    if (bridge_on) {
        bridge_close(&bridge);
        bridge_on = false;
    }
    sim_keys_clear();
    if (status != 0) say("nrxbrikfall ended with status %d", status);
}
