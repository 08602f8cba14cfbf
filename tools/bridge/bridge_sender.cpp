// Subscribers and regular sending of the development bridge (see bridge_sender.h).
#include "tools/bridge/bridge_sender.h"

#include <arpa/inet.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Bounds the reading done in one service, so a steady stream of datagrams cannot hold back the
// frames; the rest waits in the socket for the next service.
constexpr int BRIDGE_DRAIN_MAX = 64; // datagrams taken per service

// The unsigned difference survives the wrap of the 32-bit clock: then = 0xFFFFFFF6 and now = 10
// give 20. It holds for spans below 2^31 ms, about 24 days.
int32_t since(uint32_t now, uint32_t then) { return static_cast<int32_t>(now - then); }

uint32_t fresh_stream_id() {
    uint32_t id = 0;
    // GRND_NONBLOCK makes this fail rather than wait while the kernel's random pool is not ready.
    // A failure or a short read falls back to mixing the time and the process id.
    if (getrandom(&id, sizeof id, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof id)) {
        struct timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        id = static_cast<uint32_t>(ts.tv_nsec) ^ (static_cast<uint32_t>(ts.tv_sec) << 11) ^
             (static_cast<uint32_t>(getpid()) << 20);
    }
    return id != 0 ? id : 1;
}

bool is_loopback(const sockaddr_in &a) { return a.sin_addr.s_addr == htonl(INADDR_LOOPBACK); }

// The port is part of the identity, so two programs on this machine hold separate slots. Both
// sides are in network byte order and need no conversion.
bool same_peer(const sockaddr_in &a, const sockaddr_in &b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// A subscriber keeps its slot for as long as it renews: the game renews
// every 500 ms, so nothing that others send can push it out. When every slot
// is held, a newcomer takes only the slot of one that has missed its
// renewals (silent for stale_ms, the longest silent of those), else it is
// refused; a slot also frees up when its holder is forgotten (forget_ms).
void subscribe(Bridge *b, const sockaddr_in &from, uint32_t now) {
    // Renewals are looked for before free slots; otherwise a renewing peer would fill a second
    // slot and get every frame twice.
    for (BridgeSubscriber &s : b->subs)
        if (s.used && same_peer(s.addr, from)) {
            s.last_seen_ms = now;
            return;
        }
    BridgeSubscriber *slot = nullptr;
    for (BridgeSubscriber &s : b->subs)
        if (!s.used) {
            slot = &s;
            break;
        }
    if (slot == nullptr) {
        // With stale_ms at 1000 and silences of 400, 1200 and 2500 ms, the slot silent for 2500 ms
        // is taken. On a tie the earlier slot goes.
        for (BridgeSubscriber &s : b->subs)
            if (since(now, s.last_seen_ms) >= static_cast<int32_t>(b->stale_ms) &&
                (slot == nullptr || since(now, s.last_seen_ms) > since(now, slot->last_seen_ms)))
                slot = &s;
        if (slot == nullptr) {
            // Said once per forget_ms, however many are refused.
            if (b->log && (b->refused == 0 || since(now, b->refused_logged_ms) >= static_cast<int32_t>(b->forget_ms))) {
                fprintf(stderr, "%s%d subscribers, all renewing: refusing 127.0.0.1:%u (%llu refused so far)\n",
                        b->log_prefix, BRIDGE_MAX_SUBSCRIBERS, static_cast<unsigned>(ntohs(from.sin_port)),
                        static_cast<unsigned long long>(b->refused + 1));
                b->refused_logged_ms = now;
            }
            b->refused++;
            return;
        }
        // Logged before the slot is overwritten below, since the line names the old holder's port
        // and silence.
        if (b->log)
            fprintf(stderr, "%s%d subscribers: dropping 127.0.0.1:%u, silent for %d ms\n", b->log_prefix,
                    BRIDGE_MAX_SUBSCRIBERS, static_cast<unsigned>(ntohs(slot->addr.sin_port)),
                    static_cast<int>(since(now, slot->last_seen_ms)));
    }
    slot->used = true;
    slot->addr = from;
    slot->last_seen_ms = now;
    if (b->log)
        fprintf(stderr, "%s127.0.0.1:%u subscribed\n", b->log_prefix, static_cast<unsigned>(ntohs(from.sin_port)));
}

void take_subscriptions(Bridge *b, uint32_t now) {
    for (int i = 0; i < BRIDGE_DRAIN_MAX; ++i) {
        // One byte more than a subscription: a longer datagram reads as 5.
        uint8_t buf[5];
        uint32_t from_addr = 0;
        uint16_t from_port = 0;
        const ssize_t n = b->net->recv(b->fd, buf, sizeof buf, &from_addr, &from_port);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            continue; // a pending error of an earlier send, or an interruption
        }
        // The length is tested first, so memcmp looks only at bytes that were received.
        if (n != 4 || memcmp(buf, "NXSB", 4) != 0) continue;
        // The table's recv reports host byte order; the address is rebuilt in network order, the
        // form in which slots store and compare it.
        sockaddr_in from {};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(from_addr);
        from.sin_port = htons(from_port);
        if (!is_loopback(from)) continue;
        subscribe(b, from, now);
    }
}

