// The bridge on real loopback sockets: who it answers, how often, when it
// forgets a subscriber; the game's own link as its peer; and the program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/fake_loopback.h"
#include "src/input/controller_internal.h"
#include "src/os/clock.h"
#include "tests/support/child.h"
#include "tools/bridge/bridge_sender.h"

namespace {

// A clock the test moves by hand.
uint32_t fake_now_ms = 5000;
// Handed to bridge_open as the bridge's clock, so time stands still between calls of
// bridge_service unless a test changes fake_now_ms. Intervals can then be checked to the exact
// millisecond without sleeping.
uint32_t fake_clock() { return fake_now_ms; }

// A subscriber: a UDP socket on 127.0.0.1 that sends "NXSB" and collects
// what comes back.
struct Peer {
    int fd = -1;
    // The port stays 0 in the zeroed address, so the kernel picks a free one at bind. Peers alive
    // at the same time therefore have different source ports, and the bridge sees them as
    // different subscribers.
    Peer() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    ~Peer() { close(fd); }
    // Takes the port in host byte order and sends the bytes as given, so a test can also send
    // malformed subscriptions. The result of sendto is not checked; a lost datagram shows up later
    // as a missing frame or a wrong subscriber count.
    void send_to(uint16_t port, const void *data, size_t len) const {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, data, len, 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    // Four bytes exactly: the length leaves out the literal's terminating NUL, which would make
    // the datagram too long to be accepted.
    void subscribe(uint16_t port) const { send_to(port, "NXSB", 4); }
    // Empties the socket's queue and returns one vector per datagram, in order of arrival. It
    // never waits, so call it after the bridge_service that should have sent something. What it
    // returns is gone, so a bare call serves to discard older frames.
    std::vector<std::vector<uint8_t>> take() const {
        std::vector<std::vector<uint8_t>> got;
        for (;;) {
            // A datagram longer than this buffer would be cut to 128 bytes by recv.
            uint8_t buf[128];
            const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            // On an empty queue recv fails at once and the loop ends. A datagram of length 0 would
            // give n == 0 and still be counted as one.
            if (n < 0) break;
            got.emplace_back(buf, buf + n);
        }
        return got;
    }
};

// The frame starts at byte 8 of the datagram, and its sequence number is bytes 6 and 7 of the
// frame, low byte first: FE FF reads as 0xFFFE, 65534.
uint16_t seq_of(const std::vector<uint8_t> &d) { return static_cast<uint16_t>(d[8 + 6] | d[8 + 7] << 8); }
// Bytes 4 to 7, low byte first: 88 13 00 00 is 0x1388, 5000 ms. Each byte is widened to uint32_t
// before the shift, so that a high byte of 0x80 or more does not land in the sign bit of an int.
uint32_t stamp_of(const std::vector<uint8_t> &d) {
    return static_cast<uint32_t>(d[4]) | static_cast<uint32_t>(d[5]) << 8 | static_cast<uint32_t>(d[6]) << 16 |
           static_cast<uint32_t>(d[7]) << 24;
}

class BridgeSender : public ::testing::Test {
protected:
    Bridge b;
    // The clock is a global that outlives a test, so it is put back to 5000 here; the tests count
    // from that value. Opening on port 0 takes any free port, and b.port then holds the real one,
    // which the peers need.
    void SetUp() override {
        fake_now_ms = 5000;
        b.log = false;
        ASSERT_EQ(bridge_open(&b, 0, fake_clock), 0);
        ASSERT_NE(b.port, 0);
    }
    // This also runs after a test that has closed the bridge itself, so bridge_close has to accept
    // a bridge that is already closed.
    void TearDown() override { bridge_close(&b); }
};

TEST_F(BridgeSender, SendsOnlyToSubscribersAndOnlyWhenDue) {
    Peer p, silent;
    bridge_service(&b);
    EXPECT_TRUE(silent.take().empty()); // nobody asked

    p.subscribe(b.port);
    // One call both reads the waiting subscription and sends the first frame; the new subscriber
    // does not wait out an interval.
    bridge_service(&b); // the first frame goes out at once
    auto got = p.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), BRIDGE_DATAGRAM_SIZE);
    EXPECT_EQ(stamp_of(got[0]), 5000u);

