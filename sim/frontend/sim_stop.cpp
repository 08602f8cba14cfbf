// What stops a run that nothing else ends: the script's deadline, or the
// game-time limit of a headless run whose game does not end by itself.
#include <vector>

#include "sim/frontend/sim_run_internal.h"
#include "src/app/cmdline.h"
#include "src/os/quit.h"

namespace {

const SimOptions *opt = nullptr;
// When the run is stopped whatever the script waits for. 0: never.
uint32_t stop_at_ms = 0;
bool stop_is_deadline = false;
bool stopped = false;

void stop_run(uint32_t t) {
    stopped = true;
    const Script &script = sim_script();
    if (stop_is_deadline)
        sim_complain("%u ms: stopped at the deadline of %s (line %d)%s", t, script.name.c_str(),
                     script.deadline_line, sim_script_waiting_line().c_str());
    else
        sim_complain("%u ms: stopped at the game-time limit of a headless run (%s; --max-game-time sets it): "
                     "neither --seconds nor the script ended it%s",
                     t, opt->max_game_ms % 1000 == 0 ? (std::to_string(opt->max_game_ms / 1000) + " s").c_str()
                                                     : (std::to_string(opt->max_game_ms) + " ms").c_str(),
                     sim_script_waiting_line().c_str());
    quit_requested.store(1); // what the game's SIGTERM handler does
}

} // namespace

bool sim_game_ends_itself(const std::vector<std::string> &game_args) {
    std::vector<const char *> argv{"nrxbrikfall"};
    for (const std::string &a : game_args) argv.push_back(a.c_str());
    int seconds = 0;
    bool probe = false;
    // A usage error ends the game at once, as a probe does.
    if (!cmdline_parse(static_cast<int>(argv.size()), argv.data(), &seconds, &probe)) return true;
    return probe || seconds > 0;
}

void sim_stop_prepare(const SimOptions &o, const Script &script) {
    opt = &o;
    stop_at_ms = script.deadline_ms;
    stop_is_deadline = stop_at_ms != 0;
    if (o.headless && !sim_game_ends_itself(o.game_args)) {
        if (o.max_game_ms == 0 && !script.has_quit && stop_at_ms == 0)
            sim_say("headless with neither --seconds nor a quit line, and --max-game-time 0: this run ends only "
                    "with Ctrl-C");
        if (o.max_game_ms != 0 && (stop_at_ms == 0 || o.max_game_ms < stop_at_ms)) {
            stop_at_ms = o.max_game_ms;
            stop_is_deadline = false;
        }
    }
}

void sim_stop_start() { stopped = false; }

void sim_stop_turn(uint32_t t) {
    if (stop_at_ms != 0 && t >= stop_at_ms && !stopped) stop_run(t);
}

bool sim_stopped() { return stopped; }
