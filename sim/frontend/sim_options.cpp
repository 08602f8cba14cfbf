// The simulator's command line (see sim.h).
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim/frontend/sim.h"

#ifndef BRIKFALL_VERSION
#error "the build defines BRIKFALL_VERSION"
#endif

// Carries its own newline because main prints it with fputs, which adds none.
const char *const SIM_VERSION = "brikfall-sim " BRIKFALL_VERSION "\n";

// The defaults, ranges and option names here are written by hand and not derived from the parser
// below, so a change to either has to be made in both.
const char *const SIM_USAGE =
    "Usage: brikfall-sim [options] [-- game arguments]\n"
    "\n"
    "Runs nrxbrikfall's own start-up, main loop and shutdown on a PC, with stand-in goggles:\n"
    "a window with sound (or PNG frames), the keyboard as the goggle keys, a gamepad through the\n"
    "development controller bridge.\n"
    "\n"
    "  --panel 720|1080      the goggles' panel, 1280x720 or 1920x1080 (default 720)\n"
    "  --mode MODE           what the video chip reports: normal, hdmi, av, or none for no chip\n"
    "                        (default normal; the game refuses to start in any other)\n"
    "  --data DIR            where the best score is kept, as DIR/norax-x/data/brikfall.hi\n"
    "                        (default $XDG_DATA_HOME/brikfall or ~/.local/share/brikfall)\n"
    "  --rc                  the gamepad plays as an RC transmitter: left stick steers,\n"
    "                        right stick pushed down fires\n"
    "  --no-bridge           run no controller bridge (the game then reports NO_BRIDGE)\n"
    "  --input FILE          play a script of timed key presses and controller events\n"
    "  --record FILE         write the keys and controller events played as such a script\n"
    "  --autoplay            play by itself: paddle under the ball, launch, fire\n"
    "  --shot MS:FILE.png    write the shown page at MS ms of game time (repeatable)\n"
    "  --frames MS:DIR       write the shown page every MS ms as DIR/frame-NNNNNNN.png\n"
    "  --gif MS:FILE.gif     write an animated GIF of the run, a frame every MS ms (headless)\n"
    "  --headless            no window and no sound; runs on a simulated clock, as fast as it can\n"
    "  --max-game-time T     headless without --seconds: stop after T of game time, in ms or as\n"
    "                        Ns (default 600s; 0: no limit); such a stop exits with status 3\n"
    "  --check-display       say whether a window can be shown, exit 0 if so and 1 if not\n"
    "  --quiet               no \"sim:\" lines but errors\n"
    "  --version             the version\n"
    "  --help                this text\n"
    "\n"
    "Game arguments: --seconds N (stop after N seconds), --probe (print the framebuffer, exit).\n"
    "\n"
    "Keys: Left/Right paddle; Space or Enter MIDDLE (start, launch, fire); F key 4 (fire);\n"
    "Backspace or Escape BACK (pause); P PLAY (hold 3 s to leave); 1 and 5 the spare keys.\n"
    "Gamepad: left stick or d-pad steers; A or R1 fires; START launches; SELECT pauses.\n"
    "\n"
    "Exit status: the game's (0, 1, 2); 1 also when a shot, frame, GIF or recording could not be\n"
    "written; 3 when the game-time limit or a script's deadline stopped the run.\n"
    "Scripts, recordings and the rest: docs/simulator.md.\n";

