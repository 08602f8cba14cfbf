// The controller link's own steps below the controller_* operations, for the
// link itself and its tests; the game uses controller.h only.
#pragma once

#include "src/input/controller.h"

constexpr uint16_t CONTROLLER_BRIDGE_PORT = 26356;

// Opens the socket (127.0.0.1, port of the system's choice, non-blocking) and
// resets the stored frame; port 0 means CONTROLLER_BRIDGE_PORT.
int link_open(ControllerLink *link, int port);
void link_close(ControllerLink *link);
// Subscription and draining; 1 when live data is held.
int link_receive(ControllerLink *link);
