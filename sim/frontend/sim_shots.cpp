// The run's PNG pictures of the shown page: the shots that --shot and the
// script's shot lines ask for, and the --frames series.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/frontend/png_writer.h"
#include "sim/frontend/safe_file.h"
#include "sim/frontend/sim_run_internal.h"

namespace {

// Before the run this checks that the pictures have somewhere to go, then writes them as game time
// passes. sim_shots_prepare keeps a pointer to the options, so it must come first and the options
// must outlive the run. A turn takes all the --shot pictures that are due but at most one frame,
// while script shots arrive through sim_shoot directly. A failure is reported and remembered for
// sim_shots_ok, and the game goes on.
const SimOptions *opt = nullptr;
size_t next_shot = 0;
uint32_t next_frame_ms = 0;
unsigned frames_written = 0;
std::string first_frame, last_frame;
// Something asked for could not be written.
bool failed = false;
// Ends the frame series at its first failure; single shots are still tried.
bool frames_failed = false;

// The file is named after the time the frame was due, not the turn's time. With a frame every 40
// ms, a turn at 95 ms that finds 40 still due writes frame-0000040.png and moves on to 120,
// leaving out 80. The interval must be above zero, or the loop at the end would not finish;
// sim_shots_turn checks that.
void write_frame(uint32_t t) {
    char name[32];
    snprintf(name, sizeof name, "frame-%07u.png", static_cast<unsigned>(next_frame_ms));
    const std::string path = opt->frames_dir + "/" + name;
    std::string why;
    if (png_write_shown_page(path.c_str(), &why)) {
        frames_written++;
        if (first_frame.empty()) first_frame = name;
        last_frame = name;
    } else {
        sim_complain("frame %s: %s; no more frames are written", path.c_str(), why.c_str());
        failed = frames_failed = true;
    }
    while (next_frame_ms <= t) next_frame_ms += opt->frames_every_ms;
}

} // namespace

bool sim_shots_prepare(const SimOptions &o, const Script &script) {
    opt = &o;
    if (o.frames_every_ms > 0) {
        // The frames' own folder is made when missing; the one it is in must be there.
        if ((mkdir(o.frames_dir.c_str(), 0755) != 0 && errno != EEXIST) || !sim_is_folder(o.frames_dir)) {
            sim_complain("frames %s: %s", o.frames_dir.c_str(), strerror(errno));
            return false;
        }
    }
    // Everything else to be written goes into folders that are there already.
    std::vector<std::string> shots;
    // Both kinds of shot are checked together, so a bad path is refused before the game starts and
    // not in the middle of a run.
    for (const SimShot &sh : o.shots) shots.push_back(sh.path);
    for (const ScriptEvent &e : script.events)
        if (e.verb == SCRIPT_SHOT) shots.push_back(e.text);
    for (const std::string &path : shots) {
        if (!sim_folder_exists_for(path)) {
            sim_complain("shot %s: %s", path.c_str(), strerror(errno));
            return false;
        }
        if (const std::string why = safe_file_refusal(path); !why.empty()) {
            sim_complain("shot %s: %s", path.c_str(), why.c_str());
            return false;
        }
    }
    return true;
}

void sim_shots_start() {
    next_shot = 0;
    // The first frame is due after one full interval, not at 0 ms.
    next_frame_ms = opt->frames_every_ms;
    frames_written = 0;
    failed = frames_failed = false;
}

void sim_shoot(const std::string &path, uint32_t t) {
    std::string why;
    if (png_write_shown_page(path.c_str(), &why)) {
        sim_say("%u ms: shot %s", t, path.c_str());
    } else {
        sim_complain("shot %s: %s", path.c_str(), why.c_str());
        failed = true;
    }
}

void sim_shots_turn(uint32_t t) {
    // Catches up on several shots in one turn. They are taken in list order, so one that is not
    // yet due holds back those behind it.
    while (next_shot < opt->shots.size() && opt->shots[next_shot].at_ms <= t)
        sim_shoot(opt->shots[next_shot++].path, t);
    if (opt->frames_every_ms > 0 && !frames_failed && t >= next_frame_ms) write_frame(t);
}

// What is left from next_shot on was never tried, and each such shot makes the run count as
// failed.
void sim_shots_finish_missed(uint32_t last_ms) {
    for (size_t i = next_shot; opt != nullptr && i < opt->shots.size(); ++i) {
        sim_complain("shot %s at %u ms not taken: the game ended at %u ms", opt->shots[i].path.c_str(),
                     opt->shots[i].at_ms, last_ms);
        failed = true;
    }
}

void sim_shots_finish_frames() {
    if (frames_written > 0)
        sim_say("%u frames in %s/ (%s .. %s)", frames_written, opt->frames_dir.c_str(), first_frame.c_str(),
                last_frame.c_str());
}

bool sim_shots_ok() { return !failed; }
