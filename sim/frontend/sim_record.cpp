// --record (see sim_record.h): its script lines, and the file a run writes
// them into (beside its name, renamed into place when the run ends:
// safe_file.h).
#include "sim/frontend/sim_record.h"

#include <cstdio>

#include "sim/frontend/safe_file.h"
#include "sim/frontend/sim_run_internal.h"
#include "src/app/globals.h"
#include "tools/bridge/bridge_script.h"

namespace {

std::string line(const SimRecordAt &at, const std::string &rest) {
    return "frame " + std::to_string(at.frames) + " poll " + std::to_string(at.polls) + " " + rest + "  # " +
           std::to_string(at.ms) + " ms\n";
}

bool holds(const SimKeysHeld &k, int code) {
    for (int i = 0; i < k.count; ++i)
        if (k.codes[i] == code) return true;
    return false;
}

} // namespace

std::string sim_record_key_lines(const SimRecordAt &t, const SimKeysHeld &from, const SimKeysHeld &to) {
    std::string out;
    // Keys let go of, then what is left of the old order.
    int kept[SIM_KEY_CODES];
    int kept_count = 0;
    for (int i = 0; i < from.count; ++i) {
        if (holds(to, from.codes[i])) kept[kept_count++] = from.codes[i];
        else out += line(t, "release " + script_key_name(from.codes[i]));
    }
    // The new order starts with as much of the old as stayed in place; every
    // key after that is pressed again, in order, each press moving it on top.
    int same = 0;
    while (same < kept_count && same < to.count && kept[same] == to.codes[same]) ++same;
    for (int i = same; i < to.count; ++i) out += line(t, "press " + script_key_name(to.codes[i]));
    return out;
}

std::string sim_record_controller_lines(const SimRecordAt &t, const BridgeInput &from, const BridgeInput &to) {
    std::string out;
    if (!to.live) {
        if (from.live) out += line(t, "controller off");
        return out;
    }
    // What the replay's controller is at before the button and axis lines.
    BridgeInput at = from;
    if (!from.live || from.type != to.type) {
        out += line(t, to.type == BRIDGE_TYPE_RC ? "controller rc" : "controller gamepad");
        at.live = true;
        at.type = to.type;
        at.buttons = 0;
        for (int16_t &a : at.axes) a = 0;
    }
    if (to.type == BRIDGE_TYPE_GAMEPAD) {
        for (int b = 0; b < BRIDGE_BUTTONS; ++b) {
            const std::string name = script_button_name(b);
            bool down = (at.buttons >> b & 1) != 0;
            const bool want = (to.buttons >> b & 1) != 0;
            const int presses = static_cast<uint8_t>(to.press_counters[b] - at.press_counters[b]);
            for (int p = 0; p < presses; ++p) {
                if (down) out += line(t, "pad " + name + " up");
                out += line(t, "pad " + name + " down");
                down = true;
            }
            if (down != want) out += line(t, "pad " + name + (want ? " down" : " up"));
        }
    }
    const char *stick = to.type == BRIDGE_TYPE_RC ? "rc-stick " : "stick ";
    for (int a = 0; a < BRIDGE_AXES; ++a)
        if (to.axes[a] != at.axes[a]) out += line(t, stick + std::to_string(a) + " " + std::to_string(to.axes[a]));
    return out;
}

std::string sim_record_header(const std::string &path, int panel, bool rc) {
    char text[512];
    snprintf(text, sizeof text,
             "# What the player did in a brikfall-sim run (--panel %d%s), at the frame and key poll at which the "
             "game took it.\n"
             "# Play it back with: brikfall-sim --headless --panel %d --input %s\n",
             panel, rc ? " --rc" : "", panel, path.c_str());
    return text;
}

namespace {

const SimOptions *opt = nullptr;
SafeFile record_file; // written beside its name, renamed when the run ends
FILE *record = nullptr;
SimKeysHeld recorded_keys{};
BridgeInput recorded_controller{};
SimTurn previous_turn{};
unsigned record_lines = 0;

void record_write(const std::string &lines) {
    if (record == nullptr || lines.empty()) return;
    fputs(lines.c_str(), record);
    for (char c : lines) record_lines += c == '\n' ? 1 : 0;
}

// The controller as the game's link holds it: the content of the last frame
// it took, live or not (a frame it found stale, or data that timed out, is
// no controller for the game).
BridgeInput taken_by_link() {
    const ControllerLink &link = app_link;
    const ControllerFrame &f = link.frame;
    BridgeInput in;
    bridge_input_reset(&in, (f.flags & FRAME_FLAG_GAMEPAD) != 0 ? BRIDGE_TYPE_GAMEPAD : BRIDGE_TYPE_RC);
    in.live = link.fd >= 0 && link.have_frame != 0 && (f.flags & FRAME_FLAG_NO_SIGNAL) == 0;
    in.buttons = f.buttons;
    for (int a = 0; a < BRIDGE_AXES; ++a) in.axes[a] = f.axes[a];
    for (int b = 0; b < BRIDGE_BUTTONS; ++b) in.press_counters[b] = f.press_counters[b];
    return in;
}

} // namespace

bool sim_record_prepare(const SimOptions &o) {
    opt = &o;
    record = nullptr;
    if (o.record.empty()) return true;
    std::string error;
    if (!safe_file_open(&record_file, o.record, &error)) {
        sim_complain("record %s: %s", o.record.c_str(), error.c_str());
        return false;
    }
    record = record_file.stream;
    fputs(sim_record_header(o.record, o.panel, o.rc).c_str(), record);
    return true;
}

void sim_record_abandon() {
    safe_file_discard(&record_file);
    record = nullptr;
}

void sim_record_start() {
    recorded_keys = SimKeysHeld{};
    bridge_input_reset(&recorded_controller, BRIDGE_TYPE_RC);
    previous_turn = SimTurn{};
    record_lines = 0;
}

void sim_record_turn(const SimTurn &turn) {
    if (record == nullptr) return;
    // The link takes datagrams only in a frame: what changed there was in
    // front of the game before the frame the last turn ran.
    if (turn.frames != previous_turn.frames) {
        const BridgeInput now = taken_by_link();
        const SimRecordAt before{previous_turn.frames, previous_turn.polls, previous_turn.ms};
        record_write(sim_record_controller_lines(before, recorded_controller, now));
        recorded_controller = now;
    }
    SimKeysHeld keys{};
    keys.count = sim_keys_applied(keys.codes);
    record_write(sim_record_key_lines(SimRecordAt{turn.frames, turn.polls, turn.ms}, recorded_keys, keys));
    recorded_keys = keys;
    previous_turn = turn;
}

bool sim_record_finish(uint32_t last_ms) {
    if (record == nullptr) return true;
    bool written = true;
    // The replay ends where this run did.
    record_write(std::to_string(last_ms) + " quit\n");
    std::string error;
    if (!safe_file_commit(&record_file, &error)) {
        sim_complain("record %s: %s", opt->record.c_str(), error.c_str());
        written = false;
    } else {
        sim_say("%u lines recorded in %s", record_lines, opt->record.c_str());
    }
    record = nullptr;
    return written;
}
