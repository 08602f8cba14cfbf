// The simulator's lines on stderr, each "sim: ...": what the run does (not
// with --quiet), what went wrong (always), and the game's changes of state
// and pause, seen between its turns.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "sim/frontend/sim_run_internal.h"
#include "src/game/game.h"
#include "tools/bridge/terminal_text.h"

namespace {

bool quiet = false;
// The state and pause last told on stderr. sim_log_turn compares the game with them once a turn,
// so a state entered and left again within one turn leaves no line.
int shown_state = STATE_TITLE;
int shown_paused = 0;

// Formatted whole, then written with its control bytes escaped: a line can
// carry a file name from the command line. Takes the format and arguments of
// sim_say and sim_complain, whose callers the compiler checks
// (sim_run_internal.h); the attribute lets it see that the format passed on
// here is one of those.
__attribute__((format(printf, 1, 0))) void vline(const char *fmt, va_list ap) {
    char line[1024];
    va_list copy;
    va_copy(copy, ap);
    const int n = vsnprintf(line, sizeof line, fmt, ap);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof line) {
        text.assign(line, static_cast<size_t>(n));
    } else if (n >= 0) {
        text.resize(static_cast<size_t>(n) + 1);
        vsnprintf(&text[0], text.size(), fmt, copy);
        text.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    fprintf(stderr, "sim: %s\n", terminal_text(text).c_str());
}

const char *state_name(int s) {
    static const char *const names[] = {"TITLE", "SERVE", "PLAY", "LEVEL_CLEAR", "GAME_OVER"};
    // A number outside the enum gives "?" instead of reading past the table. The names stand in
    // the order of the state values, so a state added to the game needs its name at the same place
    // here.
    return s >= 0 && s < GAME_STATE_COUNT ? names[s] : "?";
}

} // namespace

void sim_log_set_quiet(bool q) { quiet = q; }

void sim_say(const char *fmt, ...) {
    if (quiet) return;
    va_list ap;
    va_start(ap, fmt);
    vline(fmt, ap);
    va_end(ap);
}

void sim_complain(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vline(fmt, ap);
    va_end(ap);
}

// Takes the game as it stands for the starting point, so the first turn tells only what has
// changed since.
void sim_log_start() {
    shown_state = game.state;
    shown_paused = game.paused;
}

void sim_log_turn(uint32_t t) {
    const Game &g = game;
    if (g.state != shown_state) {
        // Stays empty for the states with no figures to show, so the last %s below adds nothing.
        char extra[96] = "";
        if (g.state == STATE_SERVE)
            snprintf(extra, sizeof extra, " (level %d, lives %d, score %d)", g.level, g.lives, g.score);
        else if (g.state == STATE_LEVEL_CLEAR)
            snprintf(extra, sizeof extra, " (level %d cleared, score %d)", g.level, g.score);
        else if (g.state == STATE_GAME_OVER)
            snprintf(extra, sizeof extra, " (score %d, best %d)", g.score, g.best);
        // Printed before shown_state is overwritten, since the line names both the old state and
        // the new: "5000 ms: TITLE -> SERVE (level 1, lives 3, score 0)".
        sim_say("%u ms: %s -> %s%s", t, state_name(shown_state), state_name(g.state), extra);
        shown_state = g.state;
    }
    if (g.paused != shown_paused) {
        sim_say("%u ms: %s", t, g.paused ? "paused" : "resumed");
        shown_paused = g.paused;
    }
}
