// Scripts of timed input events (see bridge_script.h).
#include "bridge_script.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

struct Name {
    const char *name;
    int value;
};

// Goggle keys: the KeyCodes of the goggles' ADC buttons.
constexpr Name KEY_NAMES[] = {
    {"MIDDLE", 0}, {"LEFT", 2}, {"RIGHT", 3}, {"PLAY", 6}, {"BACK", 7},
};

constexpr Name BUTTON_NAMES[] = {
    {"A", BRIDGE_BTN_A},         {"B", BRIDGE_BTN_B},      {"X", BRIDGE_BTN_X},
    {"Y", BRIDGE_BTN_Y},         {"L1", BRIDGE_BTN_L1},    {"R1", BRIDGE_BTN_R1},
    {"L2", BRIDGE_BTN_L2},       {"R2", BRIDGE_BTN_R2},    {"SELECT", BRIDGE_BTN_SELECT},
    {"START", BRIDGE_BTN_START}, {"L3", BRIDGE_BTN_L3},    {"R3", BRIDGE_BTN_R3},
    {"MODE", BRIDGE_BTN_MODE},
};

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// A decimal number within [lo, hi], nothing else in the word.
bool parse_int(const std::string &word, long lo, long hi, long *out) {
    if (word.empty()) return false;
    errno = 0;
    char *end = nullptr;
    const long v = strtol(word.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    // strtol takes leading blanks and a '+'; a script word has neither.
    if (!isdigit(static_cast<unsigned char>(word[0])) && word[0] != '-') return false;
    *out = v;
    return true;
}

int lookup(const Name *table, size_t count, const std::string &name, int numeric_max) {
    const std::string u = upper(name);
    for (size_t i = 0; i < count; ++i)
        if (u == table[i].name) return table[i].value;
    long v = 0;
    if (parse_int(name, 0, numeric_max, &v)) return static_cast<int>(v);
    return -1;
}

std::vector<std::string> split_words(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

struct LineParser {
    const std::string &name;
    ScriptUser user;
    int line;
    std::string error;

    bool fail(const std::string &reason) {
        error = name + ":" + std::to_string(line) + ": " + reason;
        return false;
    }

    bool words_count(const std::vector<std::string> &w, size_t lo, size_t hi, const char *usage) {
        if (w.size() < lo || w.size() > hi) return fail(std::string("expected: TIME ") + usage);
        return true;
    }

    bool tap_length(const std::vector<std::string> &w, size_t at, uint32_t *ms) {
        *ms = SCRIPT_TAP_MS;
        if (w.size() <= at) return true;
        long v = 0;
        if (!parse_int(w[at], 1, 60000, &v)) return fail("tap length '" + w[at] + "' is not 1..60000 ms");
        *ms = static_cast<uint32_t>(v);
        return true;
    }

    bool axis_value(const std::vector<std::string> &w, int *axis, int *value) {
        long a = 0, v = 0;
        if (!parse_int(w[2], 0, BRIDGE_AXES - 1, &a)) return fail("axis '" + w[2] + "' is not 0..11");
        if (!parse_int(w[3], -BRIDGE_AXIS_MAX, BRIDGE_AXIS_MAX, &v))
            return fail("axis value '" + w[3] + "' is not -10000..10000");
        *axis = static_cast<int>(a);
        *value = static_cast<int>(v);
        return true;
    }

    // Appends the events of one line at time t.
    bool parse(const std::vector<std::string> &w, uint32_t t, Script *s) {
        const std::string verb = w[1];
        auto add = [&](uint32_t at, ScriptVerb v, int a, int b, const std::string &text = {}) {
            s->events.push_back(ScriptEvent{at, v, a, b, text, line});
        };
        if (verb == "press" || verb == "release" || verb == "tap") {
            if (user == SCRIPT_FOR_BRIDGE)
                return fail("'" + verb + "' is a goggle key line; the bridge relays only controller lines");
            if (!words_count(w, 3, verb == "tap" ? 4 : 3, verb == "tap" ? "tap KEY [MS]" : (verb + " KEY").c_str()))
                return false;
            const int key = script_key_code(w[2]);
            if (key < 0) return fail("unknown key '" + w[2] + "' (MIDDLE LEFT RIGHT PLAY BACK or 0..7)");
            s->has_keys = true;
            if (verb == "press") {
                add(t, SCRIPT_KEY_DOWN, key, 0);
            } else if (verb == "release") {
                add(t, SCRIPT_KEY_UP, key, 0);
            } else {
                uint32_t ms = 0;
                if (!tap_length(w, 3, &ms)) return false;
                add(t, SCRIPT_KEY_DOWN, key, 0);
                add(t + ms, SCRIPT_KEY_UP, key, 0);
            }
            return true;
        }
        if (verb == "pad") {
            if (!words_count(w, 4, 5, "pad BUTTON down|up|tap [MS]")) return false;
            const int bit = script_button_bit(w[2]);
            if (bit < 0) return fail("unknown button '" + w[2] + "' (A B X Y L1 R1 L2 R2 SELECT START L3 R3 MODE or 0..15)");
            const std::string how = w[3];
            s->has_controller = true;
            if (how == "down" && w.size() == 4) {
                add(t, SCRIPT_PAD_DOWN, bit, 0);
            } else if (how == "up" && w.size() == 4) {
                add(t, SCRIPT_PAD_UP, bit, 0);
            } else if (how == "tap") {
                uint32_t ms = 0;
                if (!tap_length(w, 4, &ms)) return false;
                add(t, SCRIPT_PAD_DOWN, bit, 0);
                add(t + ms, SCRIPT_PAD_UP, bit, 0);
            } else {
                return fail("expected: TIME pad BUTTON down|up|tap [MS]");
            }
            return true;
        }
        if (verb == "stick" || verb == "rc-stick") {
            if (!words_count(w, 4, 4, (verb + " AXIS VALUE").c_str())) return false;
            int axis = 0, value = 0;
            if (!axis_value(w, &axis, &value)) return false;
            s->has_controller = true;
            add(t, verb == "stick" ? SCRIPT_STICK : SCRIPT_RC_STICK, axis, value);
            return true;
        }
        if (verb == "controller") {
            if (!words_count(w, 3, 3, "controller gamepad|rc|off")) return false;
            int type = 0;
            if (w[2] == "gamepad") {
                type = BRIDGE_TYPE_GAMEPAD;
            } else if (w[2] == "rc") {
                type = BRIDGE_TYPE_RC;
            } else if (w[2] == "off") {
                type = -1;
            } else {
                return fail("expected: TIME controller gamepad|rc|off");
            }
            s->has_controller = true;
            add(t, SCRIPT_CONTROLLER, type, 0);
            return true;
        }
        if (verb == "shot") {
            if (user == SCRIPT_FOR_BRIDGE) return fail("'shot' is a simulator line; the bridge has no screen");
            if (!words_count(w, 3, 3, "shot FILE.png")) return false;
            add(t, SCRIPT_SHOT, 0, 0, w[2]);
            return true;
        }
        if (verb == "quit") {
            if (!words_count(w, 2, 2, "quit")) return false;
            add(t, SCRIPT_QUIT, 0, 0);
            return true;
        }
        return fail("unknown verb '" + verb +
                    "' (press release tap pad stick rc-stick controller shot quit)");
    }
};

} // namespace

int script_key_code(const std::string &name) { return lookup(KEY_NAMES, std::size(KEY_NAMES), name, 7); }

int script_button_bit(const std::string &name) {
    return lookup(BUTTON_NAMES, std::size(BUTTON_NAMES), name, BRIDGE_BUTTONS - 1);
}

std::string script_key_name(int code) {
    for (const Name &n : KEY_NAMES)
        if (n.value == code) return n.name;
    return std::to_string(code);
}

bool script_parse(const std::string &text, const std::string &name, ScriptUser user, Script *out,
                  std::string *error) {
    Script s;
    s.name = name;
    s.has_keys = false;
    s.has_controller = false;
    LineParser p{name, user, 0, {}};
    std::istringstream in(text);
    std::string raw;
    uint32_t previous = 0;
    bool have_previous = false;
    while (std::getline(in, raw)) {
        p.line++;
        const size_t hash = raw.find('#');
        if (hash != std::string::npos) raw.erase(hash);
        const std::vector<std::string> w = split_words(raw);
        if (w.empty()) continue;

        const std::string &tw = w[0];
        long t = 0;
        if (tw[0] == '+') {
            long d = 0;
            if (!parse_int(tw.substr(1), 0, SCRIPT_MAX_TIME_MS, &d)) {
                p.fail("time '" + tw + "' is not +MS");
                *error = p.error;
                *out = Script{};
                return false;
            }
            t = static_cast<long>(previous) + d;
        } else if (!parse_int(tw, 0, SCRIPT_MAX_TIME_MS, &t)) {
            p.fail("time '" + tw + "' is not a number of milliseconds (0.." +
                   std::to_string(SCRIPT_MAX_TIME_MS) + ") or +MS");
            *error = p.error;
            *out = Script{};
            return false;
        }
        if (t > static_cast<long>(SCRIPT_MAX_TIME_MS) || (have_previous && t < static_cast<long>(previous))) {
            if (t > static_cast<long>(SCRIPT_MAX_TIME_MS))
                p.fail("time " + std::to_string(t) + " is past the end of a script");
            else
                p.fail("time " + std::to_string(t) + " is before the previous line's " + std::to_string(previous));
            *error = p.error;
            *out = Script{};
            return false;
        }
        if (w.size() < 2) {
            p.fail("a time needs a verb after it");
            *error = p.error;
            *out = Script{};
            return false;
        }
        if (!p.parse(w, static_cast<uint32_t>(t), &s)) {
            *error = p.error;
            *out = Script{};
            return false;
        }
        previous = static_cast<uint32_t>(t);
        have_previous = true;
    }
    // A tap's release may fall after later lines; equal times keep line order.
    std::stable_sort(s.events.begin(), s.events.end(),
                     [](const ScriptEvent &a, const ScriptEvent &b) { return a.time_ms < b.time_ms; });
    *out = std::move(s);
    return true;
}

bool script_load(const std::string &path, ScriptUser user, Script *out, std::string *error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = path + ": cannot read: " + strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << f.rdbuf();
    if (f.bad()) {
        *error = path + ": read error";
        return false;
    }
    return script_parse(text.str(), path, user, out, error);
}

bool script_apply_controller(const ScriptEvent &ev, BridgeInput *in) {
    auto connect = [in](int type) {
        in->live = true;
        in->type = type;
    };
    switch (ev.verb) {
    case SCRIPT_PAD_DOWN:
    case SCRIPT_PAD_UP:
        connect(BRIDGE_TYPE_GAMEPAD);
        bridge_input_button(in, ev.a, ev.verb == SCRIPT_PAD_DOWN);
        return true;
    case SCRIPT_STICK:
        connect(BRIDGE_TYPE_GAMEPAD);
        bridge_input_axis(in, ev.a, ev.b);
        return true;
    case SCRIPT_RC_STICK:
        connect(BRIDGE_TYPE_RC);
        bridge_input_axis(in, ev.a, ev.b);
        return true;
    case SCRIPT_CONTROLLER:
        if (ev.a < 0) {
            // Gone: nothing held; the press counters carry on with the stream.
            in->live = false;
            in->buttons = 0;
            for (int16_t &a : in->axes) a = 0;
        } else {
            in->live = true;
            in->type = ev.a;
            in->buttons = 0;
            for (int16_t &a : in->axes) a = 0;
        }
        return true;
    default:
        return false;
    }
}
