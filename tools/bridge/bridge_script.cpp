// Scripts of timed input events (see bridge_script.h).
#include "tools/bridge/bridge_script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns script text into a checked list of events and plays that list against a clock. script_load
// reads the file for script_parse, which decodes the time at the start of a line and leaves the
// verb to LineParser; the first bad line ends the parse with an empty Script and a message. A
// ScriptRunner must be started before use; script_runner_take then hands out what is due, while
// script_runner_due_in tells how long a caller may sleep. Both work from the last line's time and
// the pending tap ends. script_apply_controller finally puts controller events into a BridgeInput.
struct Name {
    const char *name;
    int value;
};

// Goggle keys: the KeyCodes of the goggles' ADC buttons.
constexpr Name KEY_NAMES[] = {
    {"MIDDLE", 0}, {"LEFT", 2}, {"RIGHT", 3}, {"PLAY", 6}, {"BACK", 7},
};

// Game states, as the game numbers them.
constexpr Name STATE_NAMES[] = {
    {"TITLE", 0}, {"SERVE", 1}, {"PLAY", 2}, {"LEVEL_CLEAR", 3}, {"GAME_OVER", 4},
};

// A bit without a name here can still be written as a number, since lookup falls back to one.
constexpr Name BUTTON_NAMES[] = {
    {"A", BRIDGE_BTN_A},         {"B", BRIDGE_BTN_B},      {"X", BRIDGE_BTN_X},
    {"Y", BRIDGE_BTN_Y},         {"L1", BRIDGE_BTN_L1},    {"R1", BRIDGE_BTN_R1},
    {"L2", BRIDGE_BTN_L2},       {"R2", BRIDGE_BTN_R2},    {"SELECT", BRIDGE_BTN_SELECT},
    {"START", BRIDGE_BTN_START}, {"L3", BRIDGE_BTN_L3},    {"R3", BRIDGE_BTN_R3},
    {"MODE", BRIDGE_BTN_MODE},
};

