// --record: what the player did, written as a script that --input plays
// back, each line named by where the game took it: the frames and key polls
// its main loop had run ("frame F poll P ...", with the game time as a
// comment), never by wall time.
//
// Between the game's turns the simulator compares two things with what it saw
// at the previous turn and writes the difference as script lines:
// - the goggle keys on the ADC (press and release lines), named by this
//   turn's counts: the game reads them at its next poll;
// - what the game's link took from the controller at the frame the last turn
//   ran (controller, pad, stick and rc-stick lines), named by the counts
//   before that frame. Not the state the bridge was given: a datagram that the
//   system delivered a frame late is recorded at the frame that read it.
// A replay runs each line at the first turn at which the game has come as
// far, and its bridge sends a change at once, so the game reads every input
// at the same frame and poll as in the recorded run, however busy the machine.
#pragma once

#include <cstdint>
#include <string>

#include "sim/frontend/sim_keys.h"
#include "tools/bridge/bridge_proto.h"

struct SimKeysHeld {
    int codes[SIM_KEY_CODES]; // oldest first
    int count;
};

// Where a recorded line is put in front of the game: once its main loop has
// run `frames` frames and `polls` key polls; `ms` is the game time, for the
// reader.
struct SimRecordAt {
    uint32_t frames;
    uint32_t polls;
    uint32_t ms;
};

// Lines that turn the held keys `from` into `to` (press moves a key to the
// top, release takes it out), each "frame F poll P press KEY  # MS ms\n" or
// the same with release.
std::string sim_record_key_lines(const SimRecordAt &at, const SimKeysHeld &from, const SimKeysHeld &to);
// Lines that turn the controller `from` into `to`: a connection or a change
// of type, the presses counted in between (a press and release too quick to
// be seen held still counts), buttons and axes. An RC transmitter's buttons
// are left out: the game reads only its sticks.
std::string sim_record_controller_lines(const SimRecordAt &at, const BridgeInput &from, const BridgeInput &to);
// The first lines of a recording: what made it and how to play it back.
std::string sim_record_header(const std::string &path, int panel, bool rc);
