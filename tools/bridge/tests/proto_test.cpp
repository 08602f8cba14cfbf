// The bridge's encoder against the game's own decoder: whatever the bridge
// sends, the game's link must read back exactly.
#include <gtest/gtest.h>

#include <cstring>

#include "src/input/controller_wire.h"
#include "src/input/controller_wire_internal.h"
#include "tools/bridge/bridge_proto.h"

namespace {

// Puts the value together byte by byte, lowest first, so the test does not depend on the host's
// byte order or on alignment.
uint32_t get_u32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

TEST(BridgeCrc, CheckValueAndAgreementWithTheGame) {
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0x29B1 is the well-known check value of CRC-16 with polynomial 0x1021 and start value 0xFFFF
    // over the digits 1 to 9; empty input gives the start value back.
    EXPECT_EQ(bridge_crc16(text, sizeof text), 0x29B1);
    EXPECT_EQ(bridge_crc16(text, 0), 0xFFFF);
    uint8_t noise[54];
    // A fixed seed makes the same noise on every run, so a failing round can be repeated.
    uint32_t x = 0x12345678;
    for (int round = 0; round < 50; ++round) {
        for (uint8_t &b : noise) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        ASSERT_EQ(bridge_crc16(noise, sizeof noise), frame_crc16(noise, sizeof noise)) << "round " << round;
    }
}

// The first fields go into the encoder; `flags` and the `want` fields are what the game must read
// back.
struct EncodeCase {
    const char *name;
    bool live;
    int type;
    uint16_t buttons;
    int16_t axis0, axis3, axis6;
    uint8_t flags;                  // expected on the wire
    int16_t want_axis0, want_axis3, want_axis6;
    uint16_t want_buttons;
};

class BridgeEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(BridgeEncode, TheGameDecodesWhatWasMeant) {
    const EncodeCase &c = GetParam();
    BridgeInput in;
    bridge_input_reset(&in, c.type);
    in.live = c.live;
    in.buttons = c.buttons;
    in.axes[0] = c.axis0;
    in.axes[3] = c.axis3;
    in.axes[6] = c.axis6;
    // Gives each button its own counter value, from 0 up to 15 * 17 = 255, so swapped counters or
    // a lost top bit show up.
    for (int i = 0; i < BRIDGE_BUTTONS; ++i) in.press_counters[i] = static_cast<uint8_t>(i * 17);

    uint8_t d[BRIDGE_DATAGRAM_SIZE];
    // The sequence number is at its maximum, the time has its top bit set and the stream id has
    // four different bytes, so truncation, sign extension or a wrong byte order would fail the
    // checks below.
    bridge_encode(&in, 0xFFFF, 0xA1B2C3D4u, 0x80000005u, d);
    EXPECT_EQ(memcmp(d, "NXU\x01", 4), 0);
    EXPECT_EQ(get_u32(d + 4), 0x80000005u);

