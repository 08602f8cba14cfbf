// A Linux gamepad or joystick (an RC transmitter on USB shows as one) read
// through evdev, as a source of the development bridge.
//
//   ABS_X  -> axis 0          ABS_Y  -> axis 1 (inverted: up is positive)
//   ABS_RX -> axis 2          ABS_RY -> axis 3 (inverted: down is negative)
//   ABS_Z  -> axis 4          ABS_RZ -> axis 5
//   ABS_HAT0X -> axis 8       ABS_HAT0Y -> axis 9 (inverted)
//   BTN_SOUTH A 0, BTN_EAST B 1, BTN_WEST X 2, BTN_NORTH Y 3, BTN_TL L1 4,
//   BTN_TR R1 5, BTN_TL2 L2 6, BTN_TR2 R2 7, BTN_SELECT 8, BTN_START 9,
//   BTN_THUMBL 10, BTN_THUMBR 11, BTN_MODE 12; joystick buttons
//   BTN_TRIGGER.. in order from bit 0.
//
// Every axis is scaled from the device's own range to -10000..10000.
#pragma once

#include <string>

#include "tools/bridge/bridge_proto.h"

struct libevdev;

// One mapped device axis: where it goes and the device's range.
struct BridgeAbsMap {
    unsigned code;  // ABS_*
    int axis;       // 0..11
    bool invert;
    int min, max;   // the device's range (set when a device is opened)
};

constexpr int BRIDGE_ABS_MAPPED = 8;

// false in a build without libevdev (the goggles' build of the bridge, for
// the emulated goggles): no device can be opened, only scripts are relayed.
extern const bool bridge_evdev_available;

struct BridgeEvdev {
    int fd;              // -1: no device
    libevdev *dev;
    std::string path;
    std::string name;
    BridgeAbsMap abs[BRIDGE_ABS_MAPPED];
};

// The mapping with a default range of -32768..32767 on every axis.
void bridge_evdev_init(BridgeEvdev *e);
// Button bit for an evdev key code; -1 when the code is not relayed.
int bridge_evdev_button_bit(unsigned code);
// Applies one event (EV_KEY or EV_ABS; others are ignored) to the input.
void bridge_evdev_apply(const BridgeEvdev *e, unsigned type, unsigned code, int value, BridgeInput *in);

// Opens a device, takes its ranges and its current state into `in`.
// false with a message when it cannot be opened or is not a gamepad.
bool bridge_evdev_open(BridgeEvdev *e, const std::string &path, BridgeInput *in, std::string *error);
// The first gamepad or joystick under /dev/input/; "" when none.
std::string bridge_evdev_find();
// Takes every queued event into `in`. false: the device is gone (closed then).
bool bridge_evdev_read(BridgeEvdev *e, BridgeInput *in);
void bridge_evdev_close(BridgeEvdev *e);
