// The jobs of a simulator run, one file each, as sim_run.cpp calls them:
// *_prepare from sim_prepare (in this order), *_start from sim_run_game,
// *_turn from sim_hook between the game's turns, *_finish from sim_finish.
// A prepare that returns false (or a status) has printed the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/frontend/sim.h"
#include "tools/bridge/bridge_proto.h"
#include "tools/bridge/bridge_script.h"

// Where the game stands at a turn: its time in ms since the run began, and
// the frames and key polls its main loop has run.
struct SimTurn {
    uint32_t ms;
    uint32_t frames;
    uint32_t polls;
};

// ---- sim_log.cpp: the lines on stderr, and the game's changes of state ----
void sim_log_set_quiet(bool quiet);
// "sim: ..." unless --quiet.
void sim_say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A line about something that went wrong: also with --quiet.
void sim_complain(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void sim_log_start();
// A line when the game's state or its pause has changed since the last turn.
void sim_log_turn(uint32_t t);

// ---- sim_folders.cpp: folders that files are written in ----
// Whether `path` is a folder; false with errno set when not.
bool sim_is_folder(const std::string &path);
// Whether the folder `file` is to be written in is there; false with errno set.
bool sim_folder_exists_for(const std::string &file);
// mkdir -p; false with errno set when a part cannot be made.
bool sim_make_dirs(const std::string &path);

// ---- sim_standins.cpp: the goggles' devices ----
// Panel, video mode and best-score folder of the stand-ins.
bool sim_standins_prepare(const SimOptions &o);
void sim_standins_start();
// Empties the stand-ins' logs that grow with every frame or tone.
void sim_standins_turn(uint32_t t);
// After the game: what its refusal to start (status 2) meant, in English.
void sim_standins_finish(int status);

// ---- sim_script.cpp: the --input script ----
// 0, or 2 for a script that cannot be loaded or asks what this run cannot do.
int sim_script_prepare(const SimOptions &o);
const Script &sim_script();
void sim_script_start();
// Hands the lines due at this turn to the keys, the shots and the controller.
void sim_script_turn(const SimTurn &turn);
// "; line N of NAME (VERB) was still waiting...", or "" when the script is done.
std::string sim_script_waiting_line();
// Says where the script stood when the game ended by itself.
void sim_script_finish(bool stopped);

// ---- sim_autoplay.cpp: the simulator's own hand on the goggle keys ----
void sim_autoplay_prepare();
void sim_autoplay_turn(uint32_t t);

// ---- sim_record.cpp: --record ----
bool sim_record_prepare(const SimOptions &o);
// Closes a recording begun by a run that will not start.
void sim_record_abandon();
void sim_record_start();
// Writes what changed in the keys on the ADC since the last turn, and in what
// the game's link took from the controller at the frame since.
void sim_record_turn(const SimTurn &turn);
// Ends the recording at `last_ms`; false when it could not be written.
bool sim_record_finish(uint32_t last_ms);

// ---- sim_shots.cpp: PNG pictures: --shot, script shot lines, --frames ----
// The frames' folder made, the shots' folders there.
bool sim_shots_prepare(const SimOptions &o, const Script &script);
void sim_shots_start();
void sim_shoot(const std::string &path, uint32_t t);
void sim_shots_turn(uint32_t t);
// Shots the game ended before; then the frames written.
void sim_shots_finish_missed(uint32_t last_ms);
void sim_shots_finish_frames();
// Whether every shot and frame asked for was written.
bool sim_shots_ok();

// ---- sim_gif.cpp: --gif ----
bool sim_gif_prepare(const SimOptions &o);
// Removes the GIF begun by a run that will not start.
void sim_gif_abandon();
void sim_gif_start();
void sim_gif_turn(uint32_t t);
// Finishes the file; false when it could not be written.
bool sim_gif_finish();

// ---- sim_window_frames.cpp: newly shown pages handed to the window thread ----
void sim_window_frames_turn();

// ---- sim_bridge.cpp: the controller bridge ----
// false when the script's controller lines cannot be relayed.
bool sim_bridge_prepare(const SimOptions &o, const Script &script);
// The controller as it is now (a copy taken under its lock).
BridgeInput sim_controller_now();
void sim_bridge_turn();
void sim_bridge_finish();

// ---- sim_stop.cpp: the game-time limit and the script's deadline ----
// Whether the game ends by itself with these arguments, read by the game's
// own rule: --seconds N (the last one counts; 0, negative or not a number is
// no limit, more than 3600 is 3600), --probe, or a usage error.
bool sim_game_ends_itself(const std::vector<std::string> &game_args);
void sim_stop_prepare(const SimOptions &o, const Script &script);
void sim_stop_start();
void sim_stop_turn(uint32_t t);
// Whether the limit or the deadline stopped the run.
bool sim_stopped();
