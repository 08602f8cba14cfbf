// The private loopback of the stand-in backend (see fake_loopback.h): the
// endpoints, their ports and their queues of datagrams, behind one lock (the
// simulator's window thread and a test's bridge may send while the game's
// thread receives).
#include "sim/fake_loopback.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "devices/loopback_rules.h"
#include "sim/standin.h"

namespace {

constexpr size_t QUEUE_MAX = 256; // datagrams waiting at one endpoint

struct Datagram {
    uint16_t from_port;
    std::vector<uint8_t> bytes;
};

struct Endpoint {
    int handle;
    uint16_t port;
    std::deque<Datagram> queue; // oldest first
};

std::mutex lock;
std::vector<Endpoint> endpoints;
int next_handle = 1;
uint16_t next_chosen = LOOPR_FIRST_PORT;

Endpoint *find_locked(int handle) {
    for (Endpoint &e : endpoints)
        if (e.handle == handle) return &e;
    return nullptr;
}

Endpoint *at_port_locked(uint16_t port) {
    for (Endpoint &e : endpoints)
        if (e.port == port) return &e;
    return nullptr;
}

int loop_close(int handle) {
    std::lock_guard<std::mutex> g(lock);
    for (size_t i = 0; i < endpoints.size(); ++i)
        if (endpoints[i].handle == handle) {
            endpoints.erase(endpoints.begin() + static_cast<std::ptrdiff_t>(i));
            return 0;
        }
    errno = EBADF;
    return -1;
}

// Endpoints still open are forgotten with the rest of the stand-ins; their
// descriptors then fail with EBADF.
void loop_reset() {
    std::lock_guard<std::mutex> g(lock);
    endpoints.clear();
    next_chosen = LOOPR_FIRST_PORT;
}

bool owns_nothing(const char *) { return false; }

} // namespace

// Nothing but close and reset: the descriptor is a real socket (fstat says
// so), and the datagram calls come through fakeloop_send and fakeloop_recv.
const StandinDevice fake_loopback_device = {
    "loopback", owns_nothing, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, loop_close,
    nullptr,    nullptr,      loop_reset,
};

int fakeloop_open(uint16_t port) {
    std::lock_guard<std::mutex> g(lock);
    if (port == 0) {
        // The system's choice, as the real socket gets it (never the
        // bridge's 26356).
        port = loopr_choose_port(&next_chosen, [](uint16_t p) { return at_port_locked(p) != nullptr; });
        if (port == 0) {
            errno = EADDRINUSE;
            return -1;
        }
    } else if (at_port_locked(port) != nullptr) {
        errno = EADDRINUSE;
        return -1;
    }
    Endpoint e;
    e.handle = next_handle++;
    e.port = port;
    endpoints.push_back(std::move(e));
    return endpoints.back().handle;
}

ssize_t fakeloop_send(int handle, const void *buf, size_t len, uint16_t port) {
    if (const int error = loopr_send_error(len)) {
        errno = error;
        return -1;
    }
    std::lock_guard<std::mutex> g(lock);
    const Endpoint *from = find_locked(handle);
    if (from == nullptr) {
        errno = EBADF;
        return -1;
    }
    Endpoint *to = at_port_locked(port);
    // Nobody at the port, or a full queue: lost, as UDP loses it.
    if (to == nullptr || to->queue.size() >= QUEUE_MAX) return static_cast<ssize_t>(len);
    const uint8_t *bytes = static_cast<const uint8_t *>(buf);
    to->queue.push_back(Datagram{from->port, std::vector<uint8_t>(bytes, bytes + len)});
    return static_cast<ssize_t>(len);
}

ssize_t fakeloop_recv(int handle, void *buf, size_t len, uint32_t *from_addr, uint16_t *from_port) {
    std::lock_guard<std::mutex> g(lock);
    Endpoint *e = find_locked(handle);
    if (e == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (e->queue.empty()) {
        errno = EAGAIN;
        return -1;
    }
    const Datagram d = std::move(e->queue.front());
    e->queue.pop_front();
    // A longer datagram is cut to the buffer, the rest of it lost, as UDP does.
    const size_t n = loopr_taken(d.bytes.size(), len);
    if (n > 0) memcpy(buf, d.bytes.data(), n);
    *from_addr = LOOPR_ADDR;
    *from_port = d.from_port;
    return static_cast<ssize_t>(n);
}

uint16_t fakeloop_port(int handle) {
    std::lock_guard<std::mutex> g(lock);
    const Endpoint *e = find_locked(handle);
    return e != nullptr ? e->port : 0;
}
