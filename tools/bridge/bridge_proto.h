// The controller bridge's side of the link: the input state a source keeps
// (a gamepad, an RC transmitter, a script) and the encoder that turns it into
// the 64-byte input datagram the game's link reads.
//
//   datagram  0  "NXU", 1, stamp_ms (u32)            8 bytes
//             8  input frame                         56 bytes
//   frame     0  "NXI", 1, 1, flags, seq (u16), stream_id (u32),
//            12  12 axes (s16), buttons (u16), 16 press counters (u8),
//            54  CRC-16/CCITT-FALSE of bytes 0..53
//
// Every multi-byte field is little-endian. This encoder is written from the
// wire format alone and shares no code with the game's decoder, so a test
// that runs one against the other checks both.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t BRIDGE_DEFAULT_PORT = 26356;
constexpr size_t BRIDGE_DATAGRAM_SIZE = 64;
constexpr size_t BRIDGE_FRAME_SIZE = 56;
constexpr int BRIDGE_AXES = 12;
constexpr int BRIDGE_BUTTONS = 16;
constexpr int BRIDGE_AXIS_MAX = 10000;

// Controller type as the frame's flags carry it (bit 1).
constexpr int BRIDGE_TYPE_RC = 0;
constexpr int BRIDGE_TYPE_GAMEPAD = 1;

constexpr uint8_t BRIDGE_FLAG_NO_SIGNAL = 0x01;
constexpr uint8_t BRIDGE_FLAG_GAMEPAD = 0x02;

// Gamepad button bits.
constexpr int BRIDGE_BTN_A = 0;
constexpr int BRIDGE_BTN_B = 1;
constexpr int BRIDGE_BTN_X = 2;
constexpr int BRIDGE_BTN_Y = 3;
constexpr int BRIDGE_BTN_L1 = 4;
constexpr int BRIDGE_BTN_R1 = 5;
constexpr int BRIDGE_BTN_L2 = 6;
constexpr int BRIDGE_BTN_R2 = 7;
constexpr int BRIDGE_BTN_SELECT = 8;
constexpr int BRIDGE_BTN_START = 9;
constexpr int BRIDGE_BTN_L3 = 10;
constexpr int BRIDGE_BTN_R3 = 11;
constexpr int BRIDGE_BTN_MODE = 12;

// Axes: the left stick's horizontal position (positive right) and the right
// stick's vertical position (positive up, negative down) are the two the game
// reads; the others are relayed for completeness.
constexpr int BRIDGE_AXIS_LEFT_X = 0;
constexpr int BRIDGE_AXIS_LEFT_Y = 1;
constexpr int BRIDGE_AXIS_RIGHT_X = 2;
constexpr int BRIDGE_AXIS_RIGHT_Y = 3;
constexpr int BRIDGE_AXIS_LEFT_TRIGGER = 4;
constexpr int BRIDGE_AXIS_RIGHT_TRIGGER = 5;
// An RC transmitter without signal reports this channel at its low end.
constexpr int BRIDGE_AXIS_RC_IDLE_LOW = 6;
constexpr int BRIDGE_AXIS_HAT_X = 8;
constexpr int BRIDGE_AXIS_HAT_Y = 9;

// What a source says about its controller right now.
struct BridgeInput {
    bool live;                              // a controller is there and delivering
    int type;                               // BRIDGE_TYPE_RC or BRIDGE_TYPE_GAMEPAD
    int16_t axes[BRIDGE_AXES];              // -10000..10000
    uint16_t buttons;                       // bit i: button i held
    uint8_t press_counters[BRIDGE_BUTTONS]; // presses since the stream began, mod 256
};

// No controller, type `type`, everything centred, no presses counted.
void bridge_input_reset(BridgeInput *in, int type);
// Sets button `bit` (0..15) held or released; a move from released to held
// counts one press. Out-of-range bits are ignored.
void bridge_input_button(BridgeInput *in, int bit, bool down);
// Sets one axis (0..11), clamped to -10000..10000. Out-of-range axes are ignored.
void bridge_input_axis(BridgeInput *in, int axis, int value);
// Scales a raw reading of a device axis with range [min, max] to -10000..10000
// (centre of the range = 0, ends = the ends). A degenerate range gives 0.
int bridge_scale_axis(int raw, int min, int max);

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial 0xFFFF, no reflection, no
// final XOR. "123456789" gives 0x29B1.
uint16_t bridge_crc16(const uint8_t *bytes, size_t count);

// Encodes one datagram. Without a live controller the frame says no signal:
// buttons 0, axes 0 (an RC transmitter's idle channel at -10000); the press
// counters go out unchanged either way.
void bridge_encode(const BridgeInput *in, uint16_t seq, uint32_t stream_id, uint32_t stamp_ms,
                   uint8_t out[BRIDGE_DATAGRAM_SIZE]);