    // One millisecond short of the interval nothing may go out; the next millisecond makes the
    // frame due. The stamp of that frame is the clock's value at sending, 5000 plus one interval.
    fake_now_ms += BRIDGE_SEND_INTERVAL_MS - 1;
    bridge_service(&b);
    EXPECT_TRUE(p.take().empty());
    fake_now_ms += 1;
    bridge_service(&b);
    got = p.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(stamp_of(got[0]), 5000u + BRIDGE_SEND_INTERVAL_MS);
    EXPECT_TRUE(silent.take().empty());
}

TEST_F(BridgeSender, AcceptsOnlyTheExactSubscription) {
    Peer p;
    // One byte too many, one too few, and the right length in the wrong case. All come from the
    // same socket as the good subscription below, so it is the content that gets them turned down
    // and not the sender.
    p.send_to(b.port, "NXSB\n", 5);
    p.send_to(b.port, "NXS", 3);
    p.send_to(b.port, "nxsb", 4);
    bridge_service(&b);
    EXPECT_EQ(bridge_subscriber_count(&b), 0);
    EXPECT_TRUE(p.take().empty());
    p.subscribe(b.port);
    p.subscribe(b.port); // a renewal is the same subscriber
    bridge_service(&b);
    EXPECT_EQ(bridge_subscriber_count(&b), 1);
}

TEST_F(BridgeSender, ForgetsASubscriberThatStopsRenewing) {
    Peer p;
    p.subscribe(b.port);
    bridge_service(&b);
    // Keeps the bridge sending without a renewal, which shows that frames sent to a subscriber do
    // not prolong its stay. The loop always stops less than BRIDGE_FORGET_MS after 5000, so the
    // subscriber still counts afterwards.
    for (uint32_t t = 0; t < BRIDGE_FORGET_MS - BRIDGE_SEND_INTERVAL_MS; t += BRIDGE_SEND_INTERVAL_MS) {
        fake_now_ms += BRIDGE_SEND_INTERVAL_MS;
        bridge_service(&b);
    }
    EXPECT_EQ(bridge_subscriber_count(&b), 1);
    // The limit is inclusive: a silence of exactly BRIDGE_FORGET_MS is enough to be dropped.
    fake_now_ms = 5000 + BRIDGE_FORGET_MS;
    bridge_service(&b);
    EXPECT_EQ(bridge_subscriber_count(&b), 0);
    // Throws away the frames sent while it was still subscribed, so the last check sees only what
    // came after.
    p.take();
    fake_now_ms += 100;
    bridge_service(&b);
    EXPECT_TRUE(p.take().empty());
}

// Eight other local ports that subscribe over and over, from the same ports
// or from fresh ones each time, never push out a game that renews its
// subscription every 500 ms, as the game's link does: it gets every frame.
TEST_F(BridgeSender, ForeignSubscribersCannotPushOutAGameThatRenews) {
    for (const bool fresh_ports : {false, true}) {
        SCOPED_TRACE(fresh_ports ? "from fresh ports" : "from the same eight ports");
        // Each round starts with a newly opened bridge, so subscribers of the first round hold no
        // slots in the second. The port can change with it, which is why b.port is read again for
        // each subscription.
        bridge_close(&b);
        ASSERT_EQ(bridge_open(&b, 0, fake_clock), 0);
        Peer game;
        // Sent before the others' datagrams, so it is first in the bridge's queue and gets a slot
        // while some are free. With the eight others there are nine senders for eight slots.
        game.subscribe(b.port);
        // Held by pointer because Peer closes its descriptor in the destructor: a copied Peer
        // would close the same descriptor twice.
        std::vector<std::unique_ptr<Peer>> others(BRIDGE_MAX_SUBSCRIBERS);
        for (auto &o : others) o = std::make_unique<Peer>();
        const uint32_t start = fake_now_ms;
        for (uint32_t t = 0; t < 10000; t += BRIDGE_SEND_INTERVAL_MS) {
            fake_now_ms = start + t;
            // Renews on the turns where t is a multiple of 500. As t moves in steps of
            // BRIDGE_SEND_INTERVAL_MS, the renewals are 500 ms apart only if that interval divides
            // 500.
            if (t > 0 && t % 500 == 0) game.subscribe(b.port);
            for (auto &o : others) {
                // The new socket is bound before the assignment destroys the old one, so the
                // kernel cannot hand out the same port again.
                if (fresh_ports) o = std::make_unique<Peer>();
                o->subscribe(b.port);
            }
            bridge_service(&b);
            ASSERT_EQ(game.take().size(), 1u) << "at " << t << " ms";
        }
        EXPECT_EQ(bridge_subscriber_count(&b), BRIDGE_MAX_SUBSCRIBERS);
        EXPECT_GT(b.refused, 0u);
    }
}

