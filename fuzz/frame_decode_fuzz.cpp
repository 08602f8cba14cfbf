// libFuzzer target: frame_decode, frame_crc16 and axis_deadzone on any bytes.
//
// Input: one control byte, then the frame. Control bit 0 reseals the CRC of a
// frame of 56 bytes or more (with the test bridge's own table CRC), so that
// the fuzzer gets past the checksum and reaches the field checks behind it.
// The frame is handed over in a buffer of exactly its size, so any read past
// its end is an AddressSanitizer report.
//
// Checked against an independent reading of the wire format: the decoder
// accepts exactly the valid frames; a rejected frame leaves the output
// untouched; an accepted one carries the frame's fields, axes within
// +-10000, and the no-signal rules (no buttons, axes 0, axis 6 at -10000 for
// an RC transmitter). axis_deadzone gets the input's first eight bytes as a
// value and a dead zone (any ints) and is checked against the rule worked out
// in 64 bits.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/wire_check.h"
#include "src/input/controller.h"
#include "src/input/controller_wire.h"
#include "src/input/controller_wire_internal.h"
#include "tests/support/test_bridge.h"

namespace {

int64_t reference_deadzone(int64_t value, int64_t deadzone) {
    if (deadzone <= 0) return value;
    if (deadzone >= 10000) return 0;
    const int64_t m = value < 0 ? -value : value;
    if (m <= deadzone) return 0;
    int64_t r = (m - deadzone) * 10000 / (10000 - deadzone);
    if (r > 10000) r = 10000;
    return value < 0 ? -r : r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size >= 8) {
        const int value = static_cast<int>(wire_check::le32(data));
        const int deadzone = static_cast<int>(wire_check::le32(data + 4));
        const int got = axis_deadzone(value, deadzone);
        FUZZ_CHECK(got == reference_deadzone(value, deadzone), "axis_deadzone(%d, %d) = %d", value, deadzone, got);
    }
    FUZZ_CHECK(frame_crc16(data, size) == test_bridge::crc16(data, size), "crc of %zu bytes", size);
    if (size < 1) return 0;
    const uint8_t control = data[0];
    std::vector<uint8_t> frame(data + 1, data + size);
    if ((control & 1) != 0 && frame.size() >= 56) {
        const uint16_t crc = test_bridge::crc16(frame.data(), 54);
        frame[54] = static_cast<uint8_t>(crc);
        frame[55] = static_cast<uint8_t>(crc >> 8);
    }
    // An exactly sized copy: the vector's spare capacity would hide an overread.
    uint8_t *exact = new uint8_t[frame.size() + (frame.empty() ? 1 : 0)];
    if (!frame.empty()) memcpy(exact, frame.data(), frame.size());

    ControllerFrame out;
    memset(&out, 0xA5, sizeof out);
    ControllerFrame untouched;
    memcpy(&untouched, &out, sizeof out);
    const int r = frame_decode(exact, frame.size(), &out);
    delete[] exact;

    const bool valid = wire_check::frame_valid(frame);
    FUZZ_CHECK(r == 0 || r == -1, "result %d", r);
    FUZZ_CHECK((r == 0) == valid, "decoder says %d, the wire format says %s", r, valid ? "valid" : "invalid");
    if (r != 0) {
        FUZZ_CHECK(memcmp(&out, &untouched, sizeof out) == 0, "a rejected frame changed the output");
        return 0;
    }

    const uint8_t flags = frame[5];
    FUZZ_CHECK(out.flags == flags, "flags %u, frame %u", out.flags, flags);
    FUZZ_CHECK(out.stream_id == wire_check::le32(&frame[8]) && out.stream_id != 0, "stream %u", out.stream_id);
    FUZZ_CHECK(out.seq == wire_check::le16(&frame[6]), "seq %u", out.seq);
    FUZZ_CHECK(memcmp(out.press_counters, &frame[38], 16) == 0, "press counters");
    const bool no_signal = (flags & 1) != 0;
    const bool gamepad = (flags & 2) != 0;
    FUZZ_CHECK(out.buttons == (no_signal ? 0 : wire_check::le16(&frame[36])), "buttons %04x", out.buttons);
    for (int i = 0; i < 12; ++i) {
        const int16_t wire = static_cast<int16_t>(wire_check::le16(&frame[12 + 2 * static_cast<size_t>(i)]));
        const int16_t want = !no_signal ? wire : (i == 6 && !gamepad ? -10000 : 0);
        FUZZ_CHECK(out.axes[i] == want, "axis %d is %d, want %d", i, out.axes[i], want);
        FUZZ_CHECK(out.axes[i] >= -10000 && out.axes[i] <= 10000, "axis %d out of range", i);
    }
    return 0;
}
