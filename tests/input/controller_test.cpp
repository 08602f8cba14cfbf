// The controller bridge link against a test bridge on real loopback UDP: the
// subscription, sender and size checks, frame validation, stale stamps,
// stream and sequence rules, press counting, time-outs and link states. Time
// is the stand-in's manual clock (the link only reads monotonic_ms and never
// waits), so every age is exact; the sockets are real.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "sim/fake_loopback.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/input/controller_internal.h"
#include "src/input/controller_wire_internal.h"
#include "src/os/clock.h"
#include "src/os/os.h"
#include "tests/support/bridge_port_lock.h"
#include "tests/support/test_bridge.h"

namespace {

using test_bridge::encode;
using test_bridge::encode_frame;
using test_bridge::Frame;
using test_bridge::Socket;
using test_bridge::wait_readable;

// ---- wire format -----------------------------------------------------------

TEST(FrameCrc16, CheckValueAndAgreementWithATableCrc) {
    // 0x29B1 is the standard check value of the CRC-16 with polynomial 0x1021, start value 0xFFFF
    // and no bit reflection. With that CRC an empty input gives back the start value, so the call
    // with a null pointer and length 0 must return 0xFFFF.
    const char *check = "123456789";
    EXPECT_EQ(frame_crc16(reinterpret_cast<const uint8_t *>(check), 9), 0x29B1);
    EXPECT_EQ(frame_crc16(nullptr, 0), 0xFFFF);
    // 54 bytes is the part of a frame that the CRC covers: the CRC itself sits in bytes 54 and 55,
    // low byte first.
    uint8_t bytes[54];
    uint32_t x = 12345;
    for (int round = 0; round < 50; ++round) {
        // A linear congruential generator with a fixed seed, so a failing round fails again on the
        // next run. Bits 16 to 23 are used because the lowest bits of such a generator repeat
        // after very few steps; the unsigned multiplication may wrap, which is well defined.
        for (uint8_t &b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
        ASSERT_EQ(frame_crc16(bytes, sizeof bytes), test_bridge::crc16(bytes, sizeof bytes));
    }
}

// Hands out an output frame with a known non-zero pattern in its bytes. A field that frame_decode
// forgets to write, or writes although it rejects the input, then differs from what the test
// expects instead of passing by luck on a zero.
ControllerFrame filled_frame() {
    ControllerFrame f;
    memset(&f, 0xAB, sizeof f);
    return f;
}

TEST(FrameDecode, LittleEndianFieldsAreDecodedByteByByte) {
    Frame in;
    in.flags = 2;
    in.seq = 0xA1B2;
    in.stream_id = 0x11223344;
    in.buttons = 0x8001;
    // The axes run from -10000 up to 8700 in steps of 1700, so they are all distinct and inside
    // the accepted range; two swapped axes or two swapped bytes would show. The counters below run
    // from 0xF0 to 0xFF for the same reason.
    for (size_t i = 0; i < 12; ++i) in.axes[i] = static_cast<int16_t>(-10000 + 1700 * static_cast<int>(i));
    for (size_t i = 0; i < 16; ++i) in.counters[i] = static_cast<uint8_t>(0xF0 + i);
    const std::vector<uint8_t> bytes = encode_frame(in);

    // Decode from an odd address: no field may be read by an unaligned cast.
    std::vector<uint8_t> shifted(1 + bytes.size());
    memcpy(shifted.data() + 1, bytes.data(), bytes.size());
    ControllerFrame out = filled_frame();
    ASSERT_EQ(frame_decode(shifted.data() + 1, 56, &out), 0);
    EXPECT_EQ(out.stream_id, 0x11223344u);
    EXPECT_EQ(out.seq, 0xA1B2);
    EXPECT_EQ(out.buttons, 0x8001);
    EXPECT_EQ(out.flags, 2);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out.axes[i], in.axes[static_cast<size_t>(i)]) << i;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out.press_counters[i], in.counters[static_cast<size_t>(i)]) << i;
}

TEST(FrameDecode, NoSignalFlagsClearButtonsAndAxes) {
    // Bit 0 of the flags means no signal and bit 1 tells a gamepad from an rc. Both values here
    // have bit 0 set, so the buttons and the 4321 on the axes must be dropped. For flags 1, the
    // rc, axis 6 rests at -10000 and not at 0; for flags 3 it rests at 0.
    for (uint8_t flags : {1, 3}) {
        Frame in;
        in.flags = flags;
        in.buttons = 0xFFFF;
        in.axes.fill(4321);
        in.counters.fill(9);
        ControllerFrame out = filled_frame();
        ASSERT_EQ(frame_decode(encode_frame(in).data(), 56, &out), 0);
        EXPECT_EQ(out.flags, flags);
        EXPECT_EQ(out.buttons, 0);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(out.axes[i], (flags == 1 && i == 6) ? -10000 : 0) << "flags " << int(flags) << " axis " << i;
        EXPECT_EQ(out.press_counters[15], 9) << "counters stay";
        EXPECT_EQ(out.seq, in.seq);
    }
}

