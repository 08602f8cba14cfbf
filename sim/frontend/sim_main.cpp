// brikfall-sim: the game on a PC. See sim.h and `brikfall-sim --help`.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/frontend/sim.h"
#include "sim/standin_clock.h"

int main(int argc, char **argv) {
    SimOptions opt;
    std::string error;
    switch (sim_parse_options(argc, argv, getenv("HOME"), getenv("XDG_DATA_HOME"), &opt, &error)) {
    case 0:
        break;
    case 1:
        fputs(SIM_USAGE, stdout);
        return 0;
    default:
        fprintf(stderr, "brikfall-sim: %s\n\n%s", error.c_str(), SIM_USAGE);
        return 2;
    }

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
    sim_finish(status);
    return status;
}
