// Scripts of timed input events, read by the development bridge (controller
// lines) and by the simulator (controller lines, goggle keys, shots).
//
// One event per line; '#' starts a comment; blank lines are skipped. A line
// is a time and a verb:
//
//   TIME press KEY              goggle key down (MIDDLE LEFT RIGHT PLAY BACK, or 0..7)
//   TIME release KEY            goggle key up
//   TIME tap KEY [MS]           down, then up MS later (default 120)
//   TIME pad BUTTON down|up     gamepad button (A B X Y L1 R1 L2 R2 SELECT START L3 R3 MODE, or 0..15)
//   TIME pad BUTTON tap [MS]    down, then up MS later (default 120)
//   TIME stick AXIS VALUE       gamepad axis 0..11 to -10000..10000
//   TIME rc-stick AXIS VALUE    RC transmitter axis 0..11 to -10000..10000
//   TIME controller gamepad|rc  a controller connects, everything centred
//   TIME controller off         the controller goes away (no-signal frames)
//   TIME shot FILE.png          the shown page into a PNG file (simulator)
//   TIME quit                   stop, as a SIGTERM would
//
// TIME is whole milliseconds since the start, or +MS after the previous
// line's time. Times never go backwards from one line to the next. pad,
// stick and rc-stick lines speak for a gamepad (pad, stick) or an RC
// transmitter (rc-stick) and connect it if it is not there yet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge_proto.h"

enum ScriptVerb {
    SCRIPT_KEY_DOWN,   // a = goggle KeyCode
    SCRIPT_KEY_UP,     // a = goggle KeyCode
    SCRIPT_PAD_DOWN,   // a = button bit
    SCRIPT_PAD_UP,     // a = button bit
    SCRIPT_STICK,      // gamepad axis a = b
    SCRIPT_RC_STICK,   // RC axis a = b
    SCRIPT_CONTROLLER, // a = BRIDGE_TYPE_GAMEPAD, BRIDGE_TYPE_RC, or -1 (off)
    SCRIPT_SHOT,       // text = file
    SCRIPT_QUIT,
};

struct ScriptEvent {
    uint32_t time_ms;
    ScriptVerb verb;
    int a;
    int b;
    std::string text;
    int line; // line of the script it came from
};

struct Script {
    std::string name;                // file name, for messages
    std::vector<ScriptEvent> events; // in time order; equal times in line order
    bool has_keys;                   // any goggle key line
    bool has_controller;             // any controller line
};

// Who reads the script: the bridge has no goggle keys and takes no shots.
enum ScriptUser {
    SCRIPT_FOR_SIMULATOR,
    SCRIPT_FOR_BRIDGE,
};

constexpr uint32_t SCRIPT_TAP_MS = 120;
constexpr uint32_t SCRIPT_MAX_TIME_MS = 100000000; // a little over 27 hours

// Parses a whole script. On a bad line returns false with "NAME:LINE: reason"
// in `error` and leaves `out` empty.
bool script_parse(const std::string &text, const std::string &name, ScriptUser user, Script *out,
                  std::string *error);
// Reads and parses a file; "NAME: reason" when it cannot be read.
bool script_load(const std::string &path, ScriptUser user, Script *out, std::string *error);

// Applies a controller event to a source's input state; false (nothing
// changed) for any other verb.
bool script_apply_controller(const ScriptEvent &ev, BridgeInput *in);

// Names of goggle keys and gamepad buttons; -1 when unknown.
int script_key_code(const std::string &name);
int script_button_bit(const std::string &name);
// "MIDDLE", "LEFT", ... or the code as digits.
std::string script_key_name(int code);