TEST(FrameDecode, RejectsBadFramesAndLeavesTheOutputAlone) {
    // One way to spoil a valid frame. Where a field other than the CRC is under test the frame is
    // resealed, since otherwise the CRC mismatch alone would reject it and the field's own check
    // could be missing unnoticed. The payload and CRC cases leave the seal broken on purpose.
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> spoil; // applied to a valid frame
        bool reseal;                                       // recompute the CRC afterwards
        // The length told to frame_decode, not the size of the vector: the 55-byte case still
        // holds 56 bytes, and the 57-byte case appends one so that the stated length is really
        // there.
        size_t length = 56;
    };
    // Builds a spoiler that overwrites one axis. The axes are 16-bit values from byte 12 on, so
    // axis 11 lands in bytes 34 and 35. The cast keeps the two's complement bits, which is how a
    // negative axis travels.
    const auto axis = [](size_t i, int16_t v) {
        return [i, v](std::vector<uint8_t> &b) { test_bridge::put16(b, 12 + 2 * i, static_cast<uint16_t>(v)); };
    };
    // The axis cases go just past both ends of the range and also to the ends of int16_t. -32768
    // matters by itself: it has no positive counterpart in 16 bits, so a magnitude computed in
    // that width would come out wrong.
    const Case cases[] = {
        {"55 bytes", [](std::vector<uint8_t> &) {}, false, 55},
        {"57 bytes", [](std::vector<uint8_t> &b) { b.push_back(0); }, false, 57},
        {"magic N", [](std::vector<uint8_t> &b) { b[0] = 'M'; }, true},
        {"magic X", [](std::vector<uint8_t> &b) { b[1] = 'x'; }, true},
        {"magic I", [](std::vector<uint8_t> &b) { b[2] = 'U'; }, true},
        {"version 2", [](std::vector<uint8_t> &b) { b[3] = 2; }, true},
        {"byte 4 is 0", [](std::vector<uint8_t> &b) { b[4] = 0; }, true},
        {"byte 4 is 2", [](std::vector<uint8_t> &b) { b[4] = 2; }, true},
        {"flags 4", [](std::vector<uint8_t> &b) { b[5] = 4; }, true},
        {"flags 255", [](std::vector<uint8_t> &b) { b[5] = 255; }, true},
        {"stream 0", [](std::vector<uint8_t> &b) { test_bridge::put32(b, 8, 0); }, true},
        {"payload bit flipped", [](std::vector<uint8_t> &b) { b[20] ^= 0x10; }, false},
        {"crc low byte", [](std::vector<uint8_t> &b) { b[54] ^= 0x01; }, false},
        {"crc high byte", [](std::vector<uint8_t> &b) { b[55] ^= 0x80; }, false},
        {"axis 0 is 10001", axis(0, 10001), true},
        {"axis 5 is -10001", axis(5, -10001), true},
        {"axis 11 is 10001", axis(11, 10001), true},
        {"axis 3 is -32768", axis(3, -32768), true},
        {"axis 7 is 32767", axis(7, 32767), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = encode_frame(Frame{});
        c.spoil(b);
        if (c.reseal) test_bridge::reseal(b);
        ControllerFrame out = filled_frame();
        const ControllerFrame untouched = out;
        EXPECT_EQ(frame_decode(b.data(), c.length, &out), -1);
        // Compares the whole object, so even a single field written before the rejection is
        // caught. Callers may hand in their current frame and keep it when decoding fails.
        EXPECT_EQ(memcmp(&out, &untouched, sizeof out), 0);
    }
}

TEST(FrameDecode, AcceptsTheAxisRangeEndsAndEveryValidFlag) {
    for (uint8_t flags = 0; flags <= 3; ++flags) {
        Frame in;
        in.flags = flags;
        // Even axes get 10000 and odd ones -10000, so both ends of the range are tried in one
        // frame.
        for (size_t i = 0; i < 12; ++i) in.axes[i] = (i % 2) ? -10000 : 10000;
        ControllerFrame out;
        EXPECT_EQ(frame_decode(encode_frame(in).data(), 56, &out), 0) << int(flags);
        // With bit 0 set the axes are cleared by decoding, so the value can be checked for flags 0
        // and 2 alone.
        if ((flags & 1) == 0) {
            EXPECT_EQ(out.axes[11], -10000);
        }
    }
}

