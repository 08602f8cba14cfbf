// Writes the seed inputs of the fuzz targets: a handful of small meaningful
// inputs per target, in the input layout that each target's header comment
// describes. The results are committed under fuzz/corpus/<target>/;
// `brikfall-fuzz-corpus <dir>` writes them again.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_bridge.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_bridge::Frame;

std::string out_dir;

void put(const std::string &target, const std::string &name, const Bytes &bytes) {
    const std::string dir = out_dir + "/" + target;
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        perror(path.c_str());
        return;
    }
    fclose(f);
}

void put_text(const std::string &target, const std::string &name, const std::string &text) {
    put(target, name, Bytes(text.begin(), text.end()));
}

Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// frame_decode: a control byte (bit 0: reseal the CRC), then the frame.
void frame_decode_seeds() {
    Frame pad;
    pad.flags = 2;
    pad.buttons = 0x0221;
    pad.axes[0] = 10000;
    pad.axes[3] = -10000;
    pad.counters[0] = 7;
    put("frame_decode", "gamepad_live", cat({0}, test_bridge::encode_frame(pad)));
    Frame rc;
    rc.flags = 1;
    rc.axes[6] = 1234;
    put("frame_decode", "rc_no_signal", cat({0}, test_bridge::encode_frame(rc)));
    Frame rc_live;
    rc_live.flags = 0;
    rc_live.axes[3] = -7500;
    rc_live.seq = 65535;
    put("frame_decode", "rc_live_seq_end", cat({0}, test_bridge::encode_frame(rc_live)));
    Bytes bad_axis = test_bridge::encode_frame(pad);
    bad_axis[12] = 0x11; // axis 0 = 10001
    bad_axis[13] = 0x27;
    put("frame_decode", "axis_10001_resealed", cat({1}, bad_axis));
    Bytes bad_crc = test_bridge::encode_frame(pad);
    bad_crc[54] ^= 1;
    put("frame_decode", "bad_crc", cat({0}, bad_crc));
    Bytes cut = test_bridge::encode_frame(pad);
    cut.pop_back();
    put("frame_decode", "short", cat({0}, cut));
}

// link_receive: a start-time byte, then records (control byte: kind in bits
// 0-1, stranger in bit 2, clock-step index in bits 3-7).
constexpr uint8_t STEP_33 = 8 << 3, STEP_251 = 17 << 3, STEP_1001 = 24 << 3, STEP_3001 = 28 << 3;

// A kind-1 record: flags, seq step, stream and age bits, age, buttons, the
// counter of one button moved by `presses`, no axis change, no damage.
Bytes built(uint8_t step, uint8_t flags, int8_t seq_step = 1, uint8_t stream = 0, int8_t age = 0,
            uint16_t buttons = 0, uint8_t button = 0, uint8_t presses = 0, uint8_t axis = 15, int16_t value = 0,
            uint8_t damage = 0) {
    return {static_cast<uint8_t>(step | 1),  flags,
            static_cast<uint8_t>(seq_step),  stream,
            static_cast<uint8_t>(age),       static_cast<uint8_t>(buttons),
            static_cast<uint8_t>(buttons >> 8), button,
            presses,                         axis,
            static_cast<uint8_t>(value),     static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8),
            damage};
}

