// brikfall-sim: the game on a PC. See sim.h and `brikfall-sim --help`.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/frontend/sim.h"
#include "sim/standin_clock.h"
#include "tools/bridge/terminal_text.h"

int main(int argc, char **argv) {
    SimOptions opt;
    std::string error;
    switch (sim_parse_options(argc, argv, getenv("HOME"), getenv("XDG_DATA_HOME"), &opt, &error)) {
    case SIM_PARSE_RUN:
        break;
    case SIM_PARSE_HELP:
        fputs(SIM_USAGE, stdout);
        return 0;
    case SIM_PARSE_VERSION:
        fputs(SIM_VERSION, stdout);
        return 0;
    default:
        fprintf(stderr, "sim: %s\nsim: try 'brikfall-sim --help'\n", terminal_text(error).c_str());
        return 2;
    }

    if (opt.check_display) return sim_window_check_display(opt.quiet, false);
    // A window nobody can see is no use: say so before anything starts.
    if (!opt.headless && sim_window_check_display(true, true) != 0) return 1;
    if (const int status = sim_prepare(opt); status != 0) return status;

    int status = 0;
    if (opt.headless) {
        // The game's thread drives the manual clock: each of its sleeps moves
        // the time on at once, so the run goes as fast as the game computes.
        standin_clock_manual(true);
        status = sim_run_game(opt);
    } else {
        status = sim_window_main(opt);
    }
    return sim_finish(status);
}
