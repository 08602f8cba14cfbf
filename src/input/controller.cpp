// Client side of the controller bridge link.
//
// The bridge, a separate process on the goggles, relays a phone gamepad or an
// RC transmitter as 64-byte UDP datagrams on loopback to whoever subscribed
// with "NXSB". Each poll re-subscribes every 500 ms, drains up to 32
// datagrams without waiting, keeps only well-formed, fresh, in-order frames
// from the bridge's own address and port, counts button presses from the
// frames' press counters (so presses survive dropped or merged datagrams),
// and leaves a snapshot in the ControllerLink for the main loop.
//
// Time stamps are monotonic ms that wrap; every age is a wrapping difference.
#include "src/input/controller.h"

#include <cerrno>
#include <cstring>

#include "src/input/controller_internal.h"
#include "src/os/clock.h"
#include "src/os/os.h"

namespace {

constexpr uint32_t LINK_LOOPBACK_ADDR = 0x7F000001u; // 127.0.0.1
constexpr int32_t LINK_HELLO_MS = 500;
constexpr int LINK_MAX_DATAGRAMS = 32;
constexpr size_t LINK_RECV_BYTES = CONTROLLER_DATAGRAM_SIZE + 1; // a longer datagram shows as 65
constexpr uint32_t LINK_STALE_MS = 250;
constexpr int32_t LINK_STREAM_GAP_MS = 3000;
constexpr int32_t LINK_IDLE_MS = 1000;
constexpr const char LINK_HELLO[4] = {'N', 'X', 'S', 'B'};

void link_clear_axes(ControllerLink *link) {
    for (int16_t &a : link->axes) a = 0;
    if (link->type == CONTROLLER_RC) link->axes[FRAME_RC_IDLE_AXIS] = FRAME_RC_IDLE_VALUE;
}

void link_send_hello(const ControllerLink *link) {
    // A failed send is ignored: the next subscription follows in 500 ms.
    (void)os_udp_send(link->fd, LINK_HELLO, sizeof LINK_HELLO, static_cast<uint16_t>(link->port));
}

// Whether a received datagram comes from the bridge, has the one valid size
// and header, and carries a valid frame (decoded into *frame and *stamp_ms).
bool link_accept(const ControllerLink *link, const uint8_t *buf, ssize_t len, uint32_t from_addr,
                 uint16_t from_port, ControllerFrame *frame, uint32_t *stamp_ms) {
    if (from_addr != LINK_LOOPBACK_ADDR) return false;
    if (from_port != link->port) return false;
    if (len < 0) return false;
    return datagram_decode(buf, static_cast<size_t>(len), frame, stamp_ms) == 0;
}

// Steps 4 to 7 for one accepted frame.
void link_take_frame(ControllerLink *link, ControllerFrame *frame, uint32_t stamp_ms, int32_t now) {
    // Unsigned on purpose: a stamp from the future reads as very old.
    if (static_cast<uint32_t>(now) - stamp_ms >= LINK_STALE_MS) frame_make_no_signal(frame);
    const bool frame_live = (frame->flags & FRAME_FLAG_NO_SIGNAL) == 0;

    const bool new_stream = link->have_frame == 0 ||
                            (frame_live && ms_diff(now, link->frame_time_ms) >= LINK_STREAM_GAP_MS) ||
                            frame->stream_id != link->frame.stream_id;
    if (!new_stream) {
        const int16_t seq_step = static_cast<int16_t>(static_cast<uint16_t>(frame->seq - link->frame.seq));
        if (seq_step < 0) return; // older than what we hold
        if (link->frame_no_signal != 0 && seq_step == 0 && frame_live) return; // late copy of given-up data
        if (link->live != 0 && frame_live) {
            for (int i = 0; i < CONTROLLER_BUTTONS; ++i) {
                const int8_t d = static_cast<int8_t>(
                    static_cast<uint8_t>(frame->press_counters[i] - link->frame.press_counters[i]));
                if (d > 0) link->poll_presses[i] = static_cast<uint16_t>(link->poll_presses[i] + d);
            }
        }
    }

    link->frame = *frame;
    link->frame_no_signal = frame_live ? 0 : 1;
    link->live = frame_live ? 1 : 0;
    link->have_frame = 1;
    link->frame_time_ms = frame_live ? static_cast<int32_t>(stamp_ms) : now;
}

} // namespace

int link_open(ControllerLink *link, int port) {
    link->fd = -1;
    link->port = port == 0 ? CONTROLLER_BRIDGE_PORT : port;
    link->live = 0;
    link->have_frame = 0;
    link->frame_no_signal = 0;
    link->frame_time_ms = 0;
    link->next_hello_ms = 0;
    link->frame = ControllerFrame{};
    for (uint16_t &p : link->poll_presses) p = 0;

    const int fd = os_udp_open();
    const int err = errno;
    frame_make_no_signal(&link->frame);
    link->fd = fd;
    errno = err;
    return fd >= 0 ? 0 : -1;
}

