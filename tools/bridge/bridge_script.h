// Scripts of timed input events, played by the development bridge (controller
// lines) and by the simulator (controller lines, goggle keys, shots).
//
// One event per line, run in the order written; '#' starts a comment wherever
// it stands (so a shot's file name cannot hold one, and a name that runs into
// a '#' is refused rather than cut); blank lines are skipped. A line is a
// time and a verb:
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
//   deadline MS                 (no TIME) the run stops at MS ms whatever the
//                               lines wait for (simulator; at most once)
//
// TIME is one of
//   MS          whole milliseconds since the start (never before an earlier MS line)
//   +MS         MS after the previous line ran
//   STATE[+MS]  MS (default 0) after the game is seen in STATE, once the
//               previous line has run: TITLE SERVE PLAY LEVEL_CLEAR GAME_OVER
//               (simulator only)
//   frame F poll P
//               between two turns of the game, as soon as its main loop has
//               run F frames and P key polls (simulator only; never before an
//               earlier frame line). --record writes these: the game takes a
//               key at its next poll and the controller at its next frame, so
//               a replay puts each input in front of the same frame and poll
//               as the run it was recorded from, however busy the machine.
// pad and stick lines speak for a gamepad, rc-stick lines for an RC
// transmitter; either connects its controller if it is not there yet. The end
// of a tap does not hold up the lines after it. The game takes a controller's
// first frame as where its buttons stand, so a button that goes down in the
// line that connects the controller is held but never pressed: such a line
// gets a note.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bridge/bridge_proto.h"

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

enum ScriptWhen {
    SCRIPT_AT,       // time_ms since the start
    SCRIPT_AFTER,    // time_ms after the previous line ran
    SCRIPT_ON_STATE, // time_ms after the game is seen in `state`
    SCRIPT_AT_TURN,  // once the game has run `frame` frames and `poll` key polls
};

struct ScriptEvent {
    ScriptWhen when;
    uint32_t time_ms;
    int state;        // SCRIPT_ON_STATE: the GameState value
    uint32_t frame;   // SCRIPT_AT_TURN: frames and key polls of the main loop
    uint32_t poll;
    ScriptVerb verb;  // a tap is a KEY_DOWN or PAD_DOWN with tap_ms > 0
    int a;
    int b;
    uint32_t tap_ms;  // > 0: the matching up follows this much later
    std::string text;
    int line;         // line of the script it came from
};

struct Script {
    std::string name;                // file name, for messages
    std::vector<ScriptEvent> events; // in the order written
    bool has_keys;                   // any goggle key line
    bool has_controller;             // any controller line
    bool has_quit;
    uint32_t deadline_ms;            // 0: none
    int deadline_line;
    // "NAME:LINE: ..." about lines that will not do what they seem to (for
    // the reader to print; the script is good).
    std::vector<std::string> notes;
};

// Who reads the script: the bridge has no goggle keys, takes no shots and
// does not see the game's state.
enum ScriptUser {
    SCRIPT_FOR_SIMULATOR,
    SCRIPT_FOR_BRIDGE,
};

constexpr uint32_t SCRIPT_TAP_MS = 120;
constexpr uint32_t SCRIPT_MAX_TIME_MS = 100000000; // a little over 27 hours
constexpr uint32_t SCRIPT_MAX_COUNT = 100000000;   // frames or polls: days of play

// Parses a whole script. On a bad line returns false with "NAME:LINE: reason"
// in `error` and leaves `out` empty. Messages and notes show every byte that
// is not printable ASCII as \xHH, so they are safe to print whole.
bool script_parse(const std::string &text, const std::string &name, ScriptUser user, Script *out,
                  std::string *error);
// Reads and parses a regular file; "NAME: reason" when it cannot be read,
// "NAME: not a regular file" for a folder, FIFO, socket or device.
bool script_load(const std::string &path, ScriptUser user, Script *out, std::string *error);

// Plays a script against a clock: times are milliseconds since the start of
// the run, and the game's state is given at each step (-1: not known), with
// the frames and key polls its main loop has run (frame lines wait for ever
// where these are not known).
struct ScriptRunner {
    const Script *script;
    size_t next;                      // the line waiting to run
    uint32_t last_ms;                 // when the previous line ran
    bool state_seen;                  // the waiting line's state has been seen
    uint32_t state_seen_ms;
    std::vector<ScriptEvent> pending; // ends of taps, with their times in time_ms
};

void script_runner_start(ScriptRunner *r, const Script *s);
// Appends every event due at `now_ms` to `due` in the order they fall due,
// each with the time it fell due in time_ms (ends of taps as KEY_UP / PAD_UP).
struct ScriptTurn {
    uint32_t now_ms;
    int game_state;  // -1: not known
    bool counted;    // frames and polls are known
    uint32_t frames;
    uint32_t polls;
};
void script_runner_take(ScriptRunner *r, const ScriptTurn &turn, std::vector<ScriptEvent> *due);
// The same where only the time is known (the bridge).
void script_runner_take(ScriptRunner *r, uint32_t now_ms, int game_state, std::vector<ScriptEvent> *due);
// Every line has run and every tap has ended.
bool script_runner_done(const ScriptRunner *r);
// Milliseconds from now_ms until the next event that is due by time alone;
// -1 when none (the script is done or waits for a game state).
int script_runner_due_in(const ScriptRunner *r, uint32_t now_ms);

// Applies a controller event to a source's input state; false (nothing
// changed) for any other verb.
bool script_apply_controller(const ScriptEvent &ev, BridgeInput *in);

// Names of goggle keys, gamepad buttons and game states; -1 when unknown.
int script_key_code(const std::string &name);
int script_button_bit(const std::string &name);
int script_state_code(const std::string &name);
// "MIDDLE", "LEFT", ... or the code as digits; "TITLE", ... or the value.
std::string script_key_name(int code);
// "A", "SELECT", ... or the bit as digits.
std::string script_button_name(int bit);
// The script word of an event's verb: "press", "pad", "stick", ...
const char *script_verb_word(const ScriptEvent &e);
std::string script_state_name(int state);