TEST(AxisDeadzone, DeadZoneAndRescale) {
    // Outside the dead zone the rest of the range is stretched to the full 10000: 300 with a dead
    // zone of 200 gives (300 - 200) * 10000 / 9800 = 102.04, cut to 102, and 5100 gives 4900 *
    // 10000 / 9800 = 5000. A dead zone of zero or less leaves the value alone, and one of 10000 or
    // more gives 0. Values beyond the range come out as the range end; INT_MIN is among them
    // because negating it would overflow an int.
    const struct {
        int value, deadzone, result;
    } cases[] = {
        {200, 200, 0},       {-200, 200, 0},        {201, 200, 1},        {-201, 200, -1},
        {300, 200, 102},     {5100, 200, 5000},     {9999, 200, 9998},    {10000, 200, 10000},
        {-10000, 200, -10000}, {0, 200, 0},         {123, 0, 123},        {-77, -5, -77},
        {9000, 10000, 0},    {-9000, 20000, 0},     {20000, 200, 10000},  {INT_MAX, 200, 10000},
        {INT_MIN, 200, -10000}, {5000, 9999, 0},    {10000, 9999, 10000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(axis_deadzone(c.value, c.deadzone), c.result) << c.value << " dz " << c.deadzone;
}

// ---- opening ---------------------------------------------------------------

// Runs fn in a forked child (so it may change process limits); its exit
// status is the result.
int in_child(const std::function<int()> &fn) {
    // Text still buffered in stdout would be copied into the child by fork and could then be
    // printed twice.
    fflush(stdout);
    const pid_t pid = fork();
    // _exit ends the child without running exit handlers or flushing inherited stdio buffers, so
    // the test runner's own clean-up happens once, in the parent. Only the low 8 bits of fn's
    // result get through.
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal is reported as 128 plus the signal number, as shells do, which
    // keeps a crash apart from the small codes the callers return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ControllerOpen, OpensANonBlockingLoopbackSocketTowardsTheBridgePort) {
    standin_reset();
    standin_use_real_network(true);
    ControllerLink link;
    // Fills the link with garbage first, so controller_open has to set the fields checked below
    // itself and can't lean on zeroed memory.
    memset(&link, 0x5A, sizeof link);
    ASSERT_EQ(controller_open(&link), 0);
    EXPECT_GE(link.fd, 0);
    EXPECT_EQ(link.port, 26356);
    EXPECT_EQ(link.state, LINK_IDLE);
    EXPECT_EQ(link.type, CONTROLLER_RC);
    EXPECT_EQ(link.had_signal, 0);
    EXPECT_EQ(link.held, 0);
    EXPECT_EQ(link.pressed, 0);
    EXPECT_EQ(link.open_failed, 0);
    EXPECT_EQ(link.open_errno, 0);
    EXPECT_EQ(link.live, 0);
    EXPECT_EQ(link.have_frame, 0);
    EXPECT_EQ(link.next_hello_ms, 0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(link.axes[i], i == 6 ? -10000 : 0) << i;
    EXPECT_EQ(link.frame.flags, 1) << "the stored frame starts as no-signal rc";
    EXPECT_EQ(link.frame.axes[6], -10000);

    EXPECT_EQ(fcntl(link.fd, F_GETFL) & O_NONBLOCK, O_NONBLOCK);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ASSERT_EQ(getsockname(link.fd, reinterpret_cast<sockaddr *>(&local), &len), 0);
    EXPECT_EQ(ntohl(local.sin_addr.s_addr), 0x7F000001u);
    EXPECT_NE(local.sin_port, 0);
    controller_close(&link);
    EXPECT_EQ(link.fd, -1);
}

TEST(ControllerOpen, LinkOpenPortZeroMeansTheBridgePort) {
    ControllerLink link{};
    ASSERT_EQ(link_open(&link, 0), 0);
    EXPECT_EQ(link.port, 26356);
    link_close(&link);
    ASSERT_EQ(link_open(&link, 4242), 0);
    EXPECT_EQ(link.port, 4242);
    link_close(&link);
}

TEST(ControllerOpen, TheFirstPollSubscribesAtTheRealBridgePort) {
    standin_reset();
    // Every checkout's tests of the port take turns on it
    // (tests/support/bridge_port_lock.h); a program other than a test may still hold
    // it, and then this test says it could not run.
    const BridgePortLock port_turn;
    // The lock object lives to the end of the test, so the turn on the port covers the bind, the
    // poll and the reading of the subscription.
    ASSERT_TRUE(port_turn.held()) << port_turn.error();
    standin_use_real_network(true);
    Socket bridge("127.0.0.1", 26356);
    if (!bridge.ok()) GTEST_SKIP() << "port 26356 is in use on this machine by a program other than a test";
    ControllerLink link;
    ASSERT_EQ(controller_open(&link), 0);
    // Opening sends nothing by itself; the subscription goes out with this first poll. That is why
    // the bridge socket must be bound before it.
    controller_poll(&link);
    // Only what came from this link: other games on the machine may be
    // subscribing to the real port as well.
    std::vector<test_bridge::Socket::Datagram> got;
    for (const auto &d : bridge.drain(2000))
        if (d.from_port == test_bridge::local_port(link.fd)) got.push_back(d);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, "NXSB");
    EXPECT_EQ(got[0].from_ip, "127.0.0.1");
    controller_close(&link);
}

TEST(ControllerOpen, ASocketFailureLeavesADeadLink) {
    // A descriptor limit of zero makes the next socket call fail with EMFILE. It is set in a child
    // because an unprivileged process can't raise a lowered hard limit again, and the rest of the
    // tests need descriptors. Each return value names the check that failed; 10 means the limit
    // could not be set.
    const int status = in_child([] {
        standin_reset();
        const rlimit none{0, 0};
        if (setrlimit(RLIMIT_NOFILE, &none) != 0) return 10;
        ControllerLink link;
        if (controller_open(&link) != -1) return 1;
        if (link.state != LINK_ERROR || link.open_failed != 1 || link.fd != -1) return 2;
        if (link.open_errno != EMFILE) return 3;
        // A dead link must stay exactly as it is: the poll returns 0 and changes no byte, so state
        // and open_errno remain readable for whoever wants to report the failure.
        const ControllerLink before = link;
        if (controller_poll(&link) != 0) return 4;
        if (memcmp(&before, &link, sizeof link) != 0) return 5;
        if (controller_active(&link) != 0 || controller_active(nullptr) != 0) return 6;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// ---- the stand-in's private loopback -------------------------------------------

// The link as every test and headless run has it: on the private loopback,
// where a bridge of the same process binds 26356 and nothing of the machine's
// is involved. UDP's rules hold there: one whole datagram per receive (cut to
// the buffer), the sender's port, loss without an error to a port nobody holds
// or to a full queue, and one holder per port.
TEST(PrivateLoopback, TheLinkFindsTheBridgeOfItsOwnProcessAndNothingElse) {
    standin_reset();
    standin_clock_manual(true);
    ControllerLink link;
    ASSERT_EQ(controller_open(&link), 0);
    EXPECT_NE(standin_udp_port(link.fd), 0) << "a private endpoint";
    EXPECT_EQ(fcntl(link.fd, F_GETFL) & O_NONBLOCK, O_NONBLOCK);
    // A private endpoint may fail getsockname altogether or answer with another address family;
    // either is fine here. Only an answer of AF_INET would mean that a real network socket was
    // opened.
    sockaddr_in real{};
    socklen_t real_len = sizeof real;
    const bool inet = getsockname(link.fd, reinterpret_cast<sockaddr *>(&real), &real_len) == 0 &&
                      real.sin_family == AF_INET;
    EXPECT_FALSE(inet) << "a socket of the machine's network";

    const int bridge = standin_udp_bind(26356);
    ASSERT_GE(bridge, 0);
    // A port has one holder: the second bind must fail with EADDRINUSE while the first is open.
    EXPECT_EQ(standin_udp_bind(26356), -1);
    EXPECT_EQ(errno, EADDRINUSE);

    controller_poll(&link); // subscribes
    char buf[128];
    uint32_t addr = 0;
    uint16_t port = 0;
    ASSERT_EQ(os_udp_recv(bridge, buf, sizeof buf, &addr, &port), 4);
    EXPECT_EQ(std::string(buf, 4), "NXSB");
    EXPECT_EQ(addr, 0x7F000001u);
    EXPECT_EQ(port, standin_udp_port(link.fd));
    // The queue is empty after one datagram, so the poll sent exactly one subscription. This also
    // matters further down, where the datagrams in this queue are counted.
    EXPECT_EQ(os_udp_recv(bridge, buf, sizeof buf, &addr, &port), -1);
    EXPECT_EQ(errno, EAGAIN);

    Frame f;
    // The clock stands still until the test moves it, so a frame stamped now has age 0 when it is
    // polled.
    f.stamp_ms = static_cast<uint32_t>(monotonic_ms());
    f.buttons = 1;
    const std::vector<uint8_t> d = encode(f);
    // The frame goes to the port the subscription came from, the way a bridge learns where its
    // listeners are.
    ASSERT_EQ(os_udp_send(bridge, d.data(), d.size(), port), static_cast<ssize_t>(d.size()));
    EXPECT_EQ(controller_poll(&link), 1) << "delivered at once";
    EXPECT_EQ(link.state, LINK_ACTIVE);
    EXPECT_EQ(link.held, 1);

    // From another port of the private loopback: not the bridge's.
    const int stranger = standin_udp_bind(0);
    ASSERT_GE(stranger, 0);
    f.seq = 2;
    f.buttons = 2;
    const std::vector<uint8_t> other = encode(f);
    ASSERT_EQ(os_udp_send(stranger, other.data(), other.size(), port), static_cast<ssize_t>(other.size()));
    controller_poll(&link);
    EXPECT_EQ(link.held, 1);

    // A longer datagram is cut to the buffer; one to nobody is lost quietly;
    // a full queue (256) loses the rest.
    std::vector<uint8_t> big(100, 0x55);
    ASSERT_EQ(os_udp_send(stranger, big.data(), big.size(), 26356), 100);
    // A valid datagram is 64 bytes, so a buffer of 65 is enough to tell a longer one from a whole
    // one. The 35 bytes cut off here are gone; they don't turn up in the next receive.
    EXPECT_EQ(os_udp_recv(bridge, buf, 65, &addr, &port), 65);
    EXPECT_EQ(os_udp_send(stranger, big.data(), big.size(), 4242), 100);
    // Each of the 300 sends reports success, although the queue holds 256 and the last 44 are
    // lost. A sender can't see the loss, just as with real UDP.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(os_udp_send(stranger, big.data(), 1, 26356), 1);
    int queued = 0;
    while (os_udp_recv(bridge, buf, sizeof buf, &addr, &port) == 1) ++queued;
    EXPECT_EQ(queued, 256);

    EXPECT_EQ(os_close(stranger), 0);
    EXPECT_EQ(os_close(bridge), 0);
    EXPECT_EQ(standin_udp_port(bridge), 0);
    controller_close(&link);
    standin_reset();
}

// ---- the running link --------------------------------------------------------

class Link : public ::testing::Test {
protected:
    Socket bridge; // 127.0.0.1, a free port: the bridge port of the test
    ControllerLink link{};
    uint16_t link_port = 0;

    // The real network and the manual clock are chosen before the link is opened: the socket's
    // kind is settled at opening, and the one-second wait for a bridge is measured from then.
    void SetUp() override {
        standin_reset();
        standin_use_real_network(true);
        standin_clock_manual(true);
        ASSERT_TRUE(bridge.ok());
        open_link();
    }
    void TearDown() override {
        controller_close(&link);
        standin_reset();
    }

    // Opens towards the standard port and then points the link at the test bridge's free port.
    // This works because the first subscription waits for the first poll, so nothing has been sent
    // to 26356. The link's own port is read anew since a new socket gets a new one.
    void open_link() {
        ASSERT_EQ(controller_open(&link), 0);
        link.port = bridge.port;
        link_port = test_bridge::local_port(link.fd);
    }
    // Starts again with a fresh link but the same bridge socket, so subscriptions of the previous
    // link may still be queued there. Tests that count them after a reopen call hellos() first.
    void reopen() {
        controller_close(&link);
        open_link();
    }

    static int32_t now() { return monotonic_ms(); }
    static void advance(int ms) { standin_clock_advance_us(static_cast<uint64_t>(ms) * 1000u); }

    // A frame of stream 0x51 stamped now.
    static Frame frame(uint16_t seq, uint8_t flags = 2) {
        Frame f;
        f.seq = seq;
        f.flags = flags;
        // The stamp carries the clock's 32 bits unchanged, so it stays right when the signed clock
        // is negative.
        f.stamp_ms = static_cast<uint32_t>(now());
        return f;
    }

    void send_bytes(const std::vector<uint8_t> &d, const Socket &from) {
        ASSERT_TRUE(from.send(link_port, d));
        ASSERT_TRUE(wait_readable(link.fd)) << "datagram never arrived";
    }
    void send(const Frame &f) { send_bytes(encode(f), bridge); }
    int poll() { return controller_poll(&link); }
    // Counts the subscriptions that have arrived and takes them off the queue with everything else
    // waiting there, so a second call counts from zero.
    size_t hellos() {
        size_t n = 0;
        for (const auto &d : bridge.drain(0))
            if (d.bytes == "NXSB") ++n;
        return n;
    }
    // Waits for a datagram before counting, because one just sent may not have arrived yet. It
    // suits places where at least one is expected.
    size_t hellos_waiting() {
        test_bridge::wait_readable(bridge.fd);
        return hellos();
    }
};

TEST_F(Link, SubscribesAtTheFirstPollAndEvery500msOfPolling) {
    poll();
    const auto first = bridge.drain(2000);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].bytes, "NXSB");
    EXPECT_EQ(first[0].from_ip, "127.0.0.1");
    EXPECT_EQ(first[0].from_port, link_port);

    // Polls in between send nothing: any extra subscription would be queued
    // ahead of the expected one and counted with it.
    const struct {
        int advance_ms;
        bool hello;
    } script[] = {{100, false}, {200, false}, {199, false}, {1, true},  {499, false},
                  {1, true},    {1700, true}, {499, false}, {1, true}};
    for (const auto &s : script) {
        advance(s.advance_ms);
        poll();
        if (s.hello) {
            EXPECT_EQ(hellos_waiting(), 1u) << "after +" << s.advance_ms;
        }
    }
}

TEST_F(Link, IdleForOneSecondAfterOpeningThenNoBridge) {
    EXPECT_EQ(link.state, LINK_IDLE);
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(link.state, LINK_IDLE);
    advance(999);
    poll();
    EXPECT_EQ(link.state, LINK_IDLE);
    advance(1);
    poll();
    EXPECT_EQ(link.state, LINK_NO_BRIDGE);
    EXPECT_EQ(controller_active(&link), 0);
    EXPECT_EQ(link.had_signal, 0);
}

TEST_F(Link, FlagsDecideStateTypeAndAxes) {
    // Bit 0 decides the state and bit 1 the type, but the type changes only with a live frame. So
    // with flags 3 the stored axis 6 is 0, the gamepad's rest, while the public axis 6 is -10000,
    // because the link is still the rc it was opened as.
    const struct {
        uint8_t flags;
        int state, type;
        bool live_axes; // public axes are the frame's
        int16_t axis6;  // public axes[6] otherwise
    } cases[] = {
        {2, LINK_ACTIVE, CONTROLLER_GAMEPAD, true, 0},
        {0, LINK_ACTIVE, CONTROLLER_RC, true, 0},
        {1, LINK_IDLE, CONTROLLER_RC, false, -10000},
        {3, LINK_IDLE, CONTROLLER_RC, false, -10000}, // type stays rc from opening
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags));
        // A fresh link for each case: the type, the sequence number and the counters of the
        // previous case would otherwise carry over.
        reopen();
        Frame f = frame(1, c.flags);
        f.axes.fill(1234);
        f.buttons = 0x21;
        send(f);
        EXPECT_EQ(poll(), c.state == LINK_ACTIVE ? 1 : 0);
        EXPECT_EQ(link.state, c.state);
        EXPECT_EQ(link.type, c.type);
        EXPECT_EQ(link.held, c.live_axes ? 0x21 : 0);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(link.axes[i], c.live_axes ? 1234 : (i == 6 ? c.axis6 : 0)) << "public axis " << i;
            const int16_t stored = (c.flags & 1) ? ((c.flags == 1 && i == 6) ? -10000 : 0) : 1234;
            EXPECT_EQ(link.frame.axes[i], stored) << "stored axis " << i;
        }
    }

    reopen();
    send(frame(1, 4));
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(link.have_frame, 0) << "flags 4 is not a frame";
    EXPECT_EQ(link.state, LINK_IDLE);
}

