// The evdev mapping: which event lands on which axis or button, scaled and
// signed the way the game reads them.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "tools/bridge/bridge_evdev.h"

namespace {

// `raw` is in the device's units, `want` in the frame's -10000..10000.
struct AxisCase {
    unsigned code;
    int raw;
    int axis;
    int want;
};

class EvdevAxes : public ::testing::TestWithParam<AxisCase> {};

TEST_P(EvdevAxes, LandOnTheirAxisScaledAndSigned) {
    const AxisCase &c = GetParam();
    BridgeEvdev e;
    bridge_evdev_init(&e);
    BridgeInput in;
    bridge_input_reset(&in, BRIDGE_TYPE_GAMEPAD);
    bridge_evdev_apply(&e, EV_ABS, c.code, c.raw, &in);
    EXPECT_EQ(in.axes[c.axis], c.want);
    // The other axes must stay at 0, so an event that also moves a second axis fails.
    for (int i = 0; i < BRIDGE_AXES; ++i) {
        if (i != c.axis) {
            EXPECT_EQ(in.axes[i], 0) << "axis " << i;
        }
    }
}

// The stick values fit a default range of -32768..32767: 16384 lies 49152 steps above the minimum,
// and 49152 * 20000 / 65535 - 10000 is 5000. The hat reports only -1, 0 and 1, so 1 is already
// full deflection.
INSTANTIATE_TEST_SUITE_P(Codes, EvdevAxes,
                         ::testing::Values(AxisCase{ABS_X, 32767, 0, 10000},  // right is positive
                                           AxisCase{ABS_X, -32768, 0, -10000},
                                           AxisCase{ABS_RY, 32767, 3, -10000}, // evdev down is negative for the game
                                           AxisCase{ABS_RY, -32768, 3, 10000},
                                           AxisCase{ABS_Y, -32768, 1, 10000},
                                           AxisCase{ABS_RX, 16384, 2, 5000},
                                           AxisCase{ABS_HAT0X, 1, 8, 10000}));

TEST(EvdevAxes, TheDevicesOwnRangeIsUsed) {
    BridgeEvdev e;
    bridge_evdev_init(&e);
    // Stands in for the range a real device would report. Under the stick range of the cases
    // above, 255 would land near the centre instead of at 10000.
    for (BridgeAbsMap &m : e.abs)
        if (m.code == ABS_X) {
            m.min = 0;
            m.max = 255;
        }
    BridgeInput in;
    bridge_input_reset(&in, BRIDGE_TYPE_RC);
    bridge_evdev_apply(&e, EV_ABS, ABS_X, 255, &in);
    EXPECT_EQ(in.axes[0], 10000);
    bridge_evdev_apply(&e, EV_ABS, ABS_X, 0, &in);
    EXPECT_EQ(in.axes[0], -10000);
}

struct ButtonCase {
    unsigned code;
    int bit;
};

class EvdevButtons : public ::testing::TestWithParam<ButtonCase> {};

// Walks one button through the evdev values 1 (down), 2 (repeat) and 0 (up).
TEST_P(EvdevButtons, PressAndReleaseTheirBit) {
    const ButtonCase &c = GetParam();
    BridgeEvdev e;
    bridge_evdev_init(&e);
    BridgeInput in;
    bridge_input_reset(&in, BRIDGE_TYPE_GAMEPAD);
    bridge_evdev_apply(&e, EV_KEY, c.code, 1, &in);
    EXPECT_EQ(in.buttons, 1u << c.bit);
    bridge_evdev_apply(&e, EV_KEY, c.code, 2, &in); // autorepeat: no new press
    bridge_evdev_apply(&e, EV_KEY, c.code, 0, &in);
    EXPECT_EQ(in.buttons, 0);
    // The counter counts presses and keeps its value after the release; a 2 would mean that the
    // repeat was taken for a press.
    EXPECT_EQ(in.press_counters[c.bit], 1);
}

// BTN_SOUTH and BTN_TRIGGER both expect bit 0: gamepads and joysticks report different code
// ranges, and both are mapped onto the same bits.
INSTANTIATE_TEST_SUITE_P(Codes, EvdevButtons,
                         ::testing::Values(ButtonCase{BTN_SOUTH, 0}, ButtonCase{BTN_TR, 5}, ButtonCase{BTN_SELECT, 8},
                                           ButtonCase{BTN_START, 9}, ButtonCase{BTN_EAST, 1},
                                           ButtonCase{BTN_TRIGGER, 0}, ButtonCase{BTN_BASE6, 11}));

TEST(EvdevButtons, OtherEventsChangeNothing) {
    BridgeEvdev e;
    bridge_evdev_init(&e);
    BridgeInput in;
    bridge_input_reset(&in, BRIDGE_TYPE_GAMEPAD);
    bridge_evdev_apply(&e, EV_KEY, KEY_A, 1, &in);      // a keyboard key
    bridge_evdev_apply(&e, EV_KEY, BTN_DPAD_UP, 1, &in);
    bridge_evdev_apply(&e, EV_ABS, ABS_THROTTLE, 100, &in);
    bridge_evdev_apply(&e, EV_REL, REL_X, 5, &in);
    bridge_evdev_apply(&e, EV_SYN, SYN_REPORT, 0, &in);
    BridgeInput fresh;
    bridge_input_reset(&fresh, BRIDGE_TYPE_GAMEPAD);
    // Comparing the whole struct with a freshly reset one catches a change in any field, press
    // counters included.
    EXPECT_EQ(memcmp(&in, &fresh, sizeof in), 0);
}

// Covers two ways to fail: a path that cannot be opened, and /dev/null, which opens but does not
// answer as an input device.
TEST(EvdevOpen, NotADeviceSaysWhy) {
    BridgeEvdev e;
    BridgeInput in;
    bridge_input_reset(&in, BRIDGE_TYPE_GAMEPAD);
    std::string error;
    EXPECT_FALSE(bridge_evdev_open(&e, "/nonexistent/event0", &in, &error));
    EXPECT_EQ(error, "cannot open /nonexistent/event0: No such file or directory");
    EXPECT_FALSE(bridge_evdev_open(&e, "/dev/null", &in, &error));
    // rfind from position 0 matches only at the start, so the message may go on with further
    // detail.
    EXPECT_EQ(error.rfind("/dev/null is not an input device", 0), 0u) << error;
    EXPECT_EQ(e.fd, -1);
}

} // namespace
