// brikfall-bridge's command line (see bridge_options.h).
#include "tools/bridge/bridge_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tools/bridge/bridge_evdev.h"
#include "tools/bridge/terminal_text.h"

// Turns the command line into a BridgeOptions in one pass from left to right, then checks the
// rules that span several options. Fields whose option is absent keep the defaults of
// BridgeOptions, and a repeated option overwrites its earlier value. The first mistake ends
// parsing with a message on standard error and status 2, by which time earlier options are already
// stored in the caller's struct.
const char *const BRIDGE_USAGE =
    "Usage: brikfall-bridge [--port N] [--device PATH | --script FILE] [--rc] [--interval MS] [--quiet]\n"
    "\n"
    "Relays a controller to the game over UDP on 127.0.0.1, as the goggles' own bridge does.\n"
    "\n"
    "  --port N         port to listen on (default 26356, the game's)\n"
    "  --device PATH    the evdev gamepad to read, e.g. /dev/input/event5\n"
    "                   (default: the first gamepad or joystick found; plugged in later is fine)\n"
    "  --script FILE    play timed controller events from FILE instead of a gamepad\n"
    "                   (lines like '500 pad A tap', '1000 stick 0 -6000', '2000 rc-stick 3 -9000')\n"
    "  --rc             present the gamepad as an RC transmitter (left stick, right stick down fires)\n"
    "  --interval MS    send a frame every MS ms, 1..100 (default 20)\n"
    "  --quiet          no log lines\n"
    "  --version        the version\n"
    "  --help           this text\n";

namespace {

// Returns the exit status so that a caller can report and leave in one statement. The message may
// quote raw arguments, so the whole of it goes through terminal_text before printing.
int usage_error(const std::string &what) {
    fprintf(stderr, "brikfall-bridge: %s\nbrikfall-bridge: try 'brikfall-bridge --help'\n", terminal_text(what).c_str());
    return 2;
}

// Accepts text only if strtol consumes all of it: "20ms" stops at the m and is refused, as is an
// empty string. errno is cleared first because strtol sets it on overflow but never resets it.
// *out is written on success only.
bool number(const char *text, long lo, long hi, long *out) {
    errno = 0;
    char *end = nullptr;
    const long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

} // namespace

int bridge_parse_options(int argc, char **argv, BridgeOptions *o, bool *help, bool *version) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i onto the value, so the loop's own ++i then steps past it. The next argument is
        // taken whatever it looks like: "--port --rc" complains about '--rc' as a number.
        auto value = [&](const char **out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        const char *v = nullptr;
        long n = 0;
        if (a == "--help" || a == "-h") {
            *help = true;
            // Leaves at once, so later arguments and the checks after the loop are skipped; a
            // mistake before --help is still reported.
            return 0;
        } else if (a == "--version") {
            *version = true;
            return 0;
        } else if (a == "--port") {
            if (!value(&v)) return usage_error("--port needs a number");
            if (!number(v, 1, 65535, &n)) return usage_error(std::string("--port: '") + v + "' is not 1..65535");
            o->port = static_cast<uint16_t>(n);
        } else if (a == "--device") {
            if (!value(&v)) return usage_error("--device needs a path");
            // An empty path would look like no --device at all to the checks below.
            if (v[0] == '\0') return usage_error("--device: the path is empty");
            o->device = v;
        } else if (a == "--script") {
            if (!value(&v)) return usage_error("--script needs a file");
            if (v[0] == '\0') return usage_error("--script: the file name is empty");
            o->script = v;
        } else if (a == "--interval") {
            if (!value(&v)) return usage_error("--interval needs a number");
            if (!number(v, 1, 100, &n)) return usage_error(std::string("--interval: '") + v + "' is not 1..100 ms");
            o->interval_ms = static_cast<int>(n);
        } else if (a == "--rc") {
            o->rc = true;
        } else if (a == "--quiet") {
            o->quiet = true;
        } else {
            return usage_error("unknown argument '" + a + "'");
        }
    }
    if (!o->device.empty() && !o->script.empty()) return usage_error("--device and --script exclude each other");
    // Also refuses a lone --device, since such a build can open none.
    if (!bridge_evdev_available && o->script.empty())
        return usage_error("this build has no gamepad support (built without libevdev): give --script FILE");
    if (o->rc && !o->script.empty())
        return usage_error("--rc is for a gamepad; a script says rc-stick or 'controller rc' itself");
    return 0;
}
