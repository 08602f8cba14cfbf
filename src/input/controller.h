// Client side of the controller bridge link: a bridge process on the goggles
// relays a phone gamepad or an RC transmitter as UDP datagrams on loopback.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t CONTROLLER_BRIDGE_PORT = 26356;
constexpr int CONTROLLER_AXES = 12;
constexpr int CONTROLLER_BUTTONS = 16;
constexpr size_t CONTROLLER_DATAGRAM_SIZE = 64;
constexpr size_t CONTROLLER_FRAME_SIZE = 56;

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

struct ControllerFrame {
    uint32_t stream_id;
    uint16_t seq;
    uint16_t buttons;
    uint8_t flags;
    uint8_t press_counters[CONTROLLER_BUTTONS];
    int16_t axes[CONTROLLER_AXES];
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

int controller_open(ControllerLink *link);
int controller_poll(ControllerLink *link);
int controller_active(const ControllerLink *link);
void controller_close(ControllerLink *link);
int axis_deadzone(int value, int deadzone);

// Internal steps, public for tests.
int link_open(ControllerLink *link, int port);
void link_close(ControllerLink *link);
int link_receive(ControllerLink *link);
int frame_decode(const uint8_t *bytes, size_t length, ControllerFrame *out);
uint16_t frame_crc16(const uint8_t *bytes, size_t count);
