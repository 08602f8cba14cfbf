// brikfall-bridge's relay: the controller, from a script of timed events or
// from an evdev gamepad, sent to every subscriber on 127.0.0.1.
#pragma once

#include "tools/bridge/bridge_options.h"
#include "tools/bridge/bridge_script.h"

// Opens the port and relays until SIGINT or SIGTERM, the script's quit line
// or a failure; returns the exit status (1: the port or poll failed).
int bridge_relay(const BridgeOptions &opt, const Script &script);
