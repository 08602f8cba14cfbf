// The controller link's loopback as the stand-in backend gives it.
//
// On the goggles the link is a UDP socket on 127.0.0.1 that talks to the bridge
// on port 26356. Any program of the machine can reach that port, so a test or a
// headless run on a shared PC that used it would hear another user's bridge
// (and another user's game would subscribe to its bridge). The stand-in
// backend therefore gives the link, by default, a private loopback: a set of
// endpoints inside this process, each at 127.0.0.1 and a port of its own
// numbering, that pass datagrams to each other and to nothing else. A bridge
// that the same process runs (the simulator's, a test's) binds its port in the
// same private loopback with standin_udp_bind, and the link finds it at
// 127.0.0.1:26356 as on the goggles. Delivery is immediate: a datagram is queued
// at the receiver when the send returns, so a run on the manual clock sees
// exactly the same datagrams at exactly the same turns every time.
//
// The private loopback keeps UDP's rules: a datagram to a port that no
// endpoint holds is lost without an error, one to a full queue too (256
// datagrams); a receive takes one whole datagram, cut to the buffer, with the
// sender's address and port; a second endpoint on a held port is EADDRINUSE.
//
// A run that asks for the real network (the windowed simulator with its bridge,
// the tests of the real socket path) switches os_udp_open to the real system
// calls with standin_use_real_network(true).
//
// A private endpoint's descriptor is an unbound, unconnected AF_UNIX datagram
// socket: a descriptor that the process's socket count sees, that nobody else
// can address, and on which a stray real sendto fails instead of reaching the
// network. Its file status flags are set to O_NONBLOCK like the real link's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// os_udp_open from now on: the real loopback (true) or the private one (false,
// the default, and after standin_reset). Descriptors opened before keep theirs.
void standin_use_real_network(bool on);
bool standin_real_network();

// A private endpoint at 127.0.0.1:port (0: a free port of the private
// loopback's choice); use it with os_udp_send, os_udp_recv and os_close. The
// descriptor, or -1 with errno: EADDRINUSE when an endpoint holds the port,
// EMFILE when no descriptor is left.
int standin_udp_bind(uint16_t port);
// The private port of a descriptor from os_udp_open or standin_udp_bind; 0 for
// any other descriptor (a real socket, a file).
uint16_t standin_udp_port(int fd);

// ---- for the stand-in backend (os_standin.cpp) -------------------------------

struct StandinDevice;
extern const StandinDevice fake_loopback_device;

// A private endpoint's handle, or -1 with errno.
int fakeloop_open(uint16_t port);
ssize_t fakeloop_send(int handle, const void *buf, size_t len, uint16_t port);
ssize_t fakeloop_recv(int handle, void *buf, size_t len, uint32_t *from_addr, uint16_t *from_port);
uint16_t fakeloop_port(int handle);
