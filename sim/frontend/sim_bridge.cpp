// The simulator's controller bridge: the controller state that the window's
// gamepad and the script's controller lines change (from their own threads),
// relayed to the game's link on 127.0.0.1 as the goggles' bridge would.
//
// Which loopback: only a window with its bridge asks for the real network,
// so that a bridge program or the goggles' own tools can reach the game and
// the window's gamepad can reach other games. Every other run (headless, or
// --no-bridge) keeps the game's link on the private loopback of the stand-in
// devices, with this bridge, if any, on its port 26356 there: such a run binds
// no port of the machine, hears no other program's bridge and serves no other
// program's game, so it plays the same every time.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "sim/fake_loopback.h"
#include "sim/frontend/sim_run_internal.h"
#include "src/os/clock.h"
#include "src/os/os.h"
#include "tools/bridge/bridge_sender.h"

namespace {

Bridge bridge;
bool bridge_on = false;
std::mutex controller_lock;
BridgeInput controller;
// The controller changed since the bridge last relayed it.
std::atomic<bool> changed{false};

uint32_t bridge_clock() { return static_cast<uint32_t>(monotonic_ms()); }

int private_close(int fd) { return os_close(fd); }

const BridgeNet private_net = {standin_udp_bind, os_udp_send, os_udp_recv, private_close, standin_udp_port};

} // namespace

void sim_controller_update(void (*change)(BridgeInput *in, const void *arg), const void *arg) {
    std::lock_guard<std::mutex> g(controller_lock);
    change(&controller, arg);
    if (bridge_on) bridge_publish(&bridge, &controller);
    changed.store(true);
}

bool sim_bridge_running() { return bridge_on; }

BridgeInput sim_controller_now() {
    std::lock_guard<std::mutex> g(controller_lock);
    return controller;
}

bool sim_bridge_prepare(const SimOptions &o, const Script &script) {
    bridge_input_reset(&controller, o.rc ? BRIDGE_TYPE_RC : BRIDGE_TYPE_GAMEPAD);
    bridge_on = false;
    changed.store(false);
    const bool real_network = !o.headless && !o.no_bridge;
    standin_use_real_network(real_network);
    if (o.no_bridge) return true;
    bridge.log = !o.quiet;
    const int err = bridge_open(&bridge, BRIDGE_DEFAULT_PORT, bridge_clock, real_network ? nullptr : &private_net);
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
    if (!bridge_on) return;
    // A change goes out at once, so the game's next frame reads it (and a
    // replay's, recorded at that frame, reads it at the same one).
    if (changed.exchange(false)) bridge_service_now(&bridge);
    else bridge_service(&bridge);
}

void sim_bridge_finish() {
    if (bridge_on) {
        bridge_close(&bridge);
        bridge_on = false;
    }
}