std::string upper(std::string s) {
    // The cast matters: toupper is undefined for a negative char other than EOF.
    for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// A decimal number within [lo, hi], nothing else in the word (a NUL byte
// in it included). A '-' only where the range has negative numbers: "-0" is
// no key, button or axis.
bool parse_int(const std::string &word, long lo, long hi, long *out) {
    if (word.empty()) return false;
    // strtol takes leading blanks and a '+'; a script word has neither.
    if (!isdigit(static_cast<unsigned char>(word[0])) && !(word[0] == '-' && lo < 0)) return false;
    errno = 0;
    char *end = nullptr;
    const long v = strtol(word.c_str(), &end, 10);
    // The end test compares with the word's full size: "12x" stops at 2 of 3, a NUL inside stops
    // strtol early, and a lone '-' converts nothing. errno catches values too large for long. On
    // failure *out keeps its old value.
    if (errno != 0 || end != word.c_str() + word.size() || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A message for the terminal: every byte that is not printable ASCII as
// \xHH (and '\' as "\\"), so a NUL cuts nothing and an escape sequence in
// a script does nothing to the terminal it is reported on.
std::string printable(const std::string &text) {
    std::string out;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Doubling the backslash keeps a script's literal \x1b distinct from an escaped 0x1b byte.
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            // Room for the backslash, the x, two hex digits and the closing NUL.
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// Bytes from 0x80 up pass, so a UTF-8 file name is accepted.
bool has_control_byte(const std::string &text) {
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// Names match in either case and come before numbers, with numeric_max included. For the keys,
// "left" gives 2, "5" gives 5 though no key has that name, and "9" gives -1.
int lookup(const Name *table, size_t count, const std::string &name, int numeric_max) {
    const std::string u = upper(name);
    for (size_t i = 0; i < count; ++i)
        if (u == table[i].name) return table[i].value;
    long v = 0;
    if (parse_int(name, 0, numeric_max, &v)) return static_cast<int>(v);
    return -1;
}

// A line of blanks gives an empty list. A NUL is not a blank, so it stays in its word for later
// checks to refuse.
std::vector<std::string> split_words(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Parses what follows a line's time. One instance serves the whole script: script_parse sets line
// and glued_comment for each line, while controller_there carries over from line to line. The name
// is held by reference and must outlive the parser.
struct LineParser {
    const std::string &name;
    ScriptUser user;
    int line;
    std::string error;
    bool controller_there = false; // an earlier line connected one
    std::string glued_comment;     // a comment that begins inside the line's last word

    // Returns false so that a caller can report and leave in one statement. Escaping the whole
    // message here covers the file name and the words quoted from the script.
    bool fail(const std::string &reason) {
        error = printable(name + ":" + std::to_string(line) + ": " + reason);
        return false;
    }

    // The limits count the time and the verb too: w[0] is the time, w[1] the verb, so "100 press
    // LEFT" has three words.
    bool words_count(const std::vector<std::string> &w, size_t lo, size_t hi, const char *usage) {
        if (w.size() < lo || w.size() > hi) return fail(std::string("expected: TIME ") + usage);
        return true;
    }

    // `at` is the index of the optional length; without that word the default holds. Zero is
    // refused because tap_ms 0 means "not a tap" to the runner.
    bool tap_length(const std::vector<std::string> &w, size_t at, uint32_t *ms) {
        *ms = SCRIPT_TAP_MS;
        if (w.size() <= at) return true;
        long v = 0;
        if (!parse_int(w[at], 1, 60000, &v)) return fail("tap length '" + w[at] + "' is not 1..60000 ms");
        *ms = static_cast<uint32_t>(v);
        return true;
    }

    // Reads w[2] and w[3] unchecked, so the caller must have tested the word count first. Neither
    // output is written unless both words are good.
    bool axis_value(const std::vector<std::string> &w, int *axis, int *value) {
        long a = 0, v = 0;
        if (!parse_int(w[2], 0, BRIDGE_AXES - 1, &a)) return fail("axis '" + w[2] + "' is not 0..11");
        if (!parse_int(w[3], -BRIDGE_AXIS_MAX, BRIDGE_AXIS_MAX, &v))
            return fail("axis value '" + w[3] + "' is not -10000..10000");
        *axis = static_cast<int>(a);
        *value = static_cast<int>(v);
        return true;
    }

    // Appends the event of one line; `at` carries its time.
    bool parse(const std::vector<std::string> &w, const ScriptEvent &at, Script *s) {
        const std::string verb = w[1];
        auto add = [&](ScriptVerb v, int a, int b, uint32_t tap_ms = 0, const std::string &text = {}) {
            // Copying `at` brings along the kind of time, its offset, and the state or frame
            // counts it waits for.
            ScriptEvent e = at;
            e.verb = v;
            e.a = a;
            e.b = b;
            e.tap_ms = tap_ms;
            e.text = text;
            e.line = line;
            s->events.push_back(e);
        };
        if (verb == "press" || verb == "release" || verb == "tap") {
            if (user == SCRIPT_FOR_BRIDGE)
                return fail("'" + verb + "' is a goggle key line; the bridge relays only controller lines");
            // The joined usage string is a temporary that lives until the call returns, long
            // enough for fail to copy it into the message.
            if (!words_count(w, 3, verb == "tap" ? 4 : 3, verb == "tap" ? "tap KEY [MS]" : (verb + " KEY").c_str()))
                return false;
            const int key = script_key_code(w[2]);
            if (key < 0) return fail("unknown key '" + w[2] + "' (MIDDLE LEFT RIGHT PLAY BACK or 0..7)");
            s->has_keys = true;
            if (verb == "press") {
                add(SCRIPT_KEY_DOWN, key, 0);
            } else if (verb == "release") {
                add(SCRIPT_KEY_UP, key, 0);
            } else {
                uint32_t ms = 0;
                if (!tap_length(w, 3, &ms)) return false;
                // A tap is stored as one key-down event with a length; the runner makes the
                // matching key-up when it plays the line.
                add(SCRIPT_KEY_DOWN, key, 0, ms);
            }
            return true;
        }
        if (verb == "pad") {
            if (!words_count(w, 4, 5, "pad BUTTON down|up|tap [MS]")) return false;
            const int bit = script_button_bit(w[2]);
            if (bit < 0) return fail("unknown button '" + w[2] + "' (A B X Y L1 R1 L2 R2 SELECT START L3 R3 MODE or 0..15)");
            const std::string how = w[3];
            s->has_controller = true;
            // An "up" gets no note, as it leaves nothing held. The note does not fail the parse,
            // but a later error throws it away with the rest of the Script.
            if (!controller_there && (how == "down" || how == "tap"))
                s->notes.push_back(printable(name + ":" + std::to_string(line) + ": 'pad " + w[2] + " " + how +
                                   "' connects the controller, and the game takes its first frame as where the "
                                   "buttons stand: it sees " + w[2] + " held, not pressed (connect it with a "
                                   "'controller gamepad' line before)"));
            controller_there = true;
            // The word count let five words through for "tap"; testing for four here sends "down"
            // or "up" with a length to the usage error.
            if (how == "down" && w.size() == 4) {
                add(SCRIPT_PAD_DOWN, bit, 0);
            } else if (how == "up" && w.size() == 4) {
                add(SCRIPT_PAD_UP, bit, 0);
            } else if (how == "tap") {
                uint32_t ms = 0;
                if (!tap_length(w, 4, &ms)) return false;
                add(SCRIPT_PAD_DOWN, bit, 0, ms);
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
            controller_there = true;
            add(verb == "stick" ? SCRIPT_STICK : SCRIPT_RC_STICK, axis, value);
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
                // A negative type is what script_apply_controller takes as a disconnect.
                type = -1;
            } else {
                return fail("expected: TIME controller gamepad|rc|off");
            }
            s->has_controller = true;
            // "off" clears this, so a later pad press that reconnects the controller gets its note
            // again.
            controller_there = type >= 0;
            add(SCRIPT_CONTROLLER, type, 0);
            return true;
        }
        if (verb == "shot") {
            if (user == SCRIPT_FOR_BRIDGE) return fail("'shot' is a simulator line; the bridge has no screen");
            if (!words_count(w, 3, 3, "shot FILE.png")) return false;
            // '#' starts a comment wherever it stands, so no file name holds
            // one: a name that runs into a '#' would be cut there unseen.
            if (!glued_comment.empty())
                return fail("'#' starts a comment, so the shot would go to '" + w[2] + "', not '" + w[2] +
                            glued_comment + "': a file name cannot hold a '#'");
            if (has_control_byte(w[2])) return fail("the shot's file name '" + w[2] + "' holds a control byte");
            add(SCRIPT_SHOT, 0, 0, 0, w[2]);
            return true;
        }
        if (verb == "quit") {
            if (!words_count(w, 2, 2, "quit")) return false;
            // Parsing goes on past a quit line, and later lines are still checked and stored.
            s->has_quit = true;
            add(SCRIPT_QUIT, 0, 0);
            return true;
        }
        // Reached when a time stands before "deadline"; script_parse takes the untimed form before
        // it gets here.
        if (verb == "deadline") return fail("a deadline line has no time: deadline MS");
        return fail("unknown verb '" + verb +
                    "' (press release tap pad stick rc-stick controller shot quit)");
    }
};

} // namespace

int script_key_code(const std::string &name) { return lookup(KEY_NAMES, std::size(KEY_NAMES), name, 7); }

int script_button_bit(const std::string &name) {
    return lookup(BUTTON_NAMES, std::size(BUTTON_NAMES), name, BRIDGE_BUTTONS - 1);
}

// The reverse of script_button_bit: a bit without a name comes back as its number, which that
// function reads again.
std::string script_button_name(int bit) {
    for (const Name &n : BUTTON_NAMES)
        if (n.value == bit) return n.name;
    return std::to_string(bit);
}

const char *script_verb_word(const ScriptEvent &e) {
    switch (e.verb) {
    case SCRIPT_KEY_DOWN:
        // The length is what tells a tap from a press, since both are stored as key-down events.
        return e.tap_ms > 0 ? "tap" : "press";
    case SCRIPT_KEY_UP:
        return "release";
    case SCRIPT_PAD_DOWN:
    case SCRIPT_PAD_UP:
        return "pad";
    case SCRIPT_STICK:
        return "stick";
    case SCRIPT_RC_STICK:
        return "rc-stick";
    case SCRIPT_CONTROLLER:
        return "controller";
    case SCRIPT_SHOT:
        return "shot";
    case SCRIPT_QUIT:
        return "quit";
    }
    return "?";
}

std::string script_key_name(int code) {
    for (const Name &n : KEY_NAMES)
        if (n.value == code) return n.name;
    return std::to_string(code);
}

// Takes names, not numbers, unlike the key and button lookups: a time word that starts with a
// digit is already read as milliseconds.
int script_state_code(const std::string &name) {
    const std::string u = upper(name);
    for (const Name &n : STATE_NAMES)
        if (u == n.name) return n.value;
    return -1;
}

std::string script_state_name(int state) {
    for (const Name &n : STATE_NAMES)
        if (n.value == state) return n.name;
    return std::to_string(state);
}

bool script_parse(const std::string &text, const std::string &name, ScriptUser user, Script *out,
                  std::string *error) {
    // Built apart from *out, which receives it once the last line has passed.
    Script s;
    s.name = name;
    s.has_keys = false;
    s.has_controller = false;
    s.has_quit = false;
    s.deadline_ms = 0;
    s.deadline_line = 0;
    LineParser p{name, user, 0, {}, false, {}};
    std::istringstream in(text);
    std::string raw;
    // Plain times are compared with each other and not with +MS or state lines. "100", "+50" and
    // "120" therefore parse, and the runner moves the third to 150, the time of the line before
    // it.
    long last_at = -1; // the latest MS line's time
    long last_frame = 0, last_poll = 0; // the latest frame line's
    // For errors found in this function: p.fail adds the script's name and line number, and *out
    // is emptied.
    auto failed = [&](const std::string &reason) {
        p.fail(reason);
        *error = p.error;
        *out = Script{};
        return false;
    };
    while (std::getline(in, raw)) {
        // Counted before blank and comment lines are skipped, so messages give the line as an
        // editor shows it.
        p.line++;
        const size_t hash = raw.find('#');
        p.glued_comment.clear();
        if (hash != std::string::npos) {
            // For "100 shot a#1.png" the '#' follows the 'a' directly, so "#1.png" is kept and "a"
            // remains as the file name; the shot line can then refuse it. With a blank before the
            // '#', nothing is kept.
            if (hash > 0 && !isspace(static_cast<unsigned char>(raw[hash - 1]))) {
                size_t end = hash;
                while (end < raw.size() && !isspace(static_cast<unsigned char>(raw[end]))) ++end;
                p.glued_comment = raw.substr(hash, end - hash);
            }
            raw.erase(hash);
        }
        const std::vector<std::string> w = split_words(raw);
        if (w.empty()) continue;

        const std::string &tw = w[0];
        long t = 0;
        if (tw == "deadline") {
            if (user == SCRIPT_FOR_BRIDGE)
                return failed("'deadline' is a simulator line; the bridge's lines wait for nothing but time");
            // The range starts at 1, which leaves a deadline_ms of 0 to mean that none was given.
            if (w.size() != 2 || !parse_int(w[1], 1, SCRIPT_MAX_TIME_MS, &t))
                return failed("expected: deadline MS (1.." + std::to_string(SCRIPT_MAX_TIME_MS) + ")");
            // Lines are numbered from 1, so 0 here means no deadline yet.
            if (s.deadline_line != 0)
                return failed("a second deadline (the first is on line " + std::to_string(s.deadline_line) + ")");
            s.deadline_ms = static_cast<uint32_t>(t);
            s.deadline_line = p.line;
            continue;
        }
        ScriptEvent at{};
        at.state = -1;
        // A copy, because LineParser expects the verb at index 1 and a frame line has three more
        // words before it: "frame 10 poll 20 tap LEFT" becomes "frame tap LEFT".
        std::vector<std::string> line_words = w;
        if (tw == "frame") {
            if (user == SCRIPT_FOR_BRIDGE)
                return failed("'frame' waits for the game's frames; the bridge does not see the game");
            long f = 0, n = 0;
            // The size test comes first and guards the reads of w[1] to w[3].
            if (w.size() < 4 || w[2] != "poll" || !parse_int(w[1], 0, SCRIPT_MAX_COUNT, &f) ||
                !parse_int(w[3], 0, SCRIPT_MAX_COUNT, &n))
                return failed("expected: frame F poll P VERB ... (F and P 0.." + std::to_string(SCRIPT_MAX_COUNT) +
                              ")");
            // Neither count may go back, even if the other one rises; equal counts are allowed, so
            // several lines can share a turn.
            if (f < last_frame || n < last_poll)
                return failed("frame " + std::to_string(f) + " poll " + std::to_string(n) +
                              " is before an earlier line's frame " + std::to_string(last_frame) + " poll " +
                              std::to_string(last_poll));
            last_frame = f;
            last_poll = n;
            at.when = SCRIPT_AT_TURN;
            at.frame = static_cast<uint32_t>(f);
            at.poll = static_cast<uint32_t>(n);
            // The verb and its words follow the three words of the time.
            line_words.erase(line_words.begin() + 1, line_words.begin() + 4);
        } else if (isdigit(static_cast<unsigned char>(tw[0]))) {
            if (!parse_int(tw, 0, SCRIPT_MAX_TIME_MS, &t))
                return failed("time '" + tw + "' is not 0.." + std::to_string(SCRIPT_MAX_TIME_MS) + " ms");
            if (t < last_at)
                return failed("time " + std::to_string(t) + " is before an earlier line's " + std::to_string(last_at));
            last_at = t;
            at.when = SCRIPT_AT;
        } else if (tw[0] == '+') {
            // A lone "+" leaves an empty word and "+-5" a minus sign; parse_int refuses both.
            if (!parse_int(tw.substr(1), 0, SCRIPT_MAX_TIME_MS, &t)) return failed("time '" + tw + "' is not +MS");
            at.when = SCRIPT_AFTER;
        } else {
            // "SERVE+250" gives the state SERVE and an offset of 250. Without a '+', substr takes
            // the whole word and t stays 0.
            const size_t plus = tw.find('+');
            const std::string state = tw.substr(0, plus);
            at.state = script_state_code(state);
            if (at.state < 0)
                return failed("time '" + tw +
                              "' is not MS, +MS, STATE[+MS] (TITLE SERVE PLAY LEVEL_CLEAR GAME_OVER) or frame F poll P");
            // Tested after the name lookup, so a misspelt word gets the general message about
            // times instead.
            if (user == SCRIPT_FOR_BRIDGE)
                return failed("'" + tw + "' waits for a game state; the bridge does not see the game");
            if (plus != std::string::npos && !parse_int(tw.substr(plus + 1), 0, SCRIPT_MAX_TIME_MS, &t))
                return failed("time '" + tw + "' is not " + upper(state) + "+MS");
            at.when = SCRIPT_ON_STATE;
        }
        at.time_ms = static_cast<uint32_t>(t);
        // Catches "frame 10 poll 20" as well: removing three of its four words leaves one.
        if (line_words.size() < 2) return failed("a time needs a verb after it");
        // p.error already holds the name and line here; going through `failed` would add them a
        // second time.
        if (!p.parse(line_words, at, &s)) {
            *error = p.error;
            *out = Script{};
            return false;
        }
    }
    *out = std::move(s);
    return true;
}

// Keeps a pointer and an index into the events, so the Script must outlive the runner and stay
// unchanged. Times count from 0, and the caller must pass its clock relative to the start.
void script_runner_start(ScriptRunner *r, const Script *s) {
    r->script = s;
    r->next = 0;
    r->last_ms = 0;
    r->state_seen = false;
    r->state_seen_ms = 0;
    r->pending.clear();
}

namespace {

// When the waiting line falls due, if that is known yet.
bool line_due(ScriptRunner *r, const ScriptTurn &turn, uint32_t *due) {
    if (r->script == nullptr || r->next >= r->script->events.size()) return false;
    const ScriptEvent &e = r->script->events[r->next];
    const uint32_t now_ms = turn.now_ms;
    const int game_state = turn.game_state;
    switch (e.when) {
    case SCRIPT_AT_TURN:
        // Due at this turn once the game has come so far; a line before it
        // that ran later than now does not hold it up any further.
        if (!turn.counted || turn.frames < e.frame || turn.polls < e.poll) return false;
        *due = std::max(now_ms, r->last_ms);
        return true;
    // A time already passed by the line before moves up to that line's time, which keeps the lines
    // in script order.
    case SCRIPT_AT:
        *due = std::max(e.time_ms, r->last_ms);
        return true;
    // Counts from when the line before fell due, not from the end of its tap: after "100 tap LEFT
    // 80", a "+50" line is due at 150, while the key goes up at 180.
    case SCRIPT_AFTER:
        *due = r->last_ms + e.time_ms;
        return true;
    case SCRIPT_ON_STATE:
        // The first sighting is remembered, so the offset runs on even if the game leaves the
        // state meanwhile. Seen at 1000, "SERVE+250" falls due at 1250.
        if (!r->state_seen && game_state == e.state) {
            r->state_seen = true;
            r->state_seen_ms = std::max(now_ms, r->last_ms);
        }
        if (!r->state_seen) return false;
        *due = r->state_seen_ms + e.time_ms;
        return true;
    }
    return false;
}

} // namespace

// For callers without frame counts: `counted` is false, so a frame line would wait and hold up the
// lines after it.
void script_runner_take(ScriptRunner *r, uint32_t now_ms, int game_state, std::vector<ScriptEvent> *due) {
    script_runner_take(r, ScriptTurn{now_ms, game_state, false, 0, 0}, due);
}

// Appends to `due` in time order without clearing it. After a long gap it catches up on all that
// fell due, and the events carry their planned times rather than now_ms.
void script_runner_take(ScriptRunner *r, const ScriptTurn &turn, std::vector<ScriptEvent> *due) {
    const uint32_t now_ms = turn.now_ms;
    for (;;) {
        // The earliest end of a tap (the first of equal ones).
        size_t first = r->pending.size();
        for (size_t i = 0; i < r->pending.size(); ++i)
            if (first == r->pending.size() || r->pending[i].time_ms < r->pending[first].time_ms) first = i;
        uint32_t line_at = 0;
        const bool line_known = line_due(r, turn, &line_at);

        // At equal times a tap's end goes before the line. With "100 tap LEFT 50" and "150 press
        // LEFT", the key goes up and then down at 150 and stays held; the other order would
        // release it.
        if (first < r->pending.size() && r->pending[first].time_ms <= now_ms &&
            (!line_known || r->pending[first].time_ms <= line_at)) {
            due->push_back(r->pending[first]);
            r->pending.erase(r->pending.begin() + static_cast<long>(first));
            continue;
        }
        if (!line_known || line_at > now_ms) return;

        ScriptEvent e = r->script->events[r->next++];
        // Replaces the time as written, which may be an offset, with the time on the runner's
        // clock.
        e.time_ms = line_at;
        r->last_ms = line_at;
        // The next line must see its state for itself; if the game is still in that state, it does
        // so in this same call.
        r->state_seen = false;
        if (e.tap_ms > 0) {
            // The end of the tap is the same event as a release, due tap_ms later: a tap of 80 at
            // 100 ends at 180. Its length is cleared, while the down event keeps its own so that
            // it still reads as a tap.
            ScriptEvent up = e;
            up.verb = e.verb == SCRIPT_KEY_DOWN ? SCRIPT_KEY_UP : SCRIPT_PAD_UP;
            up.time_ms = line_at + e.tap_ms;
            up.tap_ms = 0;
            r->pending.push_back(up);
        }
        due->push_back(e);
    }
}

// Waits for the pending tap ends too, so that stopping on this leaves no tapped key or button
// down.
bool script_runner_done(const ScriptRunner *r) {
    return r->pending.empty() && (r->script == nullptr || r->next >= r->script->events.size());
}

// Gives -1 when no time can be told: the next line waits for a state not yet seen or for frame
// counts, and no tap is open. It does not look for the state itself; script_runner_take does that.
int script_runner_due_in(const ScriptRunner *r, uint32_t now_ms) {
    long best = -1;
    auto consider = [&](uint32_t at) {
        // The comparison comes before the unsigned subtraction; an overdue time would otherwise
        // wrap to a huge wait instead of 0.
        const long in = at > now_ms ? static_cast<long>(at - now_ms) : 0;
        if (best < 0 || in < best) best = in;
    };
    for (const ScriptEvent &e : r->pending) consider(e.time_ms);
    if (r->script != nullptr && r->next < r->script->events.size()) {
        const ScriptEvent &e = r->script->events[r->next];
        // These sums must agree with line_due, or a caller would sleep past an event or wake
        // before it.
        if (e.when == SCRIPT_AT) consider(std::max(e.time_ms, r->last_ms));
        if (e.when == SCRIPT_AFTER) consider(r->last_ms + e.time_ms);
        if (e.when == SCRIPT_ON_STATE && r->state_seen) consider(r->state_seen_ms + e.time_ms);
    }
    // The cap keeps the value within int; -1 passes through unchanged.
    return static_cast<int>(std::min(best, 1000000000l));
}

bool script_load(const std::string &path, ScriptUser user, Script *out, std::string *error) {
    // Only a regular file is a script. A folder reads as nothing at all, and
    // opening a FIFO would wait for a writer; O_NONBLOCK makes that open
    // return at once, so the check below sees it. O_NOCTTY: a terminal named
    // as the script never becomes the controlling terminal.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        // Saved at once, because the stat below may overwrite errno.
        const int err = errno;
        // A socket cannot be opened at all (ENXIO): say what it is instead.
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            *error = printable(path + ": not a regular file");
        else
            *error = printable(path + ": cannot read: " + strerror(err));
        return false;
    }
    // Checks the open descriptor rather than the path, so the file tested is the one that is read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *error = printable(path + ": not a regular file");
        return false;
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        // A read cut short by a signal has taken nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = printable(path + ": read error: " + strerror(errno));
            // Closed after the message is built, since close may change the errno it reports.
            close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // The path becomes the script's name, which heads each error message.
    return script_parse(text, path, user, out, error);
}

// Returns whether the event was the controller's; key, shot and quit events leave the input as it
// was.
bool script_apply_controller(const ScriptEvent &ev, BridgeInput *in) {
    // Changes the type without touching buttons or axes, so what was held stays held when a stick
    // line follows an rc-stick line.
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
            // Unlike `connect`, this starts from rest: a controller line releases the buttons and
            // centres the axes even if one is already connected.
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
