// brikfall-bridge: a development controller bridge. It answers every "NXSB"
// subscriber on 127.0.0.1 with input datagrams, from a Linux gamepad (evdev)
// or from a script of timed controller events, so that nrxbrikfall (or the
// simulator's game) can be played with a controller on a PC.
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/bridge/bridge_evdev.h"
#include "tools/bridge/bridge_proto.h"
#include "tools/bridge/bridge_script.h"
#include "tools/bridge/bridge_sender.h"

namespace {

constexpr const char *USAGE =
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

constexpr int RESCAN_MS = 2000;

std::atomic<int> stop_requested{0};
void on_stop(int) { stop_requested.store(1); }

struct Options {
    uint16_t port = BRIDGE_DEFAULT_PORT;
    std::string device;
    std::string script;
    bool rc = false;
    int interval_ms = static_cast<int>(BRIDGE_SEND_INTERVAL_MS);
    bool quiet = false;
};

int usage_error(const std::string &what) {
    fprintf(stderr, "brikfall-bridge: %s\nbrikfall-bridge: try 'brikfall-bridge --help'\n", what.c_str());
    return 2;
}

bool number(const char *text, long lo, long hi, long *out) {
    errno = 0;
    char *end = nullptr;
    const long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// 0: go on; otherwise the exit status.
int parse_options(int argc, char **argv, Options *o, bool *help, bool *version) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char **out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        const char *v = nullptr;
        long n = 0;
        if (a == "--help" || a == "-h") {
            *help = true;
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
            o->device = v;
        } else if (a == "--script") {
            if (!value(&v)) return usage_error("--script needs a file");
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
    if (!bridge_evdev_available && o->script.empty())
        return usage_error("this build has no gamepad support (built without libevdev): give --script FILE");
    if (o->rc && !o->script.empty())
        return usage_error("--rc is for a gamepad; a script says rc-stick or 'controller rc' itself");
    return 0;
}

void install_stop_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: poll returns at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

} // namespace

int main(int argc, char **argv) {
    Options opt;
    bool help = false, version = false;
    if (const int status = parse_options(argc, argv, &opt, &help, &version); status != 0) return status;
    if (help) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (version) {
        fputs("brikfall-bridge " BRIKFALL_VERSION "\n", stdout);
        return 0;
    }

    Script script;
    if (!opt.script.empty()) {
        std::string error;
        if (!script_load(opt.script, SCRIPT_FOR_BRIDGE, &script, &error)) {
            fprintf(stderr, "brikfall-bridge: %s\n", error.c_str());
            return 2;
        }
        for (const std::string &note : script.notes) fprintf(stderr, "brikfall-bridge: %s\n", note.c_str());
    }

    static Bridge bridge;
    bridge.log = !opt.quiet;
    if (const int err = bridge_open(&bridge, opt.port, nullptr); err != 0) {
        if (err == EADDRINUSE)
            fprintf(stderr, "brikfall-bridge: 127.0.0.1:%u is in use (is another bridge running?)\n",
                    static_cast<unsigned>(opt.port));
        else
            fprintf(stderr, "brikfall-bridge: cannot open 127.0.0.1:%u: %s\n", static_cast<unsigned>(opt.port),
                    strerror(err));
        return 1;
    }
    bridge.interval_ms = static_cast<uint32_t>(opt.interval_ms);
    install_stop_handlers();

    BridgeInput input;
    bridge_input_reset(&input, opt.rc ? BRIDGE_TYPE_RC : BRIDGE_TYPE_GAMEPAD);
    BridgeEvdev pad;
    bridge_evdev_init(&pad);
    const bool use_script = !opt.script.empty();
    if (!opt.quiet)
        fprintf(stderr, "bridge: on 127.0.0.1:%u, stream %08x, every %d ms, source %s\n",
                static_cast<unsigned>(opt.port), static_cast<unsigned>(bridge.stream_id), opt.interval_ms,
                use_script ? ("script " + opt.script).c_str() : (opt.device.empty() ? "first gamepad found" : opt.device.c_str()));

    const uint32_t start_ms = bridge.clock();
    ScriptRunner runner;
    script_runner_start(&runner, &script);
    std::vector<ScriptEvent> due;
    uint32_t last_scan_ms = start_ms - RESCAN_MS;
    std::string last_error;
    int status = 0;

    while (stop_requested.load() == 0) {
        const uint32_t now = bridge.clock();
        if (use_script) {
            due.clear();
            script_runner_take(&runner, now - start_ms, -1, &due);
            for (const ScriptEvent &ev : due) {
                if (ev.verb == SCRIPT_QUIT) stop_requested.store(1);
                script_apply_controller(ev, &input);
            }
        } else {
            if (pad.fd >= 0 && !bridge_evdev_read(&pad, &input)) {
                if (!opt.quiet) fprintf(stderr, "bridge: gamepad gone; sending no-signal frames\n");
                input.live = false;
                last_scan_ms = now;
            }
            if (pad.fd < 0 && static_cast<int32_t>(now - last_scan_ms) >= RESCAN_MS) {
                last_scan_ms = now;
                const std::string path = opt.device.empty() ? bridge_evdev_find() : opt.device;
                std::string error = path.empty() ? "no gamepad under /dev/input" : "";
                if (!path.empty() && bridge_evdev_open(&pad, path, &input, &error)) {
                    if (!opt.quiet)
                        fprintf(stderr, "bridge: gamepad '%s' on %s as %s\n", pad.name.c_str(), pad.path.c_str(),
                                input.type == BRIDGE_TYPE_RC ? "rc" : "gamepad");
                    last_error.clear();
                } else if (error != last_error) {
                    if (!opt.quiet) fprintf(stderr, "bridge: %s; sending no-signal frames, looking again every 2 s\n",
                                            error.c_str());
                    last_error = error;
                }
            }
        }
        bridge_publish(&bridge, &input);
        bridge_service(&bridge);
        if (stop_requested.load() != 0) break;

        int timeout = bridge_due_in_ms(&bridge);
        if (bridge_subscriber_count(&bridge) == 0) timeout = 100;
        if (use_script) {
            const int until = script_runner_due_in(&runner, bridge.clock() - start_ms);
            if (until >= 0 && until < timeout) timeout = until;
        }
        if (!use_script && pad.fd < 0 && timeout > RESCAN_MS) timeout = RESCAN_MS;
        pollfd fds[2] = {{bridge.fd, POLLIN, 0}, {pad.fd, POLLIN, 0}};
        const int nfds = pad.fd >= 0 ? 2 : 1;
        if (poll(fds, static_cast<nfds_t>(nfds), timeout) < 0 && errno != EINTR) {
            fprintf(stderr, "brikfall-bridge: poll: %s\n", strerror(errno));
            status = 1;
            break;
        }
    }

    bridge_close(&bridge);
    bridge_evdev_close(&pad);
    if (!opt.quiet) fprintf(stderr, "bridge: stopped after %llu datagrams\n",
                            static_cast<unsigned long long>(bridge.frames_sent));
    return status;
}
