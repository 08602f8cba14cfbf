// --record: what the player did, written as a script that --input plays
// back. Between the game's turns the simulator compares the goggle keys held
// and the controller state the bridge relays with what it saw at the
// previous turn, and writes the difference as script lines stamped with the
// game time of that turn: press and release for keys, controller, pad,
// stick and rc-stick lines for the controller. So the lines say exactly
// what the game could see, at the turn it could first see it, and a
// headless replay with the same options puts the same input in front of the
// game at the same turns.
#pragma once

#include <cstdint>
#include <string>

#include "sim/frontend/sim_keys.h"
#include "tools/bridge/bridge_proto.h"

struct SimKeysHeld {
    int codes[SIM_KEY_CODES]; // oldest first
    int count;
};

// Lines that turn the held keys `from` into `to` (press moves a key to the
// top, release takes it out), each "TIME press KEY\n" or "TIME release KEY\n".
std::string sim_record_key_lines(uint32_t t, const SimKeysHeld &from, const SimKeysHeld &to);
// Lines that turn the controller `from` into `to`: a connection or a change
// of type, the presses counted in between (a press and release too quick to
// be seen held still counts), buttons and axes. An RC transmitter's buttons
// are left out: the game reads only its sticks.
std::string sim_record_controller_lines(uint32_t t, const BridgeInput &from, const BridgeInput &to);
// The first lines of a recording: what made it and how to play it back.
std::string sim_record_header(const std::string &path, int panel, bool rc);