TEST_F(Link, AxisRangeEndsAreAcceptedAndOneBeyondRejectsTheFrame) {
    Frame f = frame(1, 0);
    f.axes[0] = 10000;
    f.axes[3] = -10000;
    send(f);
    ASSERT_EQ(poll(), 1);
    EXPECT_EQ(link.axes[0], 10000);
    EXPECT_EQ(link.axes[3], -10000);

    for (int16_t bad : {10001, -10001}) {
        // The frame has a newer number and a valid CRC, so the axis is the one reason to reject
        // it. The link keeps frame 1 whole; the good fields of a bad frame, such as its button,
        // aren't taken either.
        Frame g = frame(2, 0);
        g.axes[11] = bad;
        g.buttons = 1;
        send(g);
        poll();
        EXPECT_EQ(link.frame.seq, 1) << bad;
        EXPECT_EQ(link.held, 0) << bad;
    }
}

TEST_F(Link, DatagramsNotFromTheBridgeOrOfAnotherShapeAreIgnored) {
    Socket other_port("127.0.0.1", 0);
    Socket other_addr("127.0.0.2", bridge.port);
    ASSERT_TRUE(other_port.ok());
    const std::vector<uint8_t> good = encode(frame(1));
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const Socket *from;
    };
    std::vector<Case> cases = {
        {"another port", good, &other_port},
        {"63 bytes", std::vector<uint8_t>(good.begin(), good.end() - 1), &bridge},
        {"65 bytes", good, &bridge},
        {"the bare 56-byte frame", encode_frame(frame(1)), &bridge},
        {"magic NXV", good, &bridge},
        {"datagram version 2", good, &bridge},
        {"empty", {}, &bridge},
    };
    // These lines finish the copies by position in the list: 2 is the 65-byte case, 4 the wrong
    // magic and 5 the wrong version. A case inserted above them shifts the numbers.
    cases[2].bytes.push_back(0);
    cases[4].bytes[2] = 'V';
    cases[5].bytes[3] = 2;
    if (other_addr.ok()) cases.push_back({"127.0.0.2 at the bridge port", good, &other_addr});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        send_bytes(c.bytes, *c.from);
        EXPECT_EQ(poll(), 0);
        EXPECT_EQ(link.have_frame, 0);
        EXPECT_EQ(link.state, LINK_IDLE);
    }
    // The same bytes from the right sender are accepted at the end, which shows that the link was
    // listening all along and that each earlier refusal was due to the change made. The stamp is
    // still fresh because the clock hasn't moved.
    send_bytes(good, bridge);
    EXPECT_EQ(poll(), 1);
    EXPECT_EQ(link.state, LINK_ACTIVE);
}

