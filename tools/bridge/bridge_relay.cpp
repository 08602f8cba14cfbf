// brikfall-bridge's relay (see bridge_relay.h).
#include "tools/bridge/bridge_relay.h"

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/bridge/bridge_evdev.h"
#include "tools/bridge/bridge_proto.h"
#include "tools/bridge/bridge_sender.h"
#include "tools/bridge/terminal_text.h"

namespace {

// Relays one controller source to the bridge's subscribers from a single loop. Each turn brings
// the shared input state up to date from the gamepad or the script, publishes it, lets the bridge
// serve its subscribers, then sleeps in poll. The source is chosen once, by whether a script was
// named. SIGINT, SIGTERM and a script's quit line all raise the same stop flag, which the loop
// tests.
constexpr int RESCAN_MS = 2000;

std::atomic<int> stop_requested{0};
void on_stop(int) { stop_requested.store(1); }

void install_stop_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: poll returns at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

struct Relay {
    const BridgeOptions *opt;
    Bridge *bridge;
    bool use_script;
    BridgeInput input;
    BridgeEvdev pad;
    ScriptRunner runner;
    std::vector<ScriptEvent> due;
    bool script_started; // a script's times count from the first subscription
    uint32_t start_ms;
    uint32_t last_scan_ms;
    std::string last_error;
};

// The script's events due by `now`; its quit line stops the relay.
void play_script(Relay *r, uint32_t now) {
    r->due.clear();
    // Unsigned subtraction keeps the elapsed time right when the 32-bit clock wraps. The -1 says
    // that the game's state is not known here.
    script_runner_take(&r->runner, now - r->start_ms, -1, &r->due);
    for (const ScriptEvent &ev : r->due) {
        // Quit only raises the flag: events after it in this batch are still applied, and the loop
        // publishes and services once more before it leaves.
        if (ev.verb == SCRIPT_QUIT) stop_requested.store(1);
        script_apply_controller(ev, &r->input);
    }
}

// Reads the gamepad; without one, looks for it every RESCAN_MS.
void follow_gamepad(Relay *r, uint32_t now) {
    const BridgeOptions &opt = *r->opt;
    if (r->pad.fd >= 0 && !bridge_evdev_read(&r->pad, &r->input)) {
        if (!opt.quiet) fprintf(stderr, "bridge: gamepad gone; sending no-signal frames\n");
        r->input.live = false;
        // Puts the next look a full RESCAN_MS after the loss. It also keeps the signed difference
        // below small after a pad has been held for weeks.
        r->last_scan_ms = now;
    }
    if (r->pad.fd < 0 && static_cast<int32_t>(now - r->last_scan_ms) >= RESCAN_MS) {
        r->last_scan_ms = now;
        const std::string path = opt.device.empty() ? bridge_evdev_find() : opt.device;
        std::string error = path.empty() ? "no gamepad under /dev/input" : "";
        // An empty path skips the open and keeps the message set above. A failure is printed only
        // when it differs from the last one, and a success clears that memory, so the same failure
        // is reported again after a later loss.
        if (!path.empty() && bridge_evdev_open(&r->pad, path, &r->input, &error)) {
            if (!opt.quiet)
                fprintf(stderr, "bridge: gamepad '%s' on %s as %s\n", terminal_text(r->pad.name).c_str(),
                        terminal_text(r->pad.path).c_str(),
                        r->input.type == BRIDGE_TYPE_RC ? "rc" : "gamepad");
            r->last_error.clear();
        } else if (error != r->last_error) {
            if (!opt.quiet)
                fprintf(stderr, "bridge: %s; sending no-signal frames, looking again every 2 s\n",
                        terminal_text(error).c_str());
            r->last_error = error;
        }
    }
}

// Sleeps until the next frame, script event, rescan, datagram or gamepad
// event is due; false when poll failed.
bool wait_for_work(Relay *r) {
    Bridge &bridge = *r->bridge;
    int timeout = bridge_due_in_ms(&bridge);
    // With nobody to send to, the frame's due time does not matter; a new subscription still wakes
    // poll through the socket.
    if (bridge_subscriber_count(&bridge) == 0) timeout = 100;
    if (r->use_script && r->script_started) {
        const int until = script_runner_due_in(&r->runner, bridge.clock() - r->start_ms);
        // The earliest need wins: a frame due in 20 ms and an event in 7 give 7. A negative value
        // means no event is due by time alone.
        if (until >= 0 && until < timeout) timeout = until;
    }
    if (!r->use_script && r->pad.fd < 0 && timeout > RESCAN_MS) timeout = RESCAN_MS;
    pollfd fds[2] = {{bridge.fd, POLLIN, 0}, {r->pad.fd, POLLIN, 0}};
    const int nfds = r->pad.fd >= 0 ? 2 : 1;
    // An interrupted poll counts as a normal wake-up, so that the loop gets to test the stop flag.
    if (poll(fds, static_cast<nfds_t>(nfds), timeout) < 0 && errno != EINTR) {
        fprintf(stderr, "brikfall-bridge: poll: %s\n", strerror(errno));
        return false;
    }
    return true;
}

} // namespace

int bridge_relay(const BridgeOptions &opt, const Script &script) {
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

    Relay r{};
    r.opt = &opt;
    r.bridge = &bridge;
    bridge_input_reset(&r.input, opt.rc ? BRIDGE_TYPE_RC : BRIDGE_TYPE_GAMEPAD);
    bridge_evdev_init(&r.pad);
    r.use_script = !opt.script.empty();
    if (!opt.quiet)
        fprintf(stderr, "bridge: on 127.0.0.1:%u, stream %08x, every %d ms, source %s\n",
                static_cast<unsigned>(opt.port), static_cast<unsigned>(bridge.stream_id), opt.interval_ms,
                r.use_script ? ("script " + opt.script).c_str()
                             : (opt.device.empty() ? "first gamepad found" : opt.device.c_str()));

    r.start_ms = bridge.clock();
    script_runner_start(&r.runner, &script);
    // Backdated so that the first turn looks for a gamepad at once: a start at 1000 stores 1000 -
    // 2000, which wraps, and 1000 minus that is again 2000.
    r.last_scan_ms = r.start_ms - RESCAN_MS;
    int status = 0;

    while (stop_requested.load() == 0) {
        const uint32_t now = bridge.clock();
        if (!r.use_script) follow_gamepad(&r, now);
        else if (r.script_started) play_script(&r, now);
        // Published before the service call, so a frame sent in this turn carries the input just
        // read.
        bridge_publish(&bridge, &r.input);
        bridge_service(&bridge);
        // Tested again here so that a quit line ends the run without one more sleep.
        if (stop_requested.load() != 0) break;
        // The bridge does not see the game, but it sees the first program
        // that listens: a script played to nobody would be lost, whatever
        // the time the game takes to start. Its time-0 lines go out at once.
        if (r.use_script && !r.script_started && bridge_subscriber_count(&bridge) > 0) {
            r.script_started = true;
            // Rebases the script: with a first subscriber seen at 6600, a line at 1500 falls due
            // at 8100. The continue fetches a fresh clock value, since the older `now` minus this
            // start could wrap to a huge elapsed time.
            r.start_ms = bridge.clock();
            continue;
        }
        if (!wait_for_work(&r)) {
            status = 1;
            break;
        }
    }

    bridge_close(&bridge);
    bridge_evdev_close(&r.pad);
    if (!opt.quiet)
        fprintf(stderr, "bridge: stopped after %llu datagrams\n", static_cast<unsigned long long>(bridge.frames_sent));
    return status;
}
