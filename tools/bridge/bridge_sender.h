// The sending side of the development bridge: a UDP socket on 127.0.0.1 at
// the bridge port, the subscribers that asked for input with "NXSB", and the
// regular sending of input datagrams to each of them.
//
// One thread runs bridge_service (the bridge's loop); any thread may hand
// over a new input state with bridge_publish. The clock is a function so
// that the simulator can stamp frames with the same clock the game reads,
// and the datagram calls are a table so that it can run the bridge on the
// private loopback of its stand-in devices.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "tools/bridge/bridge_proto.h"

constexpr int BRIDGE_MAX_SUBSCRIBERS = 8;
constexpr uint32_t BRIDGE_SEND_INTERVAL_MS = 20;  // the game gives up on data 250 ms old
constexpr uint32_t BRIDGE_FORGET_MS = 3000;       // subscribers renew every 500 ms
// With every slot held, a newcomer may take the slot of a subscriber silent
// this long (two of the game's renewals missed), never of one that renews.
constexpr uint32_t BRIDGE_STALE_MS = 1000;

// Monotonic milliseconds, seconds * 1000 + nanoseconds / 1000000, kept to
// 32 bits: the game's own formula.
using BridgeClock = uint32_t (*)();
uint32_t bridge_clock_real_ms();

// How the bridge reaches its subscribers: a datagram socket at 127.0.0.1:port
// (0: a free port), one datagram to 127.0.0.1:port, one datagram in without
// waiting (addresses and ports in host byte order; -1 with EAGAIN when none),
// close. Each follows the system call's contract (-1 and errno).
struct BridgeNet {
    int (*open)(uint16_t port);
    ssize_t (*send)(int fd, const void *buf, size_t len, uint16_t port);
    ssize_t (*recv)(int fd, void *buf, size_t len, uint32_t *from_addr, uint16_t *from_port);
    int (*close)(int fd);
    // The port an open descriptor is bound to.
    uint16_t (*port_of)(int fd);
};
// The real UDP loopback (the bridge program, the tests of the real port).
extern const BridgeNet bridge_net_real;

struct BridgeSubscriber {
    bool used;
    sockaddr_in addr;
    uint32_t last_seen_ms;
};

struct Bridge {
    int fd;                 // -1 when closed
    uint16_t port;
    BridgeClock clock;
    const BridgeNet *net;
    uint32_t stream_id;     // fresh per run, never 0
    uint16_t seq;           // of the next frame
    uint32_t interval_ms;
    uint32_t forget_ms;
    uint32_t stale_ms;
    uint64_t refused;       // subscriptions refused because every slot was held
    uint32_t refused_logged_ms;
    bool log;               // "bridge: ..." lines on standard error
    const char *log_prefix; // "bridge: " (bridge_open), or the embedding program's
    bool sent_any;
    uint32_t last_send_ms;
    uint64_t frames_sent;   // datagrams handed to the system
    BridgeSubscriber subs[BRIDGE_MAX_SUBSCRIBERS];

    std::mutex input_lock;  // guards `input` only
    BridgeInput input;
};

// Binds 127.0.0.1:port (0: a free port, stored in `port`). Returns 0, or the
// errno of the failure (EADDRINUSE when another bridge holds the port).
// `clock` nullptr: the real clock; `net` nullptr: the real loopback.
int bridge_open(Bridge *b, uint16_t port, BridgeClock clock, const BridgeNet *net = nullptr);
// Tells every subscriber that the controller is gone (one no-signal frame)
// and closes the socket.
void bridge_close(Bridge *b);
// Hands over the source's current state (thread-safe).
void bridge_publish(Bridge *b, const BridgeInput *in);
// Takes the subscriptions that arrived (a full table takes a newcomer only
// in place of one silent for stale_ms), forgets subscribers silent for
// forget_ms, and sends a frame to every subscriber when one is due.
void bridge_service(Bridge *b);
// The same, with a frame sent now to every subscriber whether one is due or
// not (an embedding program relays a change at once this way).
void bridge_service_now(Bridge *b);
// Milliseconds until the next frame is due (0: now); for a poll timeout.
int bridge_due_in_ms(const Bridge *b);
int bridge_subscriber_count(const Bridge *b);
