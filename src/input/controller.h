// Client side of the controller bridge link: a bridge process on the goggles
// relays a phone gamepad or an RC transmitter as UDP datagrams on loopback.
#pragma once

#include <cstdint>

#include "src/input/controller_wire.h"

enum LinkState : int32_t {
    LINK_ERROR = -1,
    LINK_NO_BRIDGE = 0,
    LINK_IDLE = 1,
    LINK_ACTIVE = 2,
};

enum ControllerType : int32_t {
    CONTROLLER_RC = 0,
    CONTROLLER_GAMEPAD = 1,
};

struct ControllerLink {
    int32_t fd;
    int32_t port;
    int32_t live;
    int32_t have_frame;
    int32_t frame_no_signal;
    int32_t frame_time_ms;
    int32_t next_hello_ms;
    ControllerFrame frame;
    uint16_t poll_presses[CONTROLLER_BUTTONS];
    int32_t state;       // LinkState
    int32_t type;        // ControllerType of the last live frame
    int32_t had_signal;
    int16_t axes[CONTROLLER_AXES];
    uint16_t held;
    uint16_t pressed;
    int32_t open_failed;
    int32_t open_errno;
    int32_t opened_ms;
};

// Clears the record and opens the socket towards the bridge port: 0, or -1
// with state LINK_ERROR and open_errno set (the link then stays dead).
int controller_open(ControllerLink *link);
// Once per frame: subscribe when due, drain the socket, update the public
// fields. 1 when live controller data is held, else 0.
int controller_poll(ControllerLink *link);
// 1 when link is not null and its state is LINK_ACTIVE.
int controller_active(const ControllerLink *link);
// Closes the socket and clears held, pressed and axes; state is kept.
void controller_close(ControllerLink *link);
// Dead zone and rescale of one +-10000 axis: |value| <= deadzone gives 0, the
// rest is stretched back to the full range.
int axis_deadzone(int value, int deadzone);
