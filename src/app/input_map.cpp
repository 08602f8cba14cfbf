// Goggle keys and controller to GameInput.
//
// Goggle keys: MIDDLE (0) and the fire key (4) launch, resume and fire, BACK
// pauses, LEFT and RIGHT steer (the game reads the held key). A gamepad: A,
// R1 or START launch, A or R1 held fire, SELECT pauses, the left stick
// steers. An RC transmitter: the left stick steers, the right stick pushed
// three quarters down fires while held and launches as it crosses; it cannot
// pause.
#include "src/app/input_map.h"

#include "src/input/keys.h"

namespace {

constexpr int STICK_DEADZONE = 200;
constexpr int RC_FIRE_BELOW = -7499;
constexpr uint16_t PAD_LAUNCH_MASK = 0x221; // A, R1, START
constexpr uint16_t PAD_FIRE_MASK = 0x21;    // A, R1
constexpr uint16_t PAD_PAUSE_MASK = 0x100;  // SELECT

bool is_fire_key(int k) { return k == 0 || k == 4; }

} // namespace

MappedInput input_map(int key_event, int held_key, const ControllerLink &link, bool link_active,
                      const ControllerMemory &before) {
    ControllerMemory m = before;
    bool launch = false, fire = false, pause = false;
    float axis = 0.0f;
    if (link_active) {
        const int stick = axis_deadzone(link.axes[0], STICK_DEADZONE);
        if (link.type == CONTROLLER_GAMEPAD) {
            launch = (link.pressed & PAD_LAUNCH_MASK) != 0;
            fire = (link.held & PAD_FIRE_MASK) != 0;
            pause = (link.pressed & PAD_PAUSE_MASK) != 0;
        } else {
            const bool down = link.axes[3] < RC_FIRE_BELOW;
            fire = down;
            launch = down && before.was_active && before.prev_type == CONTROLLER_RC && !before.rc_stick_was_down;
            m.rc_stick_was_down = down;
        }
        m.was_active = true;
        m.prev_type = link.type;
        axis = static_cast<float>(stick) / 10000.0f * 4.0f;
    } else {
        m.was_active = false;
        m.rc_stick_was_down = false;
    }

    MappedInput out{};
    out.input.fire_pressed = is_fire_key(key_event) || launch;
    out.input.pause_pressed = key_event == KEY_BACK || pause;
    out.input.fire_held = is_fire_key(held_key) || fire;
    out.input.held_key = held_key;
    out.input.axis = axis;
    out.memory = m;
    return out;
}
