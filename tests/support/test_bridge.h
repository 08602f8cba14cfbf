// A controller bridge for tests: a real UDP socket on loopback that builds its
// input datagrams byte by byte with its own encoder and its own CRC (table
// driven, unlike the link's bitwise one), so the link is checked against an
// independent writer of the wire format, not against itself.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_bridge {

// CRC-16/CCITT-FALSE by table.
inline uint16_t crc16(const uint8_t *p, size_t n) {
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i << 8;
            for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
            t[i] = static_cast<uint16_t>(c);
        }
        return t;
    }();
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

// What the bridge puts into one datagram.
struct Frame {
    uint32_t stamp_ms = 0;
    uint8_t flags = 2;          // bit 0 no signal, bit 1 gamepad
    uint16_t seq = 1;
    uint32_t stream_id = 0x51;
    std::array<int16_t, 12> axes{};
    uint16_t buttons = 0;
    std::array<uint8_t, 16> counters{};
};

inline void put16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The 56-byte frame alone, CRC filled in.
inline std::vector<uint8_t> encode_frame(const Frame &f) {
    std::vector<uint8_t> b(56, 0);
    b[0] = 'N';
    b[1] = 'X';
    b[2] = 'I';
    b[3] = 1;
    b[4] = 1;
    b[5] = f.flags;
    put16(b, 6, f.seq);
    put32(b, 8, f.stream_id);
    for (size_t i = 0; i < 12; ++i) put16(b, 12 + 2 * i, static_cast<uint16_t>(f.axes[i]));
    put16(b, 36, f.buttons);
    for (size_t i = 0; i < 16; ++i) b[38 + i] = f.counters[i];
    put16(b, 54, crc16(b.data(), 54));
    return b;
}

// Recomputes the CRC after a test has changed bytes of a frame.
inline void reseal(std::vector<uint8_t> &frame56) { put16(frame56, 54, crc16(frame56.data(), 54)); }

// The 8-byte datagram header, then the frame. The datagram is sized once and
// the frame copied into place (growing an 8-byte vector by insert() makes
// GCC 12 at -O3 see a copy past its old end: a false -Warray-bounds).
inline std::vector<uint8_t> wrap(const std::vector<uint8_t> &frame56, uint32_t stamp_ms) {
    std::vector<uint8_t> d(8 + frame56.size(), 0);
    d[0] = 'N';
    d[1] = 'X';
    d[2] = 'U';
    d[3] = 1;
    put32(d, 4, stamp_ms);
    std::copy(frame56.begin(), frame56.end(), d.begin() + 8);
    return d;
}

inline std::vector<uint8_t> encode(const Frame &f) { return wrap(encode_frame(f), f.stamp_ms); }

inline sockaddr_in addr(const char *ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

inline uint16_t local_port(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

// Waits (really) until fd has something to read; false after timeout_ms.
inline bool wait_readable(int fd, int timeout_ms = 2000) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
}

// One UDP socket on ip:port (port 0: a free one).
struct Socket {
    int fd = -1;
    uint16_t port = 0;

    explicit Socket(const char *ip = "127.0.0.1", uint16_t want_port = 0) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        const sockaddr_in a = addr(ip, want_port);
        if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
        if (fd >= 0) port = local_port(fd);
    }
    ~Socket() {
        if (fd >= 0) close(fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    bool ok() const { return fd >= 0; }

    // Sends to 127.0.0.1:to_port.
    bool send(uint16_t to_port, const std::vector<uint8_t> &bytes) const {
        const sockaddr_in to = addr("127.0.0.1", to_port);
        return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) ==
               static_cast<ssize_t>(bytes.size());
    }

    // Takes every datagram queued now (waiting for the first up to
    // wait_first_ms), with the sender's port.
    struct Datagram {
        std::string bytes;
        std::string from_ip;
        uint16_t from_port;
    };
    std::vector<Datagram> drain(int wait_first_ms = 0) const {
        std::vector<Datagram> got;
        if (wait_first_ms > 0) wait_readable(fd, wait_first_ms);
        for (;;) {
            char buf[512];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n < 0) break;
            char ip[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
            got.push_back({std::string(buf, static_cast<size_t>(n)), ip, ntohs(from.sin_port)});
        }
        return got;
    }
};

} // namespace test_bridge
