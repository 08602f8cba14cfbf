// Input state and datagram encoder of the development bridge (see bridge_proto.h).
#include "tools/bridge/bridge_proto.h"

#include <cstring>

namespace {

// Keeps a controller's state and encodes it as a datagram. The setters clamp axes and count
// presses; bridge_encode only reads the state, so it can be sent repeatedly with a new sequence
// number and stamp. bridge_input_reset has to come first, because button changes build on the
// earlier bits and counters.
void put_u16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

int clamp_axis(long v) {
    if (v > BRIDGE_AXIS_MAX) return BRIDGE_AXIS_MAX;
    if (v < -BRIDGE_AXIS_MAX) return -BRIDGE_AXIS_MAX;
    return static_cast<int>(v);
}

} // namespace

void bridge_input_reset(BridgeInput *in, int type) {
    memset(in, 0, sizeof *in);
    in->type = type == BRIDGE_TYPE_GAMEPAD ? BRIDGE_TYPE_GAMEPAD : BRIDGE_TYPE_RC;
}

void bridge_input_button(BridgeInput *in, int bit, bool down) {
    if (bit < 0 || bit >= BRIDGE_BUTTONS) return;
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    const bool was_down = (in->buttons & mask) != 0;
    // Only the move from released to held counts, so repeated downs add nothing. A press and
    // release between two frames leaves the button bits unchanged but still shows in the counter,
    // which wraps from 255 to 0.
    if (down && !was_down) in->press_counters[bit] = static_cast<uint8_t>(in->press_counters[bit] + 1);
    in->buttons = down ? static_cast<uint16_t>(in->buttons | mask) : static_cast<uint16_t>(in->buttons & ~mask);
}

void bridge_input_axis(BridgeInput *in, int axis, int value) {
    if (axis < 0 || axis >= BRIDGE_AXES) return;
    in->axes[axis] = static_cast<int16_t>(clamp_axis(value));
}

int bridge_scale_axis(int raw, int min, int max) {
    // Also keeps the division below from dividing by zero.
    if (max <= min) return 0;
    // Twice the distance from the centre over the full span, in 64 bits so
    // that no device range can overflow.
    const long long span = static_cast<long long>(max) - min;
    // Doubling avoids a fractional centre. For 0..255 the centre is 127.5: raw 128 gives 1 and
    // scales to 39, raw 255 gives 255 and scales to 10000.
    const long long twice_off = 2ll * raw - (static_cast<long long>(min) + max);
    return clamp_axis(static_cast<long>(twice_off * BRIDGE_AXIS_MAX / span));
}

uint16_t bridge_crc16(const uint8_t *bytes, size_t count) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>(crc ^ (static_cast<uint16_t>(bytes[i]) << 8));
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

void bridge_encode(const BridgeInput *in, uint16_t seq, uint32_t stream_id, uint32_t stamp_ms,
                   uint8_t out[BRIDGE_DATAGRAM_SIZE]) {
    memset(out, 0, BRIDGE_DATAGRAM_SIZE);
    memcpy(out, "NXU", 3);
    out[3] = 1;
    put_u32(out + 4, stamp_ms);

    uint8_t *f = out + 8;
    memcpy(f, "NXI", 3);
    f[3] = 1;
    f[4] = 1;
    uint8_t flags = in->type == BRIDGE_TYPE_GAMEPAD ? BRIDGE_FLAG_GAMEPAD : 0;
    if (!in->live) flags |= BRIDGE_FLAG_NO_SIGNAL;
    f[5] = flags;
    put_u16(f + 6, seq);
    put_u32(f + 8, stream_id);
    for (int i = 0; i < BRIDGE_AXES; ++i) {
        int16_t v = in->live ? in->axes[i] : 0;
        if (!in->live && in->type == BRIDGE_TYPE_RC && i == BRIDGE_AXIS_RC_IDLE_LOW) v = -BRIDGE_AXIS_MAX;
        // The cast keeps the two's complement bits: -10000 becomes 0xD8F0, sent as F0 D8.
        put_u16(f + 12 + 2 * i, static_cast<uint16_t>(v));
    }
    put_u16(f + 36, in->live ? in->buttons : 0);
    memcpy(f + 38, in->press_counters, BRIDGE_BUTTONS);
    // Must come last, as it covers the 54 frame bytes written above; the 8-byte datagram header is
    // not included.
    put_u16(f + 54, bridge_crc16(f, 54));
}