TEST_F(Link, StaleAndFutureStampsCountAsNoSignal) {
    // A frame is live while its age is from 0 to 249 ms. At 250 it is stale, and a stamp even 1 ms
    // ahead of the receiver's clock counts as no signal too. The frame is still stored, but
    // frame_no_signal is set although its flags are 0.
    const struct {
        int32_t offset_ms; // stamp relative to the receiver's clock
        bool live;
    } cases[] = {{0, true}, {-249, true}, {-250, false}, {-100000, false}, {1, false}, {60000, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "stamp " << c.offset_ms << " ms");
        reopen();
        Frame f = frame(1, 0);
        f.stamp_ms = static_cast<uint32_t>(now() + c.offset_ms);
        f.axes[0] = 3000;
        f.buttons = 1;
        send(f);
        EXPECT_EQ(poll(), c.live ? 1 : 0);
        EXPECT_EQ(link.state, c.live ? LINK_ACTIVE : LINK_IDLE);
        EXPECT_EQ(link.frame_no_signal, c.live ? 0 : 1);
        EXPECT_EQ(link.held, c.live ? 1 : 0);
        EXPECT_EQ(link.axes[0], c.live ? 3000 : 0);
        EXPECT_EQ(link.axes[6], c.live ? 0 : -10000);
    }
}

