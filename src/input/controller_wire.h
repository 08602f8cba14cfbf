// The controller bridge's wire format: what the game reads from a datagram.
//
// A datagram is 64 bytes: "NXU", version 1, the bridge's send time stamp
// (u32 ms, little-endian) and a 56-byte input frame. The frame: "NXI",
// version 1, a constant 1, flags, sequence number, stream id, twelve axes,
// the held buttons, sixteen press counters and a CRC-16 over the 54 bytes
// before it. All numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int CONTROLLER_AXES = 12;
constexpr int CONTROLLER_BUTTONS = 16;
constexpr size_t CONTROLLER_DATAGRAM_SIZE = 64;
constexpr int CONTROLLER_AXIS_MAX = 10000; // axes run from -10000 to 10000

constexpr uint8_t FRAME_FLAG_NO_SIGNAL = 0x01;
constexpr uint8_t FRAME_FLAG_GAMEPAD = 0x02;
// With no signal an RC transmitter's throttle-style axis rests at its bottom.
constexpr int FRAME_RC_IDLE_AXIS = 6;
constexpr int16_t FRAME_RC_IDLE_VALUE = -10000;

struct ControllerFrame {
    uint32_t stream_id;
    uint16_t seq;
    uint16_t buttons;
    uint8_t flags;
    uint8_t press_counters[CONTROLLER_BUTTONS];
    int16_t axes[CONTROLLER_AXES];
};

// Checks a whole datagram's size and header and decodes its frame and time
// stamp; 0, or -1 leaving *frame and *stamp_ms untouched.
int datagram_decode(const uint8_t *bytes, size_t length, ControllerFrame *frame, uint32_t *stamp_ms);
// Makes a frame say "no signal": no buttons, sticks centred, and for an RC
// transmitter the throttle-style axis at its bottom end.
void frame_make_no_signal(ControllerFrame *frame);
