// libFuzzer target: the controller link fed with sequences of datagrams.
//
// The datagrams travel over real loopback UDP, from a socket bound as the
// test bridge (its port is the link's bridge port: link_open(&link, port)),
// from a stranger on another port of 127.0.0.1, and from 127.0.0.2 on the
// bridge's port number. Stamps and timeouts run on the stand-in's manual
// clock, started at a point chosen by the input (some just before the 32-bit
// millisecond clock turns negative or wraps to 0).
//
// Input: one byte choosing the start time, then records. Each record starts
// with a control byte:
//   bits 0-1  kind: 0 raw datagram, 1 frame built from fields, 2 no datagram,
//             3 the last built datagram again, several times
//   bit 2     sender: the bridge, or (alternately) the stranger and 127.0.0.2
//   bits 3-7  clock step before the record, an index into STEPS_MS
// then the kind's bytes (see the readers below). The link is polled after
// every record, except that records with a clock step of 0 that send
// something are batched into the next poll.
//
// After each poll: the result and state agree, the state is in range, axes
// are within +-10000, buttons are held only when live, an inactive link shows
// centred axes, had_signal means the link has been ACTIVE, ACTIVE needs a
// valid live datagram from the bridge stamped within 250 ms, and presses are
// counted only from valid live datagrams of the bridge.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/wire_check.h"
#include "sim/fake_loopback.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/input/controller_internal.h"
#include "src/os/clock.h"
#include "tests/support/test_bridge.h"

