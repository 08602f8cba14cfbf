// One run of the game in the simulator: set up from the options, the game's
// own app_main, the work done between its turns (sim_hook) and the end of
// the run. Each job has a file of its own (sim_run_internal.h lists them);
// this one calls them in order.
#include <vector>

#include "sim/frontend/sim_keys.h"
#include "sim/frontend/sim_run_internal.h"
#include "sim/standin_clock.h"
#include "src/app/app_main.h"
#include "src/app/main_loop_internal.h"

namespace {

const SimOptions *opt = nullptr;
int64_t start_ns = 0;
uint32_t last_ms = 0;

} // namespace

int sim_prepare(const SimOptions &o) {
    opt = &o;
    sim_log_set_quiet(o.quiet);
    if (!sim_standins_prepare(o)) return 1;
    if (const int status = sim_script_prepare(o); status != 0) return status;
    const Script &script = sim_script();
    if (!sim_shots_prepare(o, script)) return 1;
    if (!sim_gif_prepare(o)) return 1;
    if (!sim_record_prepare(o)) {
        sim_gif_abandon();
        return 1;
    }
    sim_keys_clear();
    sim_autoplay_prepare();
    if (!sim_bridge_prepare(o, script)) {
        sim_record_abandon();
        sim_gif_abandon();
        return 1;
    }
    sim_stop_prepare(o, script);
    return 0;
}

int sim_run_game(const SimOptions &o) {
    std::vector<const char *> argv{"nrxbrikfall"};
    for (const std::string &a : o.game_args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    start_ns = standin_clock_now_ns();
    last_ms = 0;
    sim_shots_start();
    sim_standins_start();
    sim_script_start();
    sim_stop_start();
    sim_gif_start();
    sim_record_start();
    sim_log_start();
    standin_clock_set_hook(sim_hook);
    const int status = app_main(static_cast<int>(argv.size() - 1), argv.data());
    standin_clock_set_hook(nullptr);
    return status;
}

void sim_hook(int64_t now_ns) {
    // Where the game stands: its time, and the frames and key polls its main
    // loop has run (both 0 until the loop begins).
    const SimTurn turn = {static_cast<uint32_t>((now_ns - start_ns) / 1000000),
                          static_cast<uint32_t>(loop_state.frame_count), static_cast<uint32_t>(loop_state.poll_count)};
    const uint32_t t = turn.ms;
    last_ms = t;
    sim_log_turn(t);
    sim_stop_turn(t);
    sim_script_turn(turn);
    if (opt->autoplay) sim_autoplay_turn(t);
    // Inside the key read's settle wait the line stays as the poll found it
    // (sim_keys.h); what changed meanwhile goes on at the next hook.
    if (!sim_keys_read_in_progress()) sim_keys_apply(static_cast<int>(turn.polls));
    sim_record_turn(turn); // what the game will read: the keys as they are on the ADC
    sim_shots_turn(t);
    sim_gif_turn(t);
    sim_window_frames_turn();
    sim_standins_turn(t);
    sim_bridge_turn();
}

int sim_finish(int status) {
    sim_shots_finish_missed(last_ms);
    sim_script_finish(sim_stopped());
    sim_shots_finish_frames();
    const bool gif_ok = sim_gif_finish();
    const bool record_ok = sim_record_finish(last_ms);
    sim_bridge_finish();
    sim_keys_clear();
    sim_standins_finish(status);
    if (status != 0) {
        sim_say("nrxbrikfall ended with status %d", status);
        return status;
    }
    if (sim_stopped()) return SIM_STATUS_TIME_LIMIT;
    return sim_shots_ok() && gif_ok && record_ok ? 0 : 1;
}