namespace {

// Reads `text` as a whole decimal number within lo..hi, both included. `*out` is written only on
// success. The first character must be a digit, because strtol alone would also take leading
// blanks and a sign: "+5", "-5" and " 5" are refused.
bool number(const std::string &text, long lo, long hi, long *out) {
    if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return false;
    // strtol sets errno on overflow but never clears it, so an old error left there would make a
    // good number fail.
    errno = 0;
    char *end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    // `*end` is not the terminator when something follows the digits, as in "12x"; errno catches a
    // number too large for a long.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "MS:REST" with MS a number of milliseconds and REST not empty.
bool timed_path(const std::string &text, uint32_t *ms, std::string *path) {
    // The first colon splits the text, so the path may hold more of them: "500:a:b.png" is 500 ms
    // and "a:b.png". "500:" has nothing after its colon and is refused.
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon + 1 >= text.size()) return false;
    long v = 0;
    // The upper bound, 100000000 ms or nearly 28 hours, fits in 32 bits, so the cast below loses
    // nothing. An empty part before the colon is refused by number.
    if (!number(text.substr(0, colon), 0, 100000000, &v)) return false;
    *ms = static_cast<uint32_t>(v);
    *path = text.substr(colon + 1);
    return true;
}

// "600000" (ms) or "600s"; false for anything else.
bool game_time(const std::string &text, uint32_t *ms) {
    long v = 0;
    // "600s" is cut to "600" and becomes 600000 ms. A lone "s" leaves an empty text and "600ms"
    // leaves "600m", and number refuses both.
    if (!text.empty() && text.back() == 's') {
        // At most 100000 s, which times 1000 is the same 100000000 ms that the plain form allows,
        // so the product cannot overflow.
        if (!number(text.substr(0, text.size() - 1), 0, 100000, &v)) return false;
        *ms = static_cast<uint32_t>(v * 1000);
        return true;
    }
    if (!number(text, 0, 100000000, &v)) return false;
    *ms = static_cast<uint32_t>(v);
    return true;
}

} // namespace

