// The loopback's rules: UDP on 127.0.0.1 as the controller link meets it,
// kept by both private loopbacks (the stand-in's and the page's).
//
// A socket that binds no port of its own gets a free one of the system's
// ephemeral range, 32768 to 60999: the private loopbacks take them in order,
// going round, so that a run repeats exactly (the kernel picks at random
// within the range). A datagram above
// 65507 bytes (what an IPv4 UDP datagram carries) is EMSGSIZE; one to a port
// that nobody holds, or to a full queue, is lost and the send succeeds; a
// receive takes one whole datagram, cut to the buffer (the rest is lost),
// with the sender's address (127.0.0.1) and port, and EAGAIN when none waits.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

constexpr uint32_t LOOPR_ADDR = 0x7F000001u;
constexpr size_t LOOPR_DATAGRAM_MAX = 65507;
constexpr uint16_t LOOPR_FIRST_PORT = 32768;
constexpr uint16_t LOOPR_LAST_PORT = 60999;

// The port the system picks: the first from *next on (going round) for which
// held(port) is false; *next moves past it. 0 when every port is held.
template <typename Held> uint16_t loopr_choose_port(uint16_t *next, Held held) {
    for (unsigned tries = 0; tries <= LOOPR_LAST_PORT - LOOPR_FIRST_PORT; ++tries) {
        const uint16_t p = *next < LOOPR_FIRST_PORT || *next > LOOPR_LAST_PORT ? LOOPR_FIRST_PORT : *next;
        *next = p == LOOPR_LAST_PORT ? LOOPR_FIRST_PORT : static_cast<uint16_t>(p + 1);
        if (!held(p)) return p;
    }
    return 0;
}

// A send of len bytes: 0 or the errno.
constexpr int loopr_send_error(size_t len) { return len > LOOPR_DATAGRAM_MAX ? EMSGSIZE : 0; }

// The bytes a receive into `room` bytes takes of a datagram of `len`.
constexpr size_t loopr_taken(size_t len, size_t room) { return len < room ? len : room; }
