// The simulator's controller bridge: the controller state that the window's
// gamepad and the script's controller lines change (from their own threads),
// relayed to the game's link on 127.0.0.1 as the goggles' bridge would.
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "sim/frontend/sim_run_internal.h"
#include "sim/standin_clock.h"
#include "src/app/records.h"
#include "src/os/clock.h"
#include "tools/bridge/bridge_sender.h"

namespace {

Bridge bridge;
bool bridge_on = false;
std::mutex controller_lock;
BridgeInput controller;

uint32_t bridge_clock() { return static_cast<uint32_t>(monotonic_ms()); }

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

BridgeInput sim_controller_now() {
    std::lock_guard<std::mutex> g(controller_lock);
    return controller;
}

bool sim_bridge_prepare(const SimOptions &o, const Script &script) {
    bridge_input_reset(&controller, o.rc ? BRIDGE_TYPE_RC : BRIDGE_TYPE_GAMEPAD);
    bridge_on = false;
    if (o.no_bridge) return true;
    bridge.log = !o.quiet;
    const int err = bridge_open(&bridge, BRIDGE_DEFAULT_PORT, bridge_clock);
    bridge.log_prefix = "sim: bridge: ";
    if (err == 0) {
        bridge_on = true;
        bridge_publish(&bridge, &controller);
    } else if (script.has_controller) {
        sim_complain("cannot run the controller bridge on 127.0.0.1:%u: %s%s; the controller lines of %s "
                     "cannot be relayed",
                     static_cast<unsigned>(BRIDGE_DEFAULT_PORT), strerror(err),
                     err == EADDRINUSE ? " (is another bridge running?)" : "", o.input.c_str());
        return false;
    } else {
        sim_complain("cannot run the controller bridge on 127.0.0.1:%u: %s%s; running without the "
                     "gamepad (the game's link talks to whatever holds that port)",
                     static_cast<unsigned>(BRIDGE_DEFAULT_PORT), strerror(err),
                     err == EADDRINUSE ? " (is another bridge running?)" : "");
    }
    return true;
}

void sim_bridge_turn() {
    if (bridge_on) {
        const uint64_t sent = bridge.frames_sent;
        bridge_service(&bridge);
        if (bridge.frames_sent != sent && standin_clock_is_manual()) wait_for_delivery();
    }
}

void sim_bridge_finish() {
    if (bridge_on) {
        bridge_close(&bridge);
        bridge_on = false;
    }
}
