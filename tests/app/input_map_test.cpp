// The rules from goggle keys and controller to GameInput, case by case: the
// pure function alone, with what the previous frame left as an input.
#include <gtest/gtest.h>

#include "src/app/input_map.h"
#include "src/input/keys.h"

namespace {

// The table expects both codes, 0 and 4, to launch and fire. Because 0 is a real key, an idle key
// must be given as NO and never as 0.
constexpr int MIDDLE = 0;
constexpr int FIRE_KEY = 4;
constexpr int NO = KEY_NONE;
// One bit per button, so a row can OR several into held or pressed.
constexpr uint16_t PAD_A = 0x01, PAD_R1 = 0x20, PAD_SELECT = 0x100, PAD_START = 0x200, PAD_B = 0x02;

// OFF becomes an idle link with active passed as false; PAD and RC are active links of that
// controller type.
enum Ctl { OFF, PAD, RC };

// Rows fill this by position, so the field order must match the table. The memory in before is
// what the previous frame left, and after is what this frame must hand on.
struct Case {
    const char *what;
    int key_event, held_key;
    Ctl ctl;
    uint16_t held, pressed;
    int16_t axis0, axis3;
    ControllerMemory before;
    // expected
    bool fire_pressed, pause_pressed, fire_held;
    float axis;
    ControllerMemory after;
};

constexpr ControllerMemory FRESH{false, 0, false};
// Of the four memories here, the only one from which a stick at -7500 counts as a new launch: RC
// was active in the previous frame and its stick was up.
constexpr ControllerMemory RC_UP{true, CONTROLLER_RC, false};
// With the stick already down, staying down still fires but gives no second launch.
constexpr ControllerMemory RC_DOWN{true, CONTROLLER_RC, true};
constexpr ControllerMemory PAD_SEEN{true, CONTROLLER_GAMEPAD, false};

// The RC stick counts as down from -7500, so -7499 is up. An inactive link clears the stick flag,
// while a gamepad frame leaves it as it was, as the last row shows.
const Case CASES[] = {
    {"nothing", NO, NO, OFF, 0, 0, 0, 0, FRESH, false, false, false, 0.0f, FRESH},
    {"MIDDLE pressed and held", MIDDLE, MIDDLE, OFF, 0, 0, 0, 0, FRESH, true, false, true, 0.0f, FRESH},
    {"the fire key is MIDDLE", FIRE_KEY, FIRE_KEY, OFF, 0, 0, 0, 0, FRESH, true, false, true, 0.0f, FRESH},
    {"BACK pauses", KEY_BACK, NO, OFF, 0, 0, 0, 0, FRESH, false, true, false, 0.0f, FRESH},
    {"LEFT held is passed on, not fire", KEY_LEFT, KEY_LEFT, OFF, 0, 0, 0, 0, FRESH, false, false, false, 0.0f,
     FRESH},
    {"PLAY is no game key", KEY_PLAY, KEY_PLAY, OFF, 0, 0, 0, 0, FRESH, false, false, false, 0.0f, FRESH},
    {"inactive link: its buttons count for nothing", NO, NO, OFF, PAD_A, PAD_A, 9000, -9000, RC_DOWN, false,
     false, false, 0.0f, {false, CONTROLLER_RC, false}},
    {"pad A pressed and held", NO, NO, PAD, PAD_A, PAD_A, 0, 0, FRESH, true, false, true, 0.0f, PAD_SEEN},
    {"pad R1 held fires", NO, NO, PAD, PAD_R1, 0, 0, 0, PAD_SEEN, false, false, true, 0.0f, PAD_SEEN},
    {"pad START launches, does not fire", NO, NO, PAD, PAD_START, PAD_START, 0, 0, PAD_SEEN, true, false, false,
     0.0f, PAD_SEEN},
    {"pad SELECT pauses", NO, NO, PAD, 0, PAD_SELECT, 0, 0, PAD_SEEN, false, true, false, 0.0f, PAD_SEEN},
    {"pad B does nothing", NO, NO, PAD, PAD_B, PAD_B, 0, 0, PAD_SEEN, false, false, false, 0.0f, PAD_SEEN},
    {"pad stick inside the dead zone", NO, NO, PAD, 0, 0, 200, 0, PAD_SEEN, false, false, false, 0.0f, PAD_SEEN},
    {"pad stick full right", NO, NO, PAD, 0, 0, 10000, 0, PAD_SEEN, false, false, false, 4.0f, PAD_SEEN},
    {"pad stick full left", NO, NO, PAD, 0, 0, -10000, 0, PAD_SEEN, false, false, false, -4.0f, PAD_SEEN},
    {"goggle key and pad together", KEY_BACK, MIDDLE, PAD, PAD_A, PAD_A, 0, 0, PAD_SEEN, true, true, true, 0.0f,
     PAD_SEEN},
    {"RC stick down after RC was up: launch and fire", NO, NO, RC, 0, 0, 0, -7500, RC_UP, true, false, true, 0.0f,
     RC_DOWN},
    {"RC stick kept down: fire, no launch", NO, NO, RC, 0, 0, 0, -7500, RC_DOWN, false, false, true, 0.0f, RC_DOWN},
    {"RC stick at -7499 is not down", NO, NO, RC, 0, 0, 0, -7499, RC_DOWN, false, false, false, 0.0f, RC_UP},
    {"RC newly active with the stick down: no launch", NO, NO, RC, 0, 0, 0, -10000, FRESH, false, false, true,
     0.0f, RC_DOWN},
    {"RC after a gamepad: no launch", NO, NO, RC, 0, 0, 0, -10000, PAD_SEEN, false, false, true, 0.0f, RC_DOWN},
    {"RC buttons mean nothing", NO, NO, RC, PAD_A | PAD_SELECT, PAD_A | PAD_SELECT, 0, 0, RC_UP, false, false,
     false, 0.0f, RC_UP},
    {"RC left stick steers", NO, NO, RC, 0, 0, -10000, 0, RC_UP, false, false, false, -4.0f, RC_UP},
    {"a gamepad keeps the RC stick memory", NO, NO, PAD, 0, 0, 0, 0, RC_DOWN, false, false, false, 0.0f,
     {true, CONTROLLER_GAMEPAD, true}},
};

TEST(InputMap, EveryRuleFromKeysAndControllerToGameInput) {
    for (const Case &c : CASES) {
        ControllerLink link{};
        // Buttons and axes are filled in even for OFF, so the inactive row shows that the mapping
        // itself ignores them.
        link.state = c.ctl == OFF ? LINK_IDLE : LINK_ACTIVE;
        link.type = c.ctl == PAD ? CONTROLLER_GAMEPAD : CONTROLLER_RC;
        link.held = c.held;
        link.pressed = c.pressed;
        link.axes[0] = c.axis0;
        link.axes[3] = c.axis3;
        const MappedInput m = input_map(c.key_event, c.held_key, link, c.ctl != OFF, c.before);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's
        // text tells which one failed.
        EXPECT_EQ(m.input.fire_pressed, c.fire_pressed) << c.what;
        EXPECT_EQ(m.input.pause_pressed, c.pause_pressed) << c.what;
        EXPECT_EQ(m.input.fire_held, c.fire_held) << c.what;
        // Compared with the row's own input: the held key passes through unchanged, even PLAY or a
        // key that also fires.
        EXPECT_EQ(m.input.held_key, c.held_key) << c.what;
        EXPECT_FLOAT_EQ(m.input.axis, c.axis) << c.what;
        EXPECT_EQ(m.memory.was_active, c.after.was_active) << c.what;
        EXPECT_EQ(m.memory.prev_type, c.after.prev_type) << c.what;
        EXPECT_EQ(m.memory.rc_stick_was_down, c.after.rc_stick_was_down) << c.what;
    }
}

// The table pins the ends, 200 giving 0 and 10000 giving 4; this checks a point between them.
TEST(InputMap, TheStickIsRescaledPastTheDeadZone) {
    ControllerLink link{};
    link.state = LINK_ACTIVE;
    link.type = CONTROLLER_GAMEPAD;
    link.axes[0] = 5100; // (5100 - 200) / 9800 of the range
    const MappedInput m = input_map(KEY_NONE, KEY_NONE, link, true, FRESH);
    // That is half the range, so 2.0. Scaling the raw 5100 without removing the dead zone would
    // give 2.04 and fail.
    EXPECT_FLOAT_EQ(m.input.axis, 5000.0f / 10000.0f * 4.0f);
}

} // namespace