// Reads the arguments from left to right and stops at the first error, with its text in `*error`.
// An option given twice keeps its last value, except --shot, which adds one more picture each
// time. The environment comes in as parameters, either of which may be null, and is looked at only
// when no --data was given.
int sim_parse_options(int argc, const char *const *argv, const char *env_home, const char *env_xdg,
                      SimOptions *opt, std::string *error) {
    *opt = SimOptions{};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option and moves the loop's own `i` onto it, so that it is
        // not read again as an option. Whatever stands there is taken, even if it begins with
        // dashes: "--data --quiet" names a folder "--quiet".
        auto value = [&](std::string *out) {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--") {
            // All that follows goes to the game as it stands, without the "--" itself. The break
            // leaves only the loop: the checks after it still run.
            for (int k = i + 1; k < argc; ++k) opt->game_args.push_back(argv[k]);
            break;
        } else if (a == "--help" || a == "-h") {
            // Returned at once, before the checks after the loop, so the help can be had even with
            // no home folder set. Arguments after it are not looked at.
            return SIM_PARSE_HELP;
        } else if (a == "--version") {
            return SIM_PARSE_VERSION;
        } else if (a == "--panel") {
            if (!value(&v)) return SIM_PARSE_ERROR;
            if (v != "720" && v != "1080") {
                *error = "--panel: '" + v + "' is not 720 or 1080";
                return SIM_PARSE_ERROR;
            }
            opt->panel = v == "720" ? 720 : 1080;
        } else if (a == "--mode") {
            if (!value(&v)) return SIM_PARSE_ERROR;
            if (v == "normal") {
                opt->mode = SIM_MODE_NORMAL;
            } else if (v == "hdmi") {
                opt->mode = SIM_MODE_HDMI;
            } else if (v == "av") {
                opt->mode = SIM_MODE_AV;
            } else if (v == "none") {
                opt->mode = SIM_MODE_NONE;
            } else {
                *error = "--mode: '" + v + "' is not normal, hdmi, av or none";
                return SIM_PARSE_ERROR;
            }
        } else if (a == "--data") {
            if (!value(&v)) return SIM_PARSE_ERROR;
            // An empty folder name has to be refused here, as the end of this function takes an
            // empty data_dir for "not given" and would quietly use the default.
            if (v.empty()) {
                *error = "--data: the folder name is empty";
                return SIM_PARSE_ERROR;
            }
            opt->data_dir = v;
        } else if (a == "--input") {
            if (!value(&v)) return SIM_PARSE_ERROR;
            if (v.empty()) {
                *error = "--input: the file name is empty";
                return SIM_PARSE_ERROR;
            }
            opt->input = v;
        } else if (a == "--shot") {
            if (!value(&v)) return SIM_PARSE_ERROR;
            SimShot s;
            if (!timed_path(v, &s.at_ms, &s.path)) {
                *error = "--shot: '" + v + "' is not MS:FILE.png";
                return SIM_PARSE_ERROR;
            }
            opt->shots.push_back(s);
        } else if (a == "--frames") {
            if (!value(&v)) return SIM_PARSE_ERROR;
            // timed_path accepts 0, which is a fine moment for a --shot but no interval between
            // frames.
            if (!timed_path(v, &opt->frames_every_ms, &opt->frames_dir) || opt->frames_every_ms == 0) {
                *error = "--frames: '" + v + "' is not MS:DIR with MS above 0";
                return SIM_PARSE_ERROR;
            }
        } else if (a == "--gif") {
            if (!value(&v)) return SIM_PARSE_ERROR;
            // With anything under 20 refused, a gif_every_ms above 0 can stand for "a GIF was
            // asked for" in the check after the loop.
            if (!timed_path(v, &opt->gif_every_ms, &opt->gif_path) || opt->gif_every_ms < 20) {
                *error = "--gif: '" + v + "' is not MS:FILE.gif with MS 20 or more";
                return SIM_PARSE_ERROR;
            }
        } else if (a == "--record") {
            if (!value(&v)) return SIM_PARSE_ERROR;
            // sim_record_prepare takes an empty name for "no recording", so without this check the
            // run would go on and write nothing.
            if (v.empty()) {
                *error = "--record: the file name is empty";
                return SIM_PARSE_ERROR;
            }
            opt->record = v;
        } else if (a == "--max-game-time") {
            if (!value(&v)) return SIM_PARSE_ERROR;
            // 0 passes, as "0" or "0s": the usage text gives it the meaning of no limit.
            if (!game_time(v, &opt->max_game_ms)) {
                *error = "--max-game-time: '" + v + "' is not MS or Ns (e.g. 600000 or 600s)";
                return SIM_PARSE_ERROR;
            }
        } else if (a == "--check-display") {
            opt->check_display = true;
        } else if (a == "--rc") {
            opt->rc = true;
        } else if (a == "--no-bridge") {
            opt->no_bridge = true;
        } else if (a == "--headless") {
            opt->headless = true;
        } else if (a == "--autoplay") {
            opt->autoplay = true;
        } else if (a == "--quiet") {
            opt->quiet = true;
        } else {
            *error = "unknown argument '" + a + "' (game arguments go after --)";
            // A game argument without the "--" before it ends here too, such as a bare
            // "--seconds", which is why the message mentions it.
            return SIM_PARSE_ERROR;
        }
    }
    // Checked only once all arguments are read, because --headless may come after --gif.
    if (opt->gif_every_ms > 0 && !opt->headless) {
        *error = "--gif needs --headless (in the window, writing its frames would hold up the game)";
        return SIM_PARSE_ERROR;
    }
    // Puts the shots in order of time, however they were given. The stable sort keeps those for
    // the same millisecond in the order of the command line.
    std::stable_sort(opt->shots.begin(), opt->shots.end(),
                     [](const SimShot &x, const SimShot &y) { return x.at_ms < y.at_ms; });
    if (opt->data_dir.empty()) {
        // Only an absolute path counts, as the XDG rules ask: a relative or empty XDG_DATA_HOME is
        // passed over and HOME is tried. With HOME=/home/me the folder is
        // /home/me/.local/share/brikfall.
        if (env_xdg != nullptr && env_xdg[0] == '/') {
            opt->data_dir = std::string(env_xdg) + "/brikfall";
        } else if (env_home != nullptr && env_home[0] != '\0') {
            opt->data_dir = std::string(env_home) + "/.local/share/brikfall";
        } else {
            *error = "neither $XDG_DATA_HOME nor $HOME is set: say where the best score goes with --data DIR";
            return SIM_PARSE_ERROR;
        }
    }
    return SIM_PARSE_RUN;
}
