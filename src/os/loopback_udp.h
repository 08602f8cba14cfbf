// The controller link's datagram socket on the real loopback interface: the
// system calls behind os_udp_open, os_udp_send and os_udp_recv. The goggles'
// backend is nothing else; the stand-in backend uses the same calls for the
// runs that ask for the real network, so both behave alike to the byte.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

inline sockaddr_in loopback_udp_address(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A UDP socket bound to 127.0.0.1 with a port of the system's choice; its
// file status flags are exactly O_NONBLOCK (close-on-exec is a descriptor
// flag, set by socket, and stays).
inline int loopback_udp_open() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in local = loopback_udp_address(0);
    if (fcntl(fd, F_SETFL, O_NONBLOCK) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

inline ssize_t loopback_udp_send(int fd, const void *buf, size_t len, uint16_t port) {
    const sockaddr_in to = loopback_udp_address(port);
    return sendto(fd, buf, len, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

inline ssize_t loopback_udp_recv(int fd, void *buf, size_t len, uint32_t *from_addr, uint16_t *from_port) {
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t n = recvfrom(fd, buf, len, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &from_len);
    if (n < 0) return -1;
    // Only IPv4 reaches an AF_INET socket; a sender without an address (none
    // on loopback UDP) reads as 0.0.0.0, port 0.
    const bool v4 = from_len >= static_cast<socklen_t>(sizeof from) && from.sin_family == AF_INET;
    *from_addr = v4 ? ntohl(from.sin_addr.s_addr) : 0;
    *from_port = v4 ? ntohs(from.sin_port) : 0;
    return n;
}