namespace {

using test_bridge::Socket;

constexpr int STEPS_MS[32] = {0,   1,    2,    5,    8,    10,   16,   20,   33,   40,   50,
                              60,  100,  125,  200,  249,  250,  251,  300,  400,  500,  700,
                              999, 1000, 1001, 2000, 2999, 3000, 3001, 5000, 3,    150};

// Start times of the manual clock, in ms of the 32-bit stamp.
constexpr int64_t START_MS[8] = {
    1000000,                 // an ordinary uptime
    2147483648ll - 2500,     // just before the stamps turn negative
    4294967296ll - 2500,     // just before they wrap to 0
    4294967296ll - 500,      // the first subscription falls due at stamp 0
    5000,                    // shortly after boot
    2147483648ll - 1,        //
    4294967296ll - 1,        //
    4294967296ll * 3 + 777,  // 32-bit stamps of a long uptime
};

constexpr size_t MAX_PENDING = 100; // stays far below the socket's buffer

struct Sent {
    bool valid_live_bridge; // the link has to take it as live data
    uint32_t stamp;
};

struct Reader {
    const uint8_t *p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

struct Harness {
    Socket bridge{"127.0.0.1"};
    Socket stranger{"127.0.0.1"};
    Socket alias; // 127.0.0.2, the bridge's port number
    Harness() : alias("127.0.0.2", bridge.port) {}
};

Harness *harness;

void drain(const Socket &s) {
    char buf[512];
    while (recv(s.fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
    }
}

bool send_to(const Socket &from, uint16_t port, const std::vector<uint8_t> &bytes) {
    const sockaddr_in to = test_bridge::addr("127.0.0.1", port);
    return sendto(from.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
}

void check_link(const ControllerLink &link, int result, bool ever_active, int32_t now,
                const std::vector<Sent> &received, bool counted_source) {
    FUZZ_CHECK(result == 0 || result == 1, "poll result %d", result);
    FUZZ_CHECK(link.state == LINK_NO_BRIDGE || link.state == LINK_IDLE || link.state == LINK_ACTIVE, "state %d",
               link.state);
    FUZZ_CHECK((result == 1) == (link.state == LINK_ACTIVE), "result %d with state %d", result, link.state);
    FUZZ_CHECK(controller_active(&link) == result, "controller_active disagrees");
    FUZZ_CHECK(link.type == CONTROLLER_RC || link.type == CONTROLLER_GAMEPAD, "type %d", link.type);
    for (int i = 0; i < CONTROLLER_AXES; ++i) {
        FUZZ_CHECK(link.axes[i] >= -10000 && link.axes[i] <= 10000, "axis %d = %d", i, link.axes[i]);
        FUZZ_CHECK(link.frame.axes[i] >= -10000 && link.frame.axes[i] <= 10000, "frame axis %d", i);
    }
    FUZZ_CHECK(link.frame.flags <= 3, "stored flags %u", link.frame.flags);
    FUZZ_CHECK(link.live == 0 || link.live == 1, "live %d", link.live);
    if (result == 1) {
        FUZZ_CHECK(link.live == 1 && link.frame_no_signal == 0, "active without live data");
        FUZZ_CHECK(link.held == link.frame.buttons, "held %04x, frame %04x", link.held, link.frame.buttons);
        FUZZ_CHECK(memcmp(link.axes, link.frame.axes, sizeof link.axes) == 0, "axes are not the frame's");
        FUZZ_CHECK(link.type == ((link.frame.flags & 2) != 0 ? CONTROLLER_GAMEPAD : CONTROLLER_RC), "type");
        bool fresh = false;
        for (const Sent &s : received)
            if (s.valid_live_bridge && static_cast<uint32_t>(now) - s.stamp < 250u) fresh = true;
        FUZZ_CHECK(fresh, "ACTIVE at %d without a fresh live datagram from the bridge", now);
    } else {
        FUZZ_CHECK(link.held == 0, "held %04x while not live", link.held);
        FUZZ_CHECK(link.live == 0, "live data but poll says 0");
        FUZZ_CHECK((link.frame.flags & 1) != 0 && link.frame.buttons == 0, "stored frame not no-signal");
        for (int i = 0; i < CONTROLLER_AXES; ++i) {
            const int want = i == 6 && link.type == CONTROLLER_RC ? -10000 : 0;
            FUZZ_CHECK(link.axes[i] == want, "idle axis %d = %d", i, link.axes[i]);
        }
    }
    FUZZ_CHECK(link.had_signal == (ever_active ? 1 : 0), "had_signal %d", link.had_signal);
    if (!counted_source) FUZZ_CHECK(link.pressed == 0, "pressed %04x without live bridge data", link.pressed);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    standin_reset();
    standin_use_real_network(true); // the datagrams travel over the real loopback

    harness = new Harness;
    if (!harness->bridge.ok() || !harness->stranger.ok() || !harness->alias.ok()) {
        fprintf(stderr, "link_receive fuzz: cannot bind the loopback sockets\n");
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Harness &h = *harness;
    Reader in{data, size};
    standin_clock_manual(true, START_MS[in.byte() & 7] * 1000000ll);

    ControllerLink link;
    FUZZ_CHECK(controller_open(&link) == 0, "controller_open failed, errno %d", link.open_errno);
    link_close(&link);
    FUZZ_CHECK(link_open(&link, h.bridge.port) == 0, "link_open failed");
    FUZZ_CHECK(link.port == h.bridge.port, "port %d", link.port);
    const uint16_t link_port = test_bridge::local_port(link.fd);

    // What the bridge's stream looks like now; fields move with the records.
    test_bridge::Frame f;
    f.stream_id = 0x51;
    uint32_t previous_stream = 0x51;
    std::vector<uint8_t> last_built;

    std::deque<Sent> pending;   // sent, not yet read by the link, in order
    std::vector<Sent> received; // read by the link
    bool ever_active = false;
    bool strangers_turn = false;

    auto send = [&](const std::vector<uint8_t> &bytes, bool from_bridge) {
        if (pending.size() >= MAX_PENDING) return;
        const Socket *from = &h.bridge;
        if (!from_bridge) {
            from = strangers_turn ? &h.stranger : &h.alias;
            strangers_turn = !strangers_turn;
        }
        if (!send_to(*from, link_port, bytes)) return;
        const bool live = wire_check::datagram_valid(bytes) && (bytes[8 + 5] & 1) == 0;
        pending.push_back({from_bridge && live, bytes.size() >= 8 ? wire_check::le32(&bytes[4]) : 0});
    };

    while (!in.empty()) {
        const uint8_t control = in.byte();
        const int kind = control & 3;
        const bool from_bridge = (control & 4) == 0;
        const int step = STEPS_MS[control >> 3];
        standin_clock_advance_us(static_cast<uint64_t>(step) * 1000u);
        const uint32_t now = static_cast<uint32_t>(monotonic_ms());

        if (kind == 0) {
            // Length byte: bits 0-6 the length; bit 7 writes a valid header
            // stamped now and, at 64 bytes or more, reseals the frame's CRC.
            const uint8_t len_byte = in.byte();
            std::vector<uint8_t> d;
            for (size_t i = 0; i < (len_byte & 0x7Fu); ++i) d.push_back(in.byte());
            if ((len_byte & 0x80) != 0 && d.size() >= 8) {
                memcpy(d.data(), "NXU\x01", 4);
                for (int i = 0; i < 4; ++i) d[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(now >> (8 * i));
                if (d.size() >= 64) {
                    const uint16_t crc = test_bridge::crc16(&d[8], 54);
                    d[62] = static_cast<uint8_t>(crc);
                    d[63] = static_cast<uint8_t>(crc >> 8);
                }
            }
            send(d, from_bridge);
        } else if (kind == 1) {
            // Twelve bytes of fields.
            uint8_t b[12];
            for (uint8_t &x : b) x = in.byte();
            f.flags = (b[0] & 0x80) != 0 ? static_cast<uint8_t>(b[0] & 7) : static_cast<uint8_t>(b[0] & 3);
            f.seq = static_cast<uint16_t>(f.seq + static_cast<int8_t>(b[1]));
            switch (b[2] & 3) {
            case 0: break;
            case 1:
                previous_stream = f.stream_id;
                f.stream_id = f.stream_id + 1 == 0 ? 1 : f.stream_id + 1;
                break;
            case 2: f.stream_id = 0; break; // invalid: the link must drop it
            case 3: std::swap(f.stream_id, previous_stream); break;
            }
            // Stamp age: -128..127 ms, 200 ms more (around the 250 ms edge),
            // or about 12 days off.
            int64_t age = static_cast<int8_t>(b[3]);
            if ((b[2] & 4) != 0) age += 200;
            if ((b[2] & 8) != 0) age += 0x40000000;
            f.stamp_ms = static_cast<uint32_t>(static_cast<int64_t>(now) - age);
            f.buttons = static_cast<uint16_t>(b[4] | (b[5] << 8));
            f.counters[b[6] & 15] = static_cast<uint8_t>(f.counters[b[6] & 15] + b[7]);
            if ((b[8] & 15) < 12) {
                int v = static_cast<int16_t>(b[9] | (b[10] << 8));
                if ((b[8] & 0x80) == 0) v %= 10001; // in range unless asked
                f.axes[b[8] & 15] = static_cast<int16_t>(v);
            }
            std::vector<uint8_t> d = test_bridge::encode(f);
            if (b[11] >= 0xC0) d[b[11] & 63] ^= 0x5A; // one damaged byte
            last_built = d;
            send(d, from_bridge);
        } else if (kind == 3) {
            const int copies = in.byte() % 48;
            for (int i = 0; i < copies && !last_built.empty(); ++i) send(last_built, from_bridge);
        }

        if (step == 0 && kind != 2) continue; // batched into the next poll
        if (!pending.empty()) {
            pollfd p{link.fd, POLLIN, 0};
            FUZZ_CHECK(::poll(&p, 1, 2000) == 1, "a sent datagram never arrived");
        }
        // The link reads at most 32 datagrams per poll, oldest first.
        bool counted_source = false;
        for (int i = 0; i < 32 && !pending.empty(); ++i) {
            if (pending.front().valid_live_bridge) counted_source = true;
            received.push_back(pending.front());
            pending.pop_front();
        }
        const int result = controller_poll(&link);
        if (result == 1) ever_active = true;
        check_link(link, result, ever_active, monotonic_ms(), received, counted_source);
    }

    controller_close(&link);
    FUZZ_CHECK(link.fd == -1 && link.held == 0 && link.pressed == 0, "close left inputs");
    drain(h.bridge);
    drain(h.stranger);
    drain(h.alias);
    return 0;
}