void link_close(ControllerLink *link) {
    if (link->fd >= 0) os_close(link->fd);
    link->fd = -1;
    frame_make_no_signal(&link->frame);
    link->live = 0;
}

int link_receive(ControllerLink *link) {
    for (uint16_t &p : link->poll_presses) p = 0;
    if (link->fd < 0) return 0;

    int32_t now = monotonic_ms();
    // next_hello_ms 0 is "due at once" (the first poll after opening); any
    // other value is compared as a wrapping time stamp.
    if (link->next_hello_ms == 0 || ms_diff(now, link->next_hello_ms) >= 0) {
        link_send_hello(link);
        link->next_hello_ms = static_cast<int32_t>(static_cast<uint32_t>(now) + LINK_HELLO_MS);
    }

    for (int n = 0; n < LINK_MAX_DATAGRAMS; ++n) {
        uint8_t buf[LINK_RECV_BYTES];
        uint32_t from_addr = 0;
        uint16_t from_port = 0;
        const ssize_t len = os_udp_recv(link->fd, buf, sizeof buf, &from_addr, &from_port);
        if (len < 0) break; // nothing queued, or an error: the next poll tries again
        ControllerFrame frame;
        uint32_t stamp_ms = 0;
        if (!link_accept(link, buf, len, from_addr, from_port, &frame, &stamp_ms)) continue;
        now = monotonic_ms();
        link_take_frame(link, &frame, stamp_ms, now);
    }

    if (link->live == 0) return 0;
    if (ms_diff(now, link->frame_time_ms) < static_cast<int32_t>(LINK_STALE_MS)) return 1;
    // The live data has timed out.
    link->frame_no_signal = 1;
    frame_make_no_signal(&link->frame);
    link->live = 0;
    return 0;
}

int controller_open(ControllerLink *link) {
    *link = ControllerLink{};
    link->type = CONTROLLER_RC;
    link_clear_axes(link);
    link->fd = -1;
    link->state = LINK_IDLE;
    link->opened_ms = monotonic_ms();
    if (link_open(link, 0) != 0) {
        link->open_errno = errno;
        link->state = LINK_ERROR;
        link->open_failed = 1;
        return -1;
    }
    return 0;
}

int controller_poll(ControllerLink *link) {
    if (link->open_failed != 0) return 0;
    const int result = link_receive(link);
    const int32_t now = monotonic_ms();

    uint16_t pressed = 0;
    for (int i = 0; i < CONTROLLER_BUTTONS; ++i)
        if (link->poll_presses[i] != 0) pressed = static_cast<uint16_t>(pressed | (1u << i));
    link->pressed = pressed;
    link->held = result == 1 ? link->frame.buttons : 0;

    if (result == 1) {
        link->had_signal = 1;
        memcpy(link->axes, link->frame.axes, sizeof link->axes);
        link->state = LINK_ACTIVE;
        link->type = (link->frame.flags & FRAME_FLAG_GAMEPAD) != 0 ? CONTROLLER_GAMEPAD : CONTROLLER_RC;
        return 1;
    }

    link_clear_axes(link);
    // The age of what we last heard; before any frame, the time since opening.
    // A stored frame's time is a wrapping stamp like any other, so its sign
    // says nothing: only have_frame tells whether there is one.
    int32_t age = ms_diff(now, link->opened_ms);
    if (link->have_frame != 0) {
        const int32_t frame_age = ms_diff(now, link->frame_time_ms);
        if (frame_age >= 0) age = frame_age;
    }
    link->state = age < LINK_IDLE_MS ? LINK_IDLE : LINK_NO_BRIDGE;
    return 0;
}

int controller_active(const ControllerLink *link) { return link != nullptr && link->state == LINK_ACTIVE ? 1 : 0; }

void controller_close(ControllerLink *link) {
    link_close(link);
    link->pressed = 0;
    link->held = 0;
    link_clear_axes(link);
}

int axis_deadzone(int value, int deadzone) {
    if (deadzone <= 0) return value;
    if (deadzone >= CONTROLLER_AXIS_MAX) return 0;
    const unsigned m = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    const unsigned dz = static_cast<unsigned>(deadzone);
    if (m <= dz) return 0;
    // 64-bit product: a value far outside the axis range saturates instead
    // of wrapping.
    uint64_t r = static_cast<uint64_t>(m - dz) * 10000u / (10000u - dz);
    if (r >= 10000u) r = 10000u;
    return value < 0 ? -static_cast<int>(r) : static_cast<int>(r);
}
