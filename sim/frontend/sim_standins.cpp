// The goggles' devices for a run: the stand-in framebuffer's panel, the
// video mode the remote I2C device reports, the best-score folder, the
// stand-ins' logs kept short in a long run, and what the game's refusal to
// start in another mode means.
#include <cerrno>
#include <cstring>

#include "sim/fake_fb.h"
#include "sim/fake_i2c.h"
#include "sim/fake_pwm.h"
#include "sim/frontend/sim_run_internal.h"
#include "sim/standin.h"

namespace {

// Logs of the stand-ins that grow with every frame or tone are emptied this
// often, so that a long run keeps its size.
constexpr uint32_t SIM_TRIM_EVERY_MS = 1000;

const SimOptions *opt = nullptr;
uint32_t last_trim_ms = 0;

// Says in English what the game's Polish refusal lines mean.
void explain_refusal() {
    switch (opt->mode) {
    case SIM_MODE_HDMI:
        sim_complain("the game refused to start: the goggles report their HDMI mode (--mode hdmi), and it starts only "
                     "in their normal mode (--mode normal)");
        break;
    case SIM_MODE_AV:
        sim_complain("the game refused to start: the goggles report their AV mode (--mode av), and it starts only in "
                     "their normal mode (--mode normal)");
        break;
    case SIM_MODE_NONE:
        sim_complain("the game refused to start: the goggles have no remote I2C device to report their video mode "
                     "(--mode none), and it starts only in their normal mode (--mode normal)");
        break;
    case SIM_MODE_NORMAL:
        break;
    }
}

} // namespace

bool sim_standins_prepare(const SimOptions &o) {
    opt = &o;
    standin_reset();
    fakefb_set_panel(o.panel);
    switch (o.mode) {
    case SIM_MODE_NORMAL:
        fakei2c_set_readings({{0x01, 0x00, 0x00}});
        break;
    case SIM_MODE_HDMI:
        fakei2c_set_readings({{0x02, 0x00, 0x00}});
        break;
    case SIM_MODE_AV:
        fakei2c_set_readings({{0x02, 0x02, 0x01}});
        break;
    case SIM_MODE_NONE:
        fakei2c().present = false;
        break;
    }

    // The goggles keep the best score in /record/norax-x/data/; the stand-in
    // maps /record/ onto the data folder.
    const std::string record_dir = o.data_dir + "/norax-x/data";
    if (!sim_make_dirs(record_dir)) {
        sim_complain("cannot make the data folder %s: %s", record_dir.c_str(), strerror(errno));
        return false;
    }
    standin_set_record_dir(o.data_dir.c_str());
    return true;
}

void sim_standins_start() { last_trim_ms = 0; }

void sim_standins_turn(uint32_t t) {
    if (t - last_trim_ms >= SIM_TRIM_EVERY_MS) {
        last_trim_ms = t;
        fakefb().log.clear();
        fakepwm_clear_writes();
    }
}

void sim_standins_finish(int status) {
    if (status == 2 && opt != nullptr && opt->mode != SIM_MODE_NORMAL && fakei2c().open_tries > 0 &&
        fakefb().open_count == 0)
        explain_refusal();
}