void link_receive_seeds() {
    // A gamepad comes up, presses A twice, holds R1, then goes quiet.
    Bytes pad = {0};
    pad = cat(pad, built(STEP_33, 2));
    pad = cat(pad, built(STEP_33, 2, 1, 0, 0, 0x0001, 0, 1));
    pad = cat(pad, built(STEP_33, 2, 1, 0, 0, 0x0020, 0, 1, 0, 5000));
    pad = cat(pad, {STEP_251 | 2, STEP_1001 | 2});
    put("link_receive", "gamepad_session", pad);

    // An RC transmitter with the fire stick down, then signal lost.
    Bytes rc = {1};
    rc = cat(rc, built(STEP_33, 0, 1, 0, 0, 0, 0, 0, 3, -8000));
    rc = cat(rc, built(STEP_33, 0, 1, 0, 0, 0, 0, 0, 0, -300));
    rc = cat(rc, built(STEP_33, 1));
    rc = cat(rc, built(STEP_33, 1));
    put("link_receive", "rc_then_no_signal", rc);

    // Stale (250 ms old) and future stamps, then a fresh frame.
    Bytes stale = {0};
    stale = cat(stale, built(STEP_33, 2, 1, 4, 50));
    stale = cat(stale, built(STEP_33, 2, 1, 0, -5));
    stale = cat(stale, built(STEP_33, 2, 1, 0, 0));
    put("link_receive", "stale_and_future", stale);

    // The same frame from a stranger and from 127.0.0.2; a 65-byte and a
    // 63-byte datagram from the bridge with a valid header.
    Bytes strangers = {2};
    strangers = cat(strangers, built(STEP_33 | 4, 2));
    strangers = cat(strangers, {STEP_33 | 3 | 4, 3});
    Bytes long_one = {STEP_33, 0x80 | 65};
    long_one.resize(long_one.size() + 65, 0);
    Bytes short_one = {STEP_33, 0x80 | 63};
    short_one.resize(short_one.size() + 63, 0);
    strangers = cat(cat(strangers, long_one), short_one);
    put("link_receive", "strangers_and_sizes", strangers);

    // A flood of 40 copies in one poll; seq going back; a new stream; a
    // silence of 3 s; the clock running across the 32-bit wrap.
    Bytes flood = {2};
    flood = cat(flood, built(STEP_33, 2, 1));
    flood = cat(flood, {0 | 3, 40});
    flood = cat(flood, {STEP_33 | 2});
    flood = cat(flood, built(STEP_33, 2, -3, 0, 0, 0, 1, 5));
    flood = cat(flood, built(STEP_33, 2, 1, 1, 0, 0, 1, 9));
    flood = cat(flood, built(STEP_3001, 2, 1, 0, 0, 0, 1, 1));
    flood = cat(flood, built(STEP_33, 2, 1, 0, 0, 0, 1, 200));
    put("link_receive", "flood_seq_streams", flood);

    // A raw datagram with a valid header and resealed frame bytes.
    Bytes raw = {0, STEP_33, 0x80 | 64};
    Bytes frame = test_bridge::encode(Frame{});
    raw.insert(raw.end(), frame.begin(), frame.end());
    put("link_receive", "raw_resealed", raw);
}

void cmdline_seeds() {
    auto args = [](std::initializer_list<std::string> list) {
        std::string s;
        for (const std::string &a : list) {
            if (!s.empty()) s.push_back('\0');
            s += a;
        }
        return s;
    };
    put_text("cmdline", "seconds", args({"--seconds", "5"}));
    put_text("cmdline", "probe_and_seconds", args({"--probe", "--seconds", "  -12xyz", "--probe"}));
    put_text("cmdline", "seconds_last", args({"--seconds"}));
    put_text("cmdline", "huge", args({"--seconds", "99999999999999999999", "--seconds", "+3600"}));
    put_text("cmdline", "bogus", args({"--bogus"}));
}

void hiscore_seeds() {
    put_text("hiscore", "number", "1234\n");
    put_text("hiscore", "no_newline", "1234");
    put_text("hiscore", "int_min", "-2147483648\n");
    put_text("hiscore", "too_large", "2147483648\n");
    put_text("hiscore", "space_and_junk", " \t\n+42abc");
    put_text("hiscore", "long_space", std::string(70, ' ') + "9876\n");
    put_text("hiscore", "readonly", std::string("1000\x05", 5));
    put_text("hiscore", "full", std::string("77\n \x06\x02", 6));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: brikfall-fuzz-corpus <output folder>\n");
        return 2;
    }
    out_dir = argv[1];
    mkdir(out_dir.c_str(), 0755);
    frame_decode_seeds();
    link_receive_seeds();
    cmdline_seeds();
    hiscore_seeds();
    return 0;
}