    ControllerFrame f {};
    // The frame starts at byte 8, after four fixed bytes and the four-byte time. The assertion
    // stops the test here, since the later checks read `f`.
    ASSERT_EQ(frame_decode(d + 8, BRIDGE_FRAME_SIZE, &f), 0);
    EXPECT_EQ(d[8 + 5], c.flags);
    EXPECT_EQ(f.flags, c.flags);
    EXPECT_EQ(f.seq, 0xFFFF);
    EXPECT_EQ(f.stream_id, 0xA1B2C3D4u);
    EXPECT_EQ(f.buttons, c.want_buttons);
    EXPECT_EQ(f.axes[0], c.want_axis0);
    EXPECT_EQ(f.axes[3], c.want_axis3);
    EXPECT_EQ(f.axes[6], c.want_axis6);
    for (int i = 0; i < BRIDGE_BUTTONS; ++i) EXPECT_EQ(f.press_counters[i], i * 17) << "counter " << i;
}

// In the flags, bit 0 means no signal and bit 1 a gamepad, hence 0x02, 0x00, 0x03 and 0x01.
// Without a signal, buttons and axes go out as 0 whatever the input holds, except RC axis 6, which
// goes to -10000; the press counters are still sent.
INSTANTIATE_TEST_SUITE_P(
    Frames, BridgeEncode,
    ::testing::Values(
        EncodeCase{"gamepad_live", true, BRIDGE_TYPE_GAMEPAD, 0x0321, -6000, 9000, 5, 0x02, -6000, 9000, 5, 0x0321},
        EncodeCase{"rc_live", true, BRIDGE_TYPE_RC, 0x0001, 10000, -10000, 1234, 0x00, 10000, -10000, 1234, 0x0001},
        EncodeCase{"gamepad_no_signal", false, BRIDGE_TYPE_GAMEPAD, 0x0321, -6000, 9000, 5, 0x03, 0, 0, 0, 0},
        EncodeCase{"rc_no_signal", false, BRIDGE_TYPE_RC, 0x0001, 4000, -9000, 77, 0x01, 0, 0, -10000, 0}),
    [](const ::testing::TestParamInfo<EncodeCase> &i) { return std::string(i.param.name); });

TEST(BridgeEncode, ACorruptedByteFailsTheGamesCheck) {
    BridgeInput in;
    bridge_input_reset(&in, BRIDGE_TYPE_GAMEPAD);
    in.live = true;
    uint8_t d[BRIDGE_DATAGRAM_SIZE];
    bridge_encode(&in, 1, 7, 100, d);
    ControllerFrame f {};
    // Starts at 8 because the decoder is handed only the frame, not the bytes before it. Each
    // round flips a single bit, which a CRC always detects.
    for (size_t i = 8; i < BRIDGE_DATAGRAM_SIZE; ++i) {
        uint8_t bad[BRIDGE_DATAGRAM_SIZE];
        memcpy(bad, d, sizeof d);
        bad[i] ^= 0x10;
        EXPECT_NE(frame_decode(bad + 8, BRIDGE_FRAME_SIZE, &f), 0) << "byte " << i;
    }
}

TEST(BridgeInput, PressesCountOnlyRisingEdgesAndWrap) {
    BridgeInput in;
    bridge_input_reset(&in, BRIDGE_TYPE_GAMEPAD);
    bridge_input_button(&in, BRIDGE_BTN_A, true);
    bridge_input_button(&in, BRIDGE_BTN_A, true); // still held: no new press
    EXPECT_EQ(in.press_counters[BRIDGE_BTN_A], 1);
    EXPECT_EQ(in.buttons, 0x0001);
    bridge_input_button(&in, BRIDGE_BTN_A, false);
    bridge_input_button(&in, BRIDGE_BTN_A, false);
    EXPECT_EQ(in.press_counters[BRIDGE_BTN_A], 1);
    EXPECT_EQ(in.buttons, 0);
    for (int i = 0; i < 256; ++i) {
        bridge_input_button(&in, BRIDGE_BTN_SELECT, true);
        bridge_input_button(&in, BRIDGE_BTN_SELECT, false);
    }
    EXPECT_EQ(in.press_counters[BRIDGE_BTN_SELECT], 0); // 256 presses, mod 256
    // 16 and -1 lie just outside the valid bits 0..15 and must be ignored.
    bridge_input_button(&in, 16, true);
    bridge_input_button(&in, -1, true);
    EXPECT_EQ(in.buttons, 0);
}

TEST(BridgeInput, AxesClampToTheFrameRange) {
    BridgeInput in;
    bridge_input_reset(&in, BRIDGE_TYPE_RC);
    bridge_input_axis(&in, 0, 10001);
    // -40000 does not fit in 16 bits and would wrap to 25536, so the clamp has to come before any
    // narrowing.
    bridge_input_axis(&in, 3, -40000);
    bridge_input_axis(&in, 12, 5); // no such axis
    EXPECT_EQ(in.axes[0], 10000);
    EXPECT_EQ(in.axes[3], -10000);
}

struct ScaleCase {
    int raw, min, max, want;
};

class BridgeScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(BridgeScale, DeviceRangeToFrameRange) {
    const ScaleCase &c = GetParam();
    EXPECT_EQ(bridge_scale_axis(c.raw, c.min, c.max), c.want) << c.raw << " in " << c.min << ".." << c.max;
}

// Within 0..255, 191 gives 191 * 20000 / 255 - 10000 = 4980. A raw value beyond the range is
// clamped (5000 in 0..1023), and an empty range (3..3) gives 0 instead of a division by zero. The
// last case spans 2^32 - 1 steps, more than a 32-bit int can hold.
INSTANTIATE_TEST_SUITE_P(Ranges, BridgeScale,
                         ::testing::Values(ScaleCase{-32768, -32768, 32767, -10000}, ScaleCase{32767, -32768, 32767, 10000},
                                           ScaleCase{0, -32768, 32767, 0}, ScaleCase{0, 0, 255, -10000},
                                           ScaleCase{255, 0, 255, 10000}, ScaleCase{191, 0, 255, 4980},
                                           ScaleCase{-1, -1, 1, -10000}, ScaleCase{5000, 0, 1023, 10000},
                                           ScaleCase{7, 3, 3, 0}, ScaleCase{2147483647, -2147483647 - 1, 2147483647, 10000}));

} // namespace
