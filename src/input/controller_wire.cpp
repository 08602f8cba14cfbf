// Decoding and checking of the bridge's datagrams (see controller_wire.h).
#include "src/input/controller_wire.h"

#include <cstring>

#include "src/input/controller_wire_internal.h"

namespace {

// Turns one received datagram into a ControllerFrame or rejects it. datagram_decode checks the
// outer header and passes the inner 56 bytes to frame_decode, which finishes its checks before the
// first write to the output. A frame flagged as without signal then goes through
// frame_make_no_signal, so its transmitted buttons and axes do not reach the caller. No state is
// kept between calls, so comparing sequence numbers or press counters is left to the caller.
constexpr uint8_t WIRE_VERSION = 1;
constexpr uint8_t FRAME_FLAGS_VALID = 0x03;

// Byte offsets in the 64-byte datagram and in its 56-byte frame.
constexpr size_t DGRAM_STAMP = 4;
constexpr size_t DGRAM_FRAME = 8;
constexpr size_t FRAME_ONE = 4;
constexpr size_t FRAME_FLAGS = 5;
constexpr size_t FRAME_SEQ = 6;
constexpr size_t FRAME_STREAM = 8;
constexpr size_t FRAME_AXES = 12;
constexpr size_t FRAME_BUTTONS = 36;
constexpr size_t FRAME_COUNTERS = 38;
constexpr size_t FRAME_CRC = 54;

uint16_t get_u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t get_u32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

// Needs flags already set, since the gamepad bit decides whether axis 6 ends at 0 or -10000.
// Stream id, sequence number and press counters stay as they were.
void frame_make_no_signal(ControllerFrame *f) {
    f->flags |= FRAME_FLAG_NO_SIGNAL;
    f->buttons = 0;
    for (int16_t &a : f->axes) a = 0;
    if ((f->flags & FRAME_FLAG_GAMEPAD) == 0) f->axes[FRAME_RC_IDLE_AXIS] = FRAME_RC_IDLE_VALUE;
}

// Bits enter most significant first: the ASCII digits 123456789 give 0x29B1, and zero bytes give
// 0xFFFF.
uint16_t frame_crc16(const uint8_t *bytes, size_t count) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

int frame_decode(const uint8_t *bytes, size_t length, ControllerFrame *out) {
    if (length != CONTROLLER_FRAME_SIZE) return -1;
    if (bytes[0] != 'N' || bytes[1] != 'X' || bytes[2] != 'I') return -1;
    if (bytes[3] != WIRE_VERSION || bytes[FRAME_ONE] != 1) return -1;
    // Only bits 0 and 1 are defined, so a value above 3 has an unknown bit set.
    if (bytes[FRAME_FLAGS] > FRAME_FLAGS_VALID) return -1;
    const uint32_t stream_id = get_u32(bytes + FRAME_STREAM);
    if (stream_id == 0) return -1;
    if (get_u16(bytes + FRAME_CRC) != frame_crc16(bytes, FRAME_CRC)) return -1;
    // Collected locally, so that a bad last axis still leaves *out untouched.
    int16_t axes[CONTROLLER_AXES];
    for (int i = 0; i < CONTROLLER_AXES; ++i) {
        // The cast restores the sign: bytes F0 D8 read as 0xD8F0, 55536, which becomes -10000.
        axes[i] = static_cast<int16_t>(get_u16(bytes + FRAME_AXES + 2 * static_cast<size_t>(i)));
        if (axes[i] < -CONTROLLER_AXIS_MAX || axes[i] > CONTROLLER_AXIS_MAX) return -1;
    }

    out->stream_id = stream_id;
    out->seq = get_u16(bytes + FRAME_SEQ);
    out->flags = bytes[FRAME_FLAGS];
    memcpy(out->press_counters, bytes + FRAME_COUNTERS, CONTROLLER_BUTTONS);
    out->buttons = get_u16(bytes + FRAME_BUTTONS);
    memcpy(out->axes, axes, sizeof axes);
    if ((out->flags & FRAME_FLAG_NO_SIGNAL) != 0) frame_make_no_signal(out);
    return 0;
}

int datagram_decode(const uint8_t *bytes, size_t length, ControllerFrame *frame, uint32_t *stamp_ms) {
    if (length != CONTROLLER_DATAGRAM_SIZE) return -1;
    if (bytes[0] != 'N' || bytes[1] != 'X' || bytes[2] != 'U' || bytes[3] != WIRE_VERSION) return -1;
    if (frame_decode(bytes + DGRAM_FRAME, CONTROLLER_FRAME_SIZE, frame) != 0) return -1;
    *stamp_ms = get_u32(bytes + DGRAM_STAMP);
    return 0;
}
