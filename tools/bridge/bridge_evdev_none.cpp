// The bridge's gamepad source in a build without libevdev (the goggles' own
// build, which the emulated goggles run): no device can be opened, and the
// program accepts only --script.
#include "bridge_evdev.h"

const bool bridge_evdev_available = false;

void bridge_evdev_init(BridgeEvdev *e) {
    e->fd = -1;
    e->dev = nullptr;
}

bool bridge_evdev_open(BridgeEvdev *, const std::string &path, BridgeInput *, std::string *error) {
    *error = path + ": this build has no gamepad support (built without libevdev)";
    return false;
}

std::string bridge_evdev_find() { return ""; }

bool bridge_evdev_read(BridgeEvdev *e, BridgeInput *) {
    bridge_evdev_close(e);
    return false;
}

void bridge_evdev_close(BridgeEvdev *e) { e->fd = -1; }
