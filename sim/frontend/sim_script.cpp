// The --input script in a run: loaded with the checks of what this run can
// do, its due lines handed to the goggle keys, the shots and the controller
// at each turn, and where it stood when the run ended.
#include <vector>

#include "sim/frontend/sim_keys.h"
#include "sim/frontend/sim_run_internal.h"
#include "src/game/game.h"
#include "src/os/quit.h"

static_assert(STATE_TITLE == 0 && STATE_SERVE == 1 && STATE_PLAY == 2 && STATE_LEVEL_CLEAR == 3 &&
                  STATE_GAME_OVER == 4,
              "script state names follow the game's numbering");

namespace {

Script script;
ScriptRunner runner;
std::vector<ScriptEvent> due;
// Keeps sim_script_finish from reporting the lines after a quit line as unreached.
bool script_quit = false;

void apply_script_controller(BridgeInput *in, const void *arg) {
    script_apply_controller(*static_cast<const ScriptEvent *>(arg), in);
}

void apply(const ScriptEvent &e, uint32_t t) {
    switch (e.verb) {
    case SCRIPT_KEY_DOWN:
        sim_keys_down(e.a);
        break;
    case SCRIPT_KEY_UP:
        sim_keys_up(e.a);
        break;
    case SCRIPT_SHOT:
        sim_shoot(e.text, t);
        break;
    case SCRIPT_QUIT:
        sim_say("%u ms: quit (%s:%d)", t, script.name.c_str(), e.line);
        script_quit = true;
        quit_requested.store(1); // what the game's SIGTERM handler does
        break;
    // A verb without a case of its own counts as a controller line. The --no-bridge check in
    // sim_script_prepare names the same four exceptions, so a new verb that needs no bridge has to
    // be added in both.
    default:
        sim_controller_update(apply_script_controller, &e);
        break;
    }
}

} // namespace

int sim_script_prepare(const SimOptions &o) {
    script = Script{};
    if (!o.input.empty()) {
        std::string error;
        if (!script_load(o.input, SCRIPT_FOR_SIMULATOR, &script, &error)) {
            sim_complain("%s", error.c_str());
            return 2;
        }
        if (o.autoplay && script.has_keys) {
            sim_complain("--autoplay presses the goggle keys itself; %s has key lines", o.input.c_str());
            return 2;
        }
        if (o.no_bridge)
            for (const ScriptEvent &e : script.events)
                if (e.verb != SCRIPT_KEY_DOWN && e.verb != SCRIPT_KEY_UP && e.verb != SCRIPT_SHOT &&
                    e.verb != SCRIPT_QUIT) {
                    sim_complain("%s:%d: '%s' needs the controller bridge, and --no-bridge runs none",
                                 o.input.c_str(), e.line, script_verb_word(e));
                    return 2;
                }
        for (const std::string &note : script.notes) sim_complain("%s", note.c_str());
    }
    // Reached without --input too; the runner then walks an empty script.
    script_runner_start(&runner, &script);
    return 0;
}

const Script &sim_script() { return script; }

void sim_script_start() { script_quit = false; }

void sim_script_turn(const SimTurn &turn) {
    due.clear();
    script_runner_take(&runner, ScriptTurn{turn.ms, game.state, true, turn.frames, turn.polls}, &due);
    for (const ScriptEvent &e : due) apply(e, turn.ms);
}

// Empty once the runner has taken every event. Otherwise it opens with a semicolon, as it is meant
// to be added to the end of a stop message.
std::string sim_script_waiting_line() {
    if (runner.next >= script.events.size()) return "";
    const ScriptEvent &e = script.events[runner.next];
    std::string s = "; line " + std::to_string(e.line) + " of " + script.name + " (" + script_verb_word(e) +
                    ") was still waiting";
    // Once the state has been seen, it is no longer what holds the line back, so it is not named.
    if (e.when == SCRIPT_ON_STATE && !runner.state_seen) s += " for " + script_state_name(e.state);
    if (e.when == SCRIPT_AT_TURN)
        s += " for frame " + std::to_string(e.frame) + " poll " + std::to_string(e.poll);
    return s;
}

// Quiet after a stop, whose own message already names the waiting line.
void sim_script_finish(bool stopped) {
    if (!script_quit && !stopped && runner.next < script.events.size())
        sim_say("the game ended before line %d of %s", script.events[runner.next].line, script.name.c_str());
}
