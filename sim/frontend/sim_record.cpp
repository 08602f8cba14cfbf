// --record's script lines (see sim_record.h).
#include "sim/frontend/sim_record.h"

#include <cstdio>

#include "tools/bridge/bridge_script.h"

namespace {

std::string line(uint32_t t, const std::string &rest) { return std::to_string(t) + " " + rest + "\n"; }

bool holds(const SimKeysHeld &k, int code) {
    for (int i = 0; i < k.count; ++i)
        if (k.codes[i] == code) return true;
    return false;
}

} // namespace

std::string sim_record_key_lines(uint32_t t, const SimKeysHeld &from, const SimKeysHeld &to) {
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

std::string sim_record_controller_lines(uint32_t t, const BridgeInput &from, const BridgeInput &to) {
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
             "# What the player did in a brikfall-sim run (--panel %d%s), at the game times the game saw it.\n"
             "# Play it back with: brikfall-sim --headless --panel %d --input %s\n",
             panel, rc ? " --rc" : "", panel, path.c_str());
    return text;
}