TEST_F(Link, LiveDataTimesOut250msAfterItsStamp) {
    Frame f = frame(1, 2);
    f.buttons = 0x0201;
    f.axes[0] = -4000;
    send(f);
    ASSERT_EQ(poll(), 1);
    // No further frame arrives in this test. Polls keep returning 1 on the stored frame until its
    // stamp is 250 ms old, then held and the axes are cleared while type and had_signal stay. The
    // steps add up to 249, 250, 999 and 1000 ms.
    advance(249);
    EXPECT_EQ(poll(), 1);
    EXPECT_EQ(link.held, 0x0201);
    advance(1);
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(link.state, LINK_IDLE);
    EXPECT_EQ(link.held, 0);
    EXPECT_EQ(link.axes[0], 0);
    EXPECT_EQ(link.axes[6], 0) << "a gamepad has no rc idle axis";
    EXPECT_EQ(link.had_signal, 1);
    EXPECT_EQ(link.type, CONTROLLER_GAMEPAD);
    advance(749);
    poll();
    EXPECT_EQ(link.state, LINK_IDLE);
    advance(1);
    poll();
    EXPECT_EQ(link.state, LINK_NO_BRIDGE) << "1000 ms after the last live stamp";
}

TEST_F(Link, NoSignalFramesKeepTheLinkIdle) {
    // The six frames span 3000 ms, three times the limit for NO_BRIDGE, so it is the no-signal
    // frames that hold the link at IDLE. The second then runs from the last of them.
    for (uint16_t seq = 1; seq <= 6; ++seq) {
        advance(500);
        send(frame(seq, 1));
        EXPECT_EQ(poll(), 0);
        EXPECT_EQ(link.state, LINK_IDLE) << "at " << 500 * seq << " ms";
    }
    advance(999);
    poll();
    EXPECT_EQ(link.state, LINK_IDLE);
    advance(1);
    poll();
    EXPECT_EQ(link.state, LINK_NO_BRIDGE);
}

TEST_F(Link, PressCountersCountPressesModulo256) {
    // The number of presses is the counter difference taken modulo 256, and differences from 128
    // up count as none. 254 to 1 is 3 presses; 5 to 3 is 254 and so 0; 0 to 127 is 127, but 0 to
    // 128 is 0. Buttons 0, 3, 5 and 7 count here, which makes the mask 0xA9. No button bits are
    // set in these frames: pressed comes from the counters alone.
    const struct {
        uint8_t stored, now;
        uint16_t presses;
    } cases[] = {
        {254, 1, 3}, {5, 3, 0}, {0, 200, 0}, {0, 127, 127}, {10, 10, 0}, {255, 0, 1}, {0, 128, 0}, {7, 8, 1},
    };
    Frame a = frame(1);
    Frame b = frame(2);
    uint16_t mask = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        a.counters[i] = cases[i].stored;
        b.counters[i] = cases[i].now;
        if (cases[i].presses != 0) mask = static_cast<uint16_t>(mask | (1u << i));
    }
    send(a);
    ASSERT_EQ(poll(), 1);
    EXPECT_EQ(link.pressed, 0) << "the first frame is only the baseline";
    send(b);
    ASSERT_EQ(poll(), 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(link.poll_presses[i], cases[i].presses)
            << int(cases[i].stored) << " -> " << int(cases[i].now);
    EXPECT_EQ(link.pressed, mask);
}

// A live link and then a frame of the same stream, one press more on its
// counter, stamped just inside or exactly at the stale limit. Stale data is a
// no-signal frame: it ends ACTIVE and counts no press, however new its counter.
TEST_F(Link, AFrameExactlyAtTheStaleLimitCountsNoPressOnALiveLink) {
    const struct {
        int32_t age_ms;
        bool live;
    } cases[] = {{249, true}, {250, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "a frame " << c.age_ms << " ms old");
        reopen();
        Frame first = frame(1, 2);
        send(first);
        ASSERT_EQ(poll(), 1);
        ASSERT_EQ(link.live, 1);
        // Nothing polls during these 300 ms, so the link still counts as live when the late frame
        // is read, although the first stamp is past 250 ms. The datagrams are taken before the
        // time-out is applied; otherwise the frame of age 249 would be a new baseline and its
        // press would be lost.
        advance(300);
        Frame late = frame(2, 2);
        late.stamp_ms = static_cast<uint32_t>(now() - c.age_ms);
        late.buttons = 1;
        late.counters[0] = 1;
        send(late);
        EXPECT_EQ(poll(), c.live ? 1 : 0);
        EXPECT_EQ(link.state, c.live ? LINK_ACTIVE : LINK_IDLE);
        EXPECT_EQ(link.pressed, c.live ? 1 : 0);
        EXPECT_EQ(link.poll_presses[0], c.live ? 1 : 0);
        EXPECT_EQ(link.held, c.live ? 1 : 0);
        EXPECT_EQ(link.frame_no_signal, c.live ? 0 : 1);
        EXPECT_EQ(link.frame.seq, 2) << "stale, but newer: stored";
    }
}

