// brikfall-sim: nrxbrikfall's own start-up, main loop and shutdown on a PC,
// with the stand-in devices of sim/ in place of the goggles' hardware and a
// front-end around them: a window with sound (sim_window.cpp), or a headless
// run on the manual clock that writes PNG frames (sim_run.cpp).
//
// Both front-ends do their work between the game's turns, on the game's own
// thread: the stand-in clock calls sim_hook after every sleep of that thread.
// So scripted input, autoplay, shots and the controller bridge see the game
// record and the framebuffer exactly as the game left them, never half-drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum SimMode {
    SIM_MODE_NORMAL = 0, // B7 = 1
    SIM_MODE_HDMI,       // B7 = 2
    SIM_MODE_AV,         // B7 = 2, AD = 2, AC = 1
    SIM_MODE_NONE,       // no remote I2C device
};

struct SimShot {
    uint32_t at_ms;
    std::string path;
};

// A headless run without --seconds stops after this much game time unless
// its script ends it first: ten minutes, far beyond any scripted scene, and
// a few seconds of real time.
constexpr uint32_t SIM_MAX_GAME_MS = 600000;

// Exit status of a run that the game-time limit or a script's deadline
// stopped (the game itself ends with 0, 1 or 2).
constexpr int SIM_STATUS_TIME_LIMIT = 3;

struct SimOptions {
    int panel = 720;
    SimMode mode = SIM_MODE_NORMAL;
    std::string data_dir;             // "" until sim_parse_options fills the default
    bool rc = false;
    bool no_bridge = false;
    bool headless = false;
    bool autoplay = false;
    bool quiet = false;
    std::string input;                // script file, "" none
    std::vector<SimShot> shots;       // in time order
    uint32_t frames_every_ms = 0;     // 0: no frame series
    std::string frames_dir;
    uint32_t gif_every_ms = 0;        // 0: no animated GIF
    std::string gif_path;
    std::string record;               // file to record the player's input into, "" none
    uint32_t max_game_ms = SIM_MAX_GAME_MS; // headless without --seconds: stop here; 0 never
    bool check_display = false;       // only say whether a window can be shown
    std::vector<std::string> game_args;
};

extern const char *const SIM_USAGE;
extern const char *const SIM_VERSION; // "brikfall-sim 1.5.4\n"

enum SimParse {
    SIM_PARSE_RUN = 0,
    SIM_PARSE_HELP = 1,    // print SIM_USAGE, exit 0
    SIM_PARSE_ERROR = 2,   // the reason is in `error`; exit 2
    SIM_PARSE_VERSION = 3, // print SIM_VERSION, exit 0
};

// Parses the command line into a SimParse value, with the reason of a usage
// error in `error`. `env_home` / `env_xdg` are $HOME and $XDG_DATA_HOME (nullptr when
// unset), for the default data folder.
int sim_parse_options(int argc, const char *const *argv, const char *env_home, const char *env_xdg,
                      SimOptions *opt, std::string *error);

// Sets up the stand-in devices, the best-score folder, the script and the
// controller bridge for a run. Returns 0, or an exit status (1 set-up failure,
// 2 bad script) after printing the reason.
int sim_prepare(const SimOptions &opt);
// Runs the game (app_main with the game's arguments) on the calling thread,
// which must be the one the hook is installed for; returns its exit status.
int sim_run_game(const SimOptions &opt);
// After the game: reports shots not taken, finishes the GIF and the
// recording, closes the bridge. Returns the run's exit status: the game's
// when it is not 0, else SIM_STATUS_TIME_LIMIT when the game-time limit or
// the script's deadline stopped the run, else 1 when something asked for
// (a shot, a frame, the GIF, the recording) could not be written, else 0.
int sim_finish(int status);

// Called by the stand-in clock on the game's thread after each sleep.
void sim_hook(int64_t now_ns);

// The window front-end (SDL); returns the game's exit status, or 1 when no
// display works (with a line that says why).
int sim_window_main(const SimOptions &opt);
// Whether SDL can show a window: 0 (a line names the display unless
// `quiet`), else 1 with a line that says why (and, `for_window`, that
// --headless runs without one).
int sim_window_check_display(bool quiet, bool for_window);

// What the window shows: the game thread copies each newly shown page here;
// the window thread takes it. Guarded by its own lock inside sim_window_frames.cpp.
struct SimFrame {
    int width = 0, height = 0;    // panel size
    std::vector<uint32_t> pixels; // width x height, 0xAARRGGBB
    uint64_t serial = 0;          // counts copied frames
};
// Turns the copying on (window only).
void sim_frames_for_window(bool on);
// Copies the latest frame into `out` when it is newer than `serial`; false
// when there is nothing new.
bool sim_take_frame(uint64_t serial, SimFrame *out);

// The controller the bridge relays: the window's gamepad and the script's
// controller lines both change it, from their own threads.
struct BridgeInput;
void sim_controller_update(void (*change)(BridgeInput *in, const void *arg), const void *arg);
bool sim_bridge_running();