// Clearing `used` is enough to free a slot: the old address stays behind but is not read again
// before a newcomer overwrites it.
void forget_silent(Bridge *b, uint32_t now) {
    for (BridgeSubscriber &s : b->subs) {
        if (!s.used || since(now, s.last_seen_ms) < static_cast<int32_t>(b->forget_ms)) continue;
        s.used = false;
        if (b->log)
            fprintf(stderr, "%s127.0.0.1:%u left (no renewal for %u ms)\n", b->log_prefix,
                    static_cast<unsigned>(ntohs(s.addr.sin_port)), static_cast<unsigned>(b->forget_ms));
    }
}

// Encodes once and sends the same bytes to every subscriber, so `seq` moves by one per frame
// however many receive it or fail to, and wraps from 65535 to 0. Callers pass a copy of the input,
// so input_lock is not held during the sends.
void send_frame(Bridge *b, const BridgeInput &in, uint32_t now) {
    uint8_t dgram[BRIDGE_DATAGRAM_SIZE];
    bridge_encode(&in, b->seq, b->stream_id, now, dgram);
    b->seq = static_cast<uint16_t>(b->seq + 1);
    for (const BridgeSubscriber &s : b->subs) {
        if (!s.used) continue;
        // A failed send is not worth more than the next frame 20 ms later.
        if (b->net->send(b->fd, dgram, sizeof dgram, ntohs(s.addr.sin_port)) == static_cast<ssize_t>(sizeof dgram))
            b->frames_sent++;
    }
}

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int real_open(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // No SO_REUSEADDR: a second bridge on the same port must fail, not share it.
    const sockaddr_in addr = loopback(port);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        // close may change errno, and bridge_open returns the errno that bind left.
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// One unconnected socket serves every subscriber, so the destination is given with each datagram.
ssize_t real_send(int fd, const void *buf, size_t len, uint16_t port) {
    const sockaddr_in to = loopback(port);
    return sendto(fd, buf, len, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

ssize_t real_recv(int fd, void *buf, size_t len, uint32_t *from_addr, uint16_t *from_port) {
    sockaddr_in from {};
    socklen_t from_len = sizeof from;
    const ssize_t n = recvfrom(fd, buf, len, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &from_len);
    if (n < 0) return -1;
    // A sender without a full IPv4 address is reported as 0:0, which take_subscriptions drops as
    // not loopback.
    const bool v4 = from_len == sizeof from && from.sin_family == AF_INET;
    *from_addr = v4 ? ntohl(from.sin_addr.s_addr) : 0;
    *from_port = v4 ? ntohs(from.sin_port) : 0;
    return n;
}

int real_close(int fd) { return close(fd); }

uint16_t real_port_of(int fd) {
    sockaddr_in addr {};
    socklen_t len = sizeof addr;
    return getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0 ? ntohs(addr.sin_port) : 0;
}

} // namespace

const BridgeNet bridge_net_real = {real_open, real_send, real_recv, real_close, real_port_of};

uint32_t bridge_clock_real_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds are widened before the multiplication; the cut to 32 bits wraps after about 49.7
    // days, which since() allows for.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000));
}

// The fields are set before the socket is opened, so after a failure fd is -1 and bridge_service
// and bridge_close return at once. `log` is left as the caller set it.
int bridge_open(Bridge *b, uint16_t port, BridgeClock clock, const BridgeNet *net) {
    b->fd = -1;
    b->port = port;
    b->clock = clock != nullptr ? clock : bridge_clock_real_ms;
    b->net = net != nullptr ? net : &bridge_net_real;
    b->stream_id = fresh_stream_id();
    b->seq = 0;
    b->interval_ms = BRIDGE_SEND_INTERVAL_MS;
    b->forget_ms = BRIDGE_FORGET_MS;
    b->stale_ms = BRIDGE_STALE_MS;
    b->refused = 0;
    b->refused_logged_ms = 0;
    b->log_prefix = "bridge: ";
    b->sent_any = false;
    b->last_send_ms = 0;
    b->frames_sent = 0;
    for (BridgeSubscriber &s : b->subs) s = BridgeSubscriber{};
    {
        std::lock_guard<std::mutex> g(b->input_lock);
        bridge_input_reset(&b->input, BRIDGE_TYPE_GAMEPAD);
    }

    const int fd = b->net->open(port);
    if (fd < 0) return errno;
    // Port 0 lets the system choose (tests); keep the port it chose.
    if (port == 0) b->port = b->net->port_of(fd);
    b->fd = fd;
    return 0;
}

void bridge_close(Bridge *b) {
    if (b->fd < 0) return;
    BridgeInput last;
    {
        std::lock_guard<std::mutex> g(b->input_lock);
        last = b->input;
    }
    // Only the copy is marked as gone; the published input stays as it was. The frame must go out
    // before the descriptor is closed.
    last.live = false;
    send_frame(b, last, b->clock());
    b->net->close(b->fd);
    b->fd = -1;
}

// Replaces the whole state, so of several states published between two frames only the last is
// sent.
void bridge_publish(Bridge *b, const BridgeInput *in) {
    std::lock_guard<std::mutex> g(b->input_lock);
    b->input = *in;
}

namespace {

void service(Bridge *b, bool now_anyway) {
    if (b->fd < 0) return;
    const uint32_t now = b->clock();
    // Subscriptions are read before silence is judged, so a renewal already waiting in the socket
    // saves its slot, and a newcomer can get a frame in this same service.
    take_subscriptions(b, now);
    forget_silent(b, now);
    if (bridge_subscriber_count(b) == 0) return;
    if (!now_anyway && b->sent_any && since(now, b->last_send_ms) < static_cast<int32_t>(b->interval_ms)) return;
    BridgeInput in;
    {
        std::lock_guard<std::mutex> g(b->input_lock);
        in = b->input;
    }
    send_frame(b, in, now);
    b->sent_any = true;
    // The next frame is timed from this one, not from a fixed grid, so a late service causes no
    // burst: due at 1020 but sent at 1027, the next is due at 1047.
    b->last_send_ms = now;
}

} // namespace

void bridge_service(Bridge *b) { service(b, false); }

void bridge_service_now(Bridge *b) { service(b, true); }

int bridge_due_in_ms(const Bridge *b) {
    if (!b->sent_any) return 0;
    // With a 20 ms interval and the last frame at 1000, this gives 7 at 1013; at 1025 it is -5,
    // returned as 0.
    const int32_t left = static_cast<int32_t>(b->interval_ms) - since(b->clock(), b->last_send_ms);
    return left > 0 ? left : 0;
}

int bridge_subscriber_count(const Bridge *b) {
    int n = 0;
    for (const BridgeSubscriber &s : b->subs) n += s.used ? 1 : 0;
    return n;
}