// Equal sequence numbers are not older ones: a bridge that repeats its last
// frame's number with fresh stamps and new content is heard, except for the
// late live copy of data already given up.
TEST_F(Link, ARepeatedSequenceNumberWithFreshStampsIsNotOlder) {
    const struct {
        const char *what;
        uint8_t first_flags, repeat_flags;
        bool taken;
    } cases[] = {
        {"live, then live again", 2, 2, true},
        {"live, then no signal", 2, 3, true},
        {"no signal, then live: a late copy", 3, 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reopen();
        send(frame(7, c.first_flags));
        poll();
        advance(30);
        Frame again = frame(7, c.repeat_flags);
        again.buttons = 0x21;
        again.counters[5] = 1;
        again.axes[0] = 4000;
        send(again);
        // A live result needs both: the repeat was accepted and it carries a signal. In the
        // refused case the link keeps the first frame's flags, 3, and none of the repeat's
        // buttons, axes or counters show.
        const bool live = c.taken && (c.repeat_flags & 1) == 0;
        EXPECT_EQ(poll(), live ? 1 : 0);
        EXPECT_EQ(link.frame.flags, c.taken ? c.repeat_flags : (c.first_flags | 1));
        EXPECT_EQ(link.held, live ? 0x21 : 0);
        EXPECT_EQ(link.axes[0], live ? 4000 : 0);
        EXPECT_EQ(link.pressed, live ? 1u << 5 : 0u) << "the repeat counts its new press";
    }

    // A second of frames, all numbered 7, each stamped as it is sent: the
    // link stays ACTIVE past the 250 ms that the first stamp alone would give.
    reopen();
    for (int t = 0; t <= 1000; t += 100) {
        send(frame(7, 2));
        EXPECT_EQ(poll(), 1) << "at " << t << " ms";
        EXPECT_EQ(link.state, LINK_ACTIVE) << "at " << t << " ms";
        advance(100);
    }
}

TEST_F(Link, PressesOfMergedDatagramsAddUpAndLastOnePoll) {
    // Four frames wait for a single poll. The first, with counter 0, is the baseline and the other
    // three add one press each, so the sum is 3 rather than the last step alone.
    for (uint8_t c = 0; c <= 3; ++c) {
        Frame f = frame(static_cast<uint16_t>(10 + c));
        f.counters[9] = c;
        send(f);
    }
    ASSERT_EQ(poll(), 1);
    EXPECT_EQ(link.poll_presses[9], 3);
    EXPECT_EQ(link.pressed, 1u << 9);
    EXPECT_EQ(poll(), 1);
    EXPECT_EQ(link.pressed, 0) << "pressed covers one poll only";
}

TEST_F(Link, APressReleasedBetweenPollsShowsInPressedNotHeld) {
    Frame up = frame(1);
    send(up);
    ASSERT_EQ(poll(), 1);
    Frame down = frame(2);
    down.buttons = 1;
    down.counters[0] = 1;
    Frame released = frame(3);
    // The released frame keeps the counter at 1 because counters don't go back on release. held
    // follows the last frame, where the button is up, and pressed keeps the step from 0 to 1 seen
    // on the way.
    released.counters[0] = 1;
    send(down);
    send(released);
    ASSERT_EQ(poll(), 1);
    EXPECT_EQ(link.pressed, 1);
    EXPECT_EQ(link.held, 0);
}

TEST_F(Link, SequenceNumbersWrapAndOlderFramesAreDropped) {
    Frame a = frame(65535);
    send(a);
    ASSERT_EQ(poll(), 1);
    // Order is judged on the 16-bit difference: from 65535 to 0 is +1, so newer, while from 10 to
    // 9 further down is -1, so older.
    Frame b = frame(0);
    b.buttons = 2;
    send(b);
    poll();
    EXPECT_EQ(link.frame.seq, 0) << "0 follows 65535";
    EXPECT_EQ(link.held, 2);

    reopen();
    Frame ten = frame(10);
    send(ten);
    ASSERT_EQ(poll(), 1);
    Frame nine = frame(9);
    nine.buttons = 4;
    nine.counters[2] = 5;
    send(nine);
    poll();
    EXPECT_EQ(link.frame.seq, 10);
    EXPECT_EQ(link.held, 0);
    EXPECT_EQ(link.pressed, 0) << "a dropped frame counts nothing";
}

TEST_F(Link, ALateLiveCopyOfGivenUpDataIsDropped) {
    send(frame(20, 0));
    ASSERT_EQ(poll(), 1);
    send(frame(21, 1)); // the bridge loses the controller
    EXPECT_EQ(poll(), 0);
    send(frame(21, 0)); // a late live copy of seq 21
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(link.state, LINK_IDLE);
    send(frame(22, 0));
    EXPECT_EQ(poll(), 1);
}

TEST_F(Link, ANewStreamCountsNoPresses) {
    // Within one stream, number 3 after 500 would be dropped as old, and the counter going from 0
    // to 5 would be five presses. The changed stream id prevents both: the frame is taken and its
    // counters become the baseline, so the next step from 5 to 6 is one press.
    Frame a = frame(500);
    a.stream_id = 0xA;
    send(a);
    ASSERT_EQ(poll(), 1);
    Frame b = frame(3); // a restarted bridge: new stream, lower seq, other counters
    b.stream_id = 0xB;
    b.counters[0] = 5;
    send(b);
    ASSERT_EQ(poll(), 1);
    EXPECT_EQ(link.frame.stream_id, 0xBu);
    EXPECT_EQ(link.pressed, 0);
    Frame c = frame(4);
    c.stream_id = 0xB;
    c.counters[0] = 6;
    send(c);
    ASSERT_EQ(poll(), 1);
    EXPECT_EQ(link.poll_presses[0], 1);
}

TEST_F(Link, TheFirstLiveFrameAfterNoSignalCountsNoPresses) {
    send(frame(1));
    ASSERT_EQ(poll(), 1);
    Frame lost = frame(2, 3);
    // While there is no signal the counter moves on to 3, and the first live frame brings 5.
    // Neither the 5 since the last live frame nor the 2 since the lost one is reported; 5 is the
    // new baseline and 6 then counts one.
    lost.counters[0] = 3;
    send(lost);
    EXPECT_EQ(poll(), 0);
    Frame back = frame(3);
    back.counters[0] = 5;
    send(back);
    ASSERT_EQ(poll(), 1);
    EXPECT_EQ(link.pressed, 0);
    Frame next = frame(4);
    next.counters[0] = 6;
    send(next);
    ASSERT_EQ(poll(), 1);
    EXPECT_EQ(link.poll_presses[0], 1);
}

TEST_F(Link, ASilenceOf3000msStartsANewStream) {
    send(frame(100));
    ASSERT_EQ(poll(), 1);

    // The silence is measured from the last accepted frame. The frame refused at 2999 ms doesn't
    // restart it, so 1 ms later number 5 is accepted as the start of a new stream and its counter
    // of 40 is just a baseline.
    advance(2999);
    Frame early = frame(5);
    send(early);
    EXPECT_EQ(poll(), 0) << "still the old stream: seq 5 is older than 100";
    EXPECT_EQ(link.frame.seq, 100);

    advance(1);
    Frame later = frame(5);
    later.counters[0] = 40;
    send(later);
    EXPECT_EQ(poll(), 1);
    EXPECT_EQ(link.frame.seq, 5);
    EXPECT_EQ(link.pressed, 0);
}

// The limit bounds the work of one poll, and the rest stays queued in the socket. The first poll
// takes 1 to 32, where 1 is the baseline, giving 31 presses; the second takes 33 to 40 and counts
// the remaining 8, so no press is lost at the boundary.
TEST_F(Link, AtMost32DatagramsPerPoll) {
    for (uint16_t seq = 1; seq <= 40; ++seq) {
        Frame f = frame(seq);
        f.counters[0] = static_cast<uint8_t>(seq);
        ASSERT_TRUE(bridge.send(link_port, encode(f)));
    }
    ASSERT_TRUE(wait_readable(link.fd));
    ASSERT_EQ(poll(), 1);
    EXPECT_EQ(link.frame.seq, 32);
    EXPECT_EQ(link.poll_presses[0], 31);
    ASSERT_EQ(poll(), 1);
    EXPECT_EQ(link.frame.seq, 40);
    EXPECT_EQ(link.poll_presses[0], 8);
}

TEST_F(Link, CloseClearsTheInputsAndKeepsTheState) {
    for (uint8_t flags : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "flags " << int(flags));
        reopen();
        Frame a = frame(1, flags);
        send(a);
        ASSERT_EQ(poll(), 1);
        Frame b = frame(2, flags);
        b.axes.fill(2500);
        b.buttons = 0x21;
        b.counters[5] = 1;
        send(b);
        ASSERT_EQ(poll(), 1);
        ASSERT_EQ(link.pressed, 1u << 5);

        // The axes go back to the rest position of the link's type: -10000 on axis 6 for an rc, 0
        // for a gamepad. The next reopen or TearDown closes this link once more, so closing must
        // also accept a link whose fd is already -1.
        controller_close(&link);
        EXPECT_EQ(link.fd, -1);
        EXPECT_EQ(link.held, 0);
        EXPECT_EQ(link.pressed, 0);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(link.axes[i], (flags == 0 && i == 6) ? -10000 : 0) << i;
        EXPECT_EQ(link.state, LINK_ACTIVE) << "close leaves the state";
        EXPECT_EQ(link.live, 0);
        EXPECT_EQ(link_receive(&link), 0) << "nothing to receive from a closed link";
    }
}

