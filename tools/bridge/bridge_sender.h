// The sending side of the development bridge: a UDP socket on 127.0.0.1 at
// the bridge port, the subscribers that asked for input with "NXSB", and the
// regular sending of input datagrams to each of them.
//
// One thread runs bridge_service (the bridge's loop); any thread may hand
// over a new input state with bridge_publish. The clock is a function so
// that the simulator can stamp frames with the same clock the game reads.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <mutex>

#include "tools/bridge/bridge_proto.h"

constexpr int BRIDGE_MAX_SUBSCRIBERS = 8;
constexpr uint32_t BRIDGE_SEND_INTERVAL_MS = 20;  // the game gives up on data 250 ms old
constexpr uint32_t BRIDGE_FORGET_MS = 3000;       // subscribers renew every 500 ms

// Monotonic milliseconds, seconds * 1000 + nanoseconds / 1000000, kept to
// 32 bits: the game's own formula.
using BridgeClock = uint32_t (*)();
uint32_t bridge_clock_real_ms();

struct BridgeSubscriber {
    bool used;
    sockaddr_in addr;
    uint32_t last_seen_ms;
};

struct Bridge {
    int fd;                 // -1 when closed
    uint16_t port;
    BridgeClock clock;
    uint32_t stream_id;     // fresh per run, never 0
    uint16_t seq;           // of the next frame
    uint32_t interval_ms;
    uint32_t forget_ms;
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
// `clock` nullptr: the real clock.
int bridge_open(Bridge *b, uint16_t port, BridgeClock clock);
// Tells every subscriber that the controller is gone (one no-signal frame)
// and closes the socket.
void bridge_close(Bridge *b);
// Hands over the source's current state (thread-safe).
void bridge_publish(Bridge *b, const BridgeInput *in);
// Takes the subscriptions that arrived, forgets subscribers silent for
// forget_ms, and sends a frame to every subscriber when one is due.
void bridge_service(Bridge *b);
// Milliseconds until the next frame is due (0: now); for a poll timeout.
int bridge_due_in_ms(const Bridge *b);
int bridge_subscriber_count(const Bridge *b);