// With every slot held, a newcomer takes the slot of the subscriber silent
// longest, once that one has been silent for a second; else it is refused.
TEST_F(BridgeSender, ANewcomerTakesOnlyTheSlotOfOneThatStoppedRenewing) {
    std::vector<std::unique_ptr<Peer>> held(BRIDGE_MAX_SUBSCRIBERS);
    for (auto &p : held) {
        p = std::make_unique<Peer>();
        p->subscribe(b.port);
    }
    bridge_service(&b); // all eight at 5000
    // From here the slots differ in age. held[7] was last heard at 5000, held[6] renews at 5200
    // and held[0] to held[5] at 5900, so the order of giving way is 7, then 6.
    fake_now_ms = 5200;
    held[6]->subscribe(b.port);
    bridge_service(&b);
    fake_now_ms = 5900;
    for (int i = 0; i < 6; ++i) held[static_cast<size_t>(i)]->subscribe(b.port);
    bridge_service(&b);
    auto frames_to = [](const std::vector<std::unique_ptr<Peer>> &peers) {
        std::vector<size_t> n;
        for (const auto &p : peers) n.push_back(p->take().size());
        return n;
    };
    // Drops the frames of the set-up turns, so that the counts below cover one bridge_service
    // each.
    frames_to(held);

    std::vector<std::unique_ptr<Peer>> newcomers(3);
    for (auto &p : newcomers) p = std::make_unique<Peer>();
    fake_now_ms = 5999; // the quietest has been silent 999 ms
    newcomers[0]->subscribe(b.port);
    bridge_service(&b);
    EXPECT_EQ(frames_to(newcomers), (std::vector<size_t>{0, 0, 0}));
    EXPECT_EQ(frames_to(held), std::vector<size_t>(BRIDGE_MAX_SUBSCRIBERS, 1));

    fake_now_ms = 6400; // held[7] silent 1400 ms, held[6] 1200 ms, the others 500 ms
    // The requests are read in order. The first newcomer takes the slot of held[7], the second
    // that of held[6]. For the third, the longest silence left is 500 ms, under a second, so it is
    // refused and gets no frame.
    for (auto &p : newcomers) p->subscribe(b.port);
    bridge_service(&b);
    EXPECT_EQ(frames_to(newcomers), (std::vector<size_t>{1, 1, 0}));
    EXPECT_EQ(frames_to(held), (std::vector<size_t>{1, 1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(bridge_subscriber_count(&b), BRIDGE_MAX_SUBSCRIBERS);
}

// The second is a bound that includes itself: a subscriber silent for exactly
// 1000 ms has stopped renewing (the game renews every 500 ms), and a
// newcomer takes its slot.
TEST_F(BridgeSender, ASubscriberSilentForExactlyASecondGivesUpItsSlot) {
    std::vector<std::unique_ptr<Peer>> held(BRIDGE_MAX_SUBSCRIBERS);
    for (auto &p : held) {
        p = std::make_unique<Peer>();
        p->subscribe(b.port);
    }
    bridge_service(&b); // all eight at 5000
    fake_now_ms = 5900;
    for (size_t i = 0; i + 1 < held.size(); ++i) held[i]->subscribe(b.port);
    bridge_service(&b);
    for (const auto &p : held) p->take();

    Peer newcomer;
    fake_now_ms = 6000; // the last one silent for 1000 ms
    newcomer.subscribe(b.port);
    bridge_service(&b);
    EXPECT_EQ(newcomer.take().size(), 1u) << "refused";
    EXPECT_EQ(held.back()->take().size(), 0u) << "kept its slot";
    EXPECT_EQ(bridge_subscriber_count(&b), BRIDGE_MAX_SUBSCRIBERS);
}

TEST_F(BridgeSender, SequenceIncreasesAndWrapsOnOneStream) {
    Peer p;
    p.subscribe(b.port);
    // Set by hand to reach the 16-bit wrap within three frames. The field holds the number of the
    // next frame to send, so the first one carries 65534 itself.
    b.seq = 65534;
    std::vector<uint16_t> seqs;
    std::vector<uint32_t> streams;
    for (int i = 0; i < 3; ++i) {
        bridge_service(&b);
        for (const auto &d : p.take()) {
            seqs.push_back(seq_of(d));
            // The stream number is bytes 16 to 19, low byte first. It must not be 0 and must stay
            // the same across the wrap, so that a sequence number falling from 65535 to 0 still
            // belongs to the same stream.
            streams.push_back(static_cast<uint32_t>(d[16] | d[17] << 8 | d[18] << 16 | static_cast<uint32_t>(d[19]) << 24));
        }
        fake_now_ms += BRIDGE_SEND_INTERVAL_MS;
    }
    EXPECT_EQ(seqs, (std::vector<uint16_t>{65534, 65535, 0}));
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_NE(streams[0], 0u);
    EXPECT_EQ(streams[0], streams[2]);
}

TEST_F(BridgeSender, ClosingTellsSubscribersTheControllerIsGone) {
    Peer p;
    p.subscribe(b.port);
    BridgeInput in;
    bridge_input_reset(&in, BRIDGE_TYPE_GAMEPAD);
    // The published state is live with a button held, so the no-signal flag found at the end can
    // only come from bridge_close.
    in.live = true;
    in.buttons = 1;
    bridge_publish(&b, &in);
    bridge_service(&b);
    // Takes the ordinary frame out of the way; what is left after closing is the farewell frame
    // alone.
    p.take();
    bridge_close(&b);
    const auto got = p.take();
    ASSERT_EQ(got.size(), 1u);
    // Byte 5 of the frame holds the flags. The controller's type is still given next to the
    // no-signal flag.
    EXPECT_EQ(got[0][8 + 5], BRIDGE_FLAG_GAMEPAD | BRIDGE_FLAG_NO_SIGNAL);
}

TEST(BridgeOpen, APortInUseIsReported) {
    Bridge first, second;
    first.log = second.log = false;
    ASSERT_EQ(bridge_open(&first, 0, nullptr), 0);
    // The error comes back as an errno value, not as -1. A failed open leaves fd at -1, so there
    // is nothing to close on the second bridge.
    EXPECT_EQ(bridge_open(&second, first.port, nullptr), EADDRINUSE);
    EXPECT_EQ(second.fd, -1);
    bridge_close(&first);
}

// Polls the game's link (which reads the real clock, as the bridge does by
// default) until `done`, servicing `b` in between when given; false when
// `ms` of real time pass first. The deadline only catches a hang: on a busy
// machine the same wait takes what it takes.
template <class Done> bool poll_link(ControllerLink *link, Bridge *b, Done done, int ms = 60000) {
    const uint32_t until = monotonic_ms() + static_cast<uint32_t>(ms);
    while (static_cast<int32_t>(monotonic_ms() - until) < 0) {
        if (b != nullptr) bridge_service(b);
        link_receive(link);
        if (done()) return true;
        usleep(5000);
    }
    return false;
}

TEST(BridgeWithTheGamesLink, LiveFramesAndCountedPresses) {
    standin_use_real_network(true); // the game's link on the real loopback, as on the goggles
    Bridge b;
    b.log = false;
    ASSERT_EQ(bridge_open(&b, 0, nullptr), 0);
    static ControllerLink link;
    ASSERT_EQ(link_open(&link, b.port), 0);

    BridgeInput in;
    bridge_input_reset(&in, BRIDGE_TYPE_GAMEPAD);
    in.live = true;
    bridge_input_axis(&in, 0, -6000);
    bridge_publish(&b, &in);
    // The link has to be live before the buttons move: a press in its first frame would be taken
    // as a button already held and not as a press.
    ASSERT_TRUE(poll_link(&link, &b, [&] { return link.live != 0; })) << "the link never went live";
    EXPECT_EQ(link.frame.flags, BRIDGE_FLAG_GAMEPAD);
    EXPECT_EQ(link.frame.axes[0], -6000);

    // Two presses between two polls of the link are both counted.
    bridge_input_button(&in, BRIDGE_BTN_A, true);
    // Down, up, down, published once: the button state shows only that A is held at the end, and
    // the second press survives only in the press counter.
    bridge_input_button(&in, BRIDGE_BTN_A, false);
    bridge_input_button(&in, BRIDGE_BTN_A, true);
    bridge_publish(&b, &in);
    int presses = 0;
    ASSERT_TRUE(poll_link(&link, &b, [&] {
        // poll_presses covers one poll, so it is summed over every turn until the frame with A
        // held arrives.
        presses += link.poll_presses[BRIDGE_BTN_A];
        return link.frame.buttons == 1;
    }));
    EXPECT_EQ(presses, 2);

    bridge_close(&b);
    // The bridge is closed and must not be serviced any more, hence nullptr; the link alone has to
    // notice that the controller is gone.
    ASSERT_TRUE(poll_link(&link, nullptr, [&] { return link.live == 0; }));
    link_close(&link);
}

// ---- the program ------------------------------------------------------------

child::Child spawn_bridge(const std::vector<std::string> &args) {
    std::vector<std::string> argv{BRIDGE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return child::start(child::program(argv), {.merge = true});
}

// Reads what the child prints into *output until it holds `line`; false at
// its end or after `ms` of real time (a deadline only to catch a hang).
bool wait_for_output(const child::Child &c, std::string *output, const std::string &line, int ms = 60000) {
    const uint32_t until = monotonic_ms() + static_cast<uint32_t>(ms);
    while (output->find(line) == std::string::npos) {
        const int32_t left = static_cast<int32_t>(until - monotonic_ms());
        pollfd p = {c.fd[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) != 1) return false;
        char buf[4096];
        const ssize_t n = read(c.fd[0], buf, sizeof buf);
        if (n <= 0) return false;
        output->append(buf, static_cast<size_t>(n));
    }
    return true;
}

// Waits for the child; its exit status and everything it printed.
int finish(child::Child c, std::string *output) {
    child::Output o;
    const int status = child::exit_status(child::finish(c, &o));
    *output += o.out;
    return status;
}

std::string temp_script(const std::string &text) {
    // mkstemp writes the chosen name over the X's, so this has to be a writable array. An empty
    // string is returned on failure, and the caller deletes the file.
    char path[] = "/tmp/bridge-script-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    const ssize_t n = write(fd, text.data(), text.size());
    close(fd);
    return n == static_cast<ssize_t>(text.size()) ? path : "";
}

// A free port: bind port 0, note the number, let it go.
uint16_t free_port() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    // The socket has to be closed before the number is used, since the bridge program binds the
    // same port itself.
    close(fd);
    return ntohs(a.sin_port);
}

// A script's times count from the first subscription: the game that starts
// after the bridge (here 1.6 s after it, past the script's switch to RC)
// still gets the whole script, from its first line.
TEST(BridgeProgram, RelaysAScriptToTheGamesLink) {
    const uint16_t port = free_port();
    const std::string script = temp_script(
        "# a gamepad that holds A, then becomes an RC transmitter with the stick down, then quits\n"
        "0    pad A down\n"
        "0    stick 0 -6000\n"
        "1500 rc-stick 3 -9000\n"
        "3000 quit\n");
    ASSERT_FALSE(script.empty());
    const child::Child c = spawn_bridge({"--port", std::to_string(port), "--script", script});
    std::string out;
    ASSERT_TRUE(wait_for_output(c, &out, "bridge: on 127.0.0.1:" + std::to_string(port))) << out;
    // At least 1.6 s (longer on a busy machine, which changes nothing).
    usleep(1600 * 1000);
    standin_use_real_network(true); // the bridge program is another process
    static ControllerLink link;
    ASSERT_EQ(link_open(&link, port), 0);

    const bool pad = poll_link(&link, nullptr, [&] { return link.live && link.frame.buttons == 1; });
    EXPECT_TRUE(pad) << "no live gamepad frame with A held";
    if (pad) {
        EXPECT_EQ(link.frame.flags, BRIDGE_FLAG_GAMEPAD);
        EXPECT_EQ(link.frame.axes[0], -6000);
    }
    const bool rc = poll_link(&link, nullptr, [&] { return link.live && link.frame.axes[3] == -9000; });
    EXPECT_TRUE(rc) << "no live RC frame with the right stick down";
    if (rc) {
        EXPECT_EQ(link.frame.flags, 0);
    }
    // quit: the last frame says no signal.
    EXPECT_TRUE(poll_link(&link, nullptr, [&] { return link.have_frame && link.frame_no_signal; }));
    link_close(&link);

    EXPECT_EQ(finish(c, &out), 0) << out;
    EXPECT_NE(out.find(" subscribed"), std::string::npos) << out;
    unlink(script.c_str());
}

// SIGTERM once the bridge is running (its first look for the gamepad said
// so): it stops with status 0 and says how many datagrams it sent.
TEST(BridgeProgram, StopsCleanlyOnSigterm) {
    const child::Child c = spawn_bridge({"--port", std::to_string(free_port()), "--device", "/nonexistent/event9"});
    std::string out;
    const bool running = wait_for_output(c, &out,
                                         "bridge: cannot open /nonexistent/event9: No such file or directory; "
                                         "sending no-signal frames, looking again every 2 s\n");
    kill(c.pid, SIGTERM);
    EXPECT_EQ(finish(c, &out), 0) << out;
    EXPECT_TRUE(running) << out;
    EXPECT_NE(out.find("bridge: stopped after"), std::string::npos) << out;
}

struct BadRun {
    std::vector<std::string> args;
    // 2 for a command line or script that cannot be used, 1 for a port that is taken.
    int status;
    std::string message; // the first line
};

TEST(BridgeProgram, BadCommandLinesGetTheirReasonAndAPointerToHelp) {
    // Stays open until all runs are over: its port is the occupied one in the last entry.
    Bridge holder;
    holder.log = false;
    ASSERT_EQ(bridge_open(&holder, 0, nullptr), 0);
    const std::string bad_script = temp_script("100 pad A down\n200 press MIDDLE\n");
    // A folder and a FIFO: not scripts (the FIFO would hang the open).
    const std::string folder = bad_script + ".d";
    const std::string fifo = bad_script + ".fifo";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::vector<BadRun> runs = {
        {{"--port"}, 2, "brikfall-bridge: --port needs a number"},
        {{"--port", "70000"}, 2, "brikfall-bridge: --port: '70000' is not 1..65535"},
        {{"--interval", "0"}, 2, "brikfall-bridge: --interval: '0' is not 1..100 ms"},
        {{"--frobnicate"}, 2, "brikfall-bridge: unknown argument '--frobnicate'"},
        // An empty name is no name. (The bad port after it ends the run of
        // a bridge that would take the empty name as none and go on.)
        {{"--script", "", "--port", "0"}, 2, "brikfall-bridge: --script: the file name is empty"},
        {{"--device", "", "--port", "0"}, 2, "brikfall-bridge: --device: the path is empty"},
        {{"--device", "/dev/null", "--script", "x"}, 2, "brikfall-bridge: --device and --script exclude each other"},
        {{"--rc", "--script", "x"}, 2,
         "brikfall-bridge: --rc is for a gamepad; a script says rc-stick or 'controller rc' itself"},
        {{"--script", bad_script}, 2,
         "brikfall-bridge: " + bad_script +
             ":2: 'press' is a goggle key line; the bridge relays only controller lines"},
        {{"--script", folder}, 2, "brikfall-bridge: " + folder + ": not a regular file"},
        {{"--script", fifo}, 2, "brikfall-bridge: " + fifo + ": not a regular file"},
        {{"--port", std::to_string(holder.port)}, 1,
         "brikfall-bridge: 127.0.0.1:" + std::to_string(holder.port) + " is in use (is another bridge running?)"},
    };
    for (const BadRun &r : runs) {
        std::string out;
        const int status = finish(spawn_bridge(r.args), &out);
        EXPECT_EQ(status, r.status) << out;
        // An option error is its line and where to look, not the whole usage.
        const bool option_error = r.status == 2 && !(r.args[0] == "--script" && !r.args[1].empty());
        EXPECT_EQ(out, r.message + (option_error ? "\nbrikfall-bridge: try 'brikfall-bridge --help'\n" : "\n"));
    }
    bridge_close(&holder);
    unlink(bad_script.c_str());
    rmdir(folder.c_str());
    unlink(fifo.c_str());
}

TEST(BridgeProgram, HelpAndVersionAnswerAndExit) {
    std::string out;
    // The --port after --version changes nothing: the version is printed and the program exits.
    EXPECT_EQ(finish(spawn_bridge({"--version", "--port", "1"}), &out), 0);
    EXPECT_EQ(out, "brikfall-bridge " BRIKFALL_VERSION "\n");
    out.clear();
    EXPECT_EQ(finish(spawn_bridge({"--help"}), &out), 0);
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the usage line.
    EXPECT_EQ(out.rfind("Usage: brikfall-bridge ", 0), 0u) << out;
    EXPECT_NE(out.find("  --version "), std::string::npos) << out;
}

} // namespace