// The 32-bit millisecond clock goes negative after 24.8 days of uptime; the
// link must not notice.
TEST_F(Link, RunsAcrossTheMillisecondClockWrap) {
    // Starts 300 ms before the largest positive 32-bit value; the clock is set in nanoseconds. The
    // link is opened again so that its times start from here.
    standin_clock_manual(true, (INT64_C(0x7FFFFFFF) - 300) * 1000000);
    reopen();
    hellos();
    // Frames go out at 0, 100 and so on up to 2000 ms. The clock still reads positive at 300 and
    // is negative at 400, so ages and subscription times are worked out across the wrap.
    // Subscriptions fall at 0, 500, 1000, 1500 and 2000 ms, five in all.
    for (int step = 0; step <= 20; ++step) {
        send(frame(static_cast<uint16_t>(step + 1), 0));
        EXPECT_EQ(poll(), 1) << "at " << now();
        advance(100);
    }
    EXPECT_LT(now(), 0) << "the clock has wrapped";
    EXPECT_EQ(hellos_waiting(), 5u) << "one subscription per 500 ms across the wrap";

    for (int step = 0; step < 6; ++step) {
        send(frame(static_cast<uint16_t>(100 + step), 1));
        EXPECT_EQ(poll(), 0);
        EXPECT_EQ(link.state, LINK_IDLE) << "no-signal frames stamped after the wrap keep it idle";
        advance(400);
    }
    // The last no-signal frame was sent 400 ms before the loop ended; 600 more make the 1000 ms
    // that turn IDLE into NO_BRIDGE.
    advance(600);
    poll();
    EXPECT_EQ(link.state, LINK_NO_BRIDGE);

    // Opened while the clock reads negative: the first poll still subscribes.
    reopen();
    hellos();
    poll();
    EXPECT_EQ(hellos_waiting(), 1u);
}

} // namespace
