// The in-page controller bridge (see web_bridge.h).
#include "web/web_bridge.h"

#include <cstring>

#include "src/os/clock.h"
#include "tools/bridge/bridge_proto.h"
#include "web/os_web.h"

namespace {

// A ninth port gets no slot until one of the eight falls silent for FORGET_MS.
constexpr int SUBSCRIBERS = 8;
constexpr int32_t SEND_INTERVAL_MS = 20; // the game gives up on data 250 ms old
constexpr int32_t FORGET_MS = 3000;      // subscribers renew every 500 ms
constexpr int TRIGGER_PRESSED = 5000;    // half way: the simulator's rule

struct Subscriber {
    bool used;
    uint16_t port;
    int32_t last_seen_ms;
};

struct WebBridge {
    bool open;
    int type; // BRIDGE_TYPE_RC or BRIDGE_TYPE_GAMEPAD
    BridgeInput input;
    uint32_t stream_id;
    uint16_t seq;
    bool sent_any;
    int32_t last_send_ms;
    Subscriber subs[SUBSCRIBERS];
};
// The listener callback carries no context argument, so the bridge's state has to be reachable
// from file scope.
WebBridge bridge;

// The first subscription and each renewal are the same four bytes; only the table tells them
// apart.
void on_datagram(uint16_t from_port, const uint8_t *bytes, size_t len) {
    if (len != 4 || memcmp(bytes, "NXSB", 4) != 0) return;
    const int32_t now = monotonic_ms();
    Subscriber *free_slot = nullptr;
    for (Subscriber &s : bridge.subs) {
        if (s.used && s.port == from_port) {
            s.last_seen_ms = now;
            return;
        }
        // Remember the slot but scan on: with slot 0 free and this port in slot 1, taking slot 0
        // at once would list the port twice and send it every frame twice.
        if (!s.used && free_slot == nullptr) free_slot = &s;
    }
    if (free_slot != nullptr) *free_slot = Subscriber{true, from_port, now};
}

void send_frame(int32_t now) {
    uint8_t datagram[BRIDGE_DATAGRAM_SIZE];
    bridge_encode(&bridge.input, bridge.seq, bridge.stream_id, static_cast<uint32_t>(now), datagram);
    // Wraps from 65535 to 0. One number covers one frame, whichever subscribers get it.
    bridge.seq = static_cast<uint16_t>(bridge.seq + 1);
    for (const Subscriber &s : bridge.subs)
        if (s.used) os_web_udp_deliver(s.port, BRIDGE_DEFAULT_PORT, datagram, sizeof datagram);
}

} // namespace

void web_bridge_open(bool rc) {
    bridge = WebBridge{};
    bridge.open = true;
    bridge.type = rc ? BRIDGE_TYPE_RC : BRIDGE_TYPE_GAMEPAD;
    // Needs bridge.type, so it comes after the type is set.
    bridge_input_reset(&bridge.input, bridge.type);
    // A stream of its own per page load, never 0; not from rand(), whose
    // sequence belongs to the game.
    bridge.stream_id = static_cast<uint32_t>(os_web_now_us() / 1000) | 1u;
    os_web_udp_listen(BRIDGE_DEFAULT_PORT, on_datagram);
}

void web_bridge_close() {
    if (!bridge.open) return;
    // The subscribers hear that the controller is gone.
    bridge.input.live = false;
    // Goes out at once, outside the 20 ms pacing, because web_bridge_step sends nothing once open
    // is false.
    send_frame(monotonic_ms());
    os_web_udp_listen(0, nullptr);
    bridge.open = false;
}

// Changes only the stored input; the next due frame in web_bridge_step carries it.
void web_bridge_pad(const WebPad *pad) {
    BridgeInput &in = bridge.input;
    if (!pad->connected) {
        // Runs once per disconnect, putting controls held at that moment back to neutral. The RC
        // idle axis rests at its low end, so it is set after the zeroing.
        if (in.live) {
            in.live = false;
            in.buttons = 0;
            for (int16_t &a : in.axes) a = 0;
            if (bridge.type == BRIDGE_TYPE_RC) in.axes[BRIDGE_AXIS_RC_IDLE_LOW] = -BRIDGE_AXIS_MAX;
        }
        return;
    }
    if (!in.live) {
        bridge_input_reset(&in, bridge.type);
        in.live = true;
    }
    constexpr int BUTTON_BITS[WEB_PAD_BUTTONS] = {
        BRIDGE_BTN_A,      BRIDGE_BTN_B,     BRIDGE_BTN_X,  BRIDGE_BTN_Y,  BRIDGE_BTN_L1, BRIDGE_BTN_R1,
        BRIDGE_BTN_L2,     BRIDGE_BTN_R2,    BRIDGE_BTN_SELECT, BRIDGE_BTN_START, BRIDGE_BTN_L3, BRIDGE_BTN_R3,
        -1,                -1,               -1,            -1,            BRIDGE_BTN_MODE,
    };
    for (int b = 0; b < WEB_PAD_BUTTONS; ++b) {
        const int bit = BUTTON_BITS[b];
        // The d-pad entries are -1: left and right become an axis below, up and down are not
        // relayed.
        if (bit >= 0) bridge_input_button(&in, bit, pad->buttons[b] >= TRIGGER_PRESSED);
    }
    // Triggers go out twice: at 3000 the button bit is off, yet the axis still gets 3000.
    bridge_input_axis(&in, BRIDGE_AXIS_LEFT_TRIGGER, pad->buttons[6]);
    bridge_input_axis(&in, BRIDGE_AXIS_RIGHT_TRIGGER, pad->buttons[7]);
    // The d-pad steers like the left stick, at full deflection.
    const bool left = pad->buttons[14] >= TRIGGER_PRESSED, right = pad->buttons[15] >= TRIGGER_PRESSED;
    // Left and right together cancel to 0, which hands the axis back to the stick.
    const int dpad_x = left == right ? 0 : left ? -1 : 1;
    bridge_input_axis(&in, BRIDGE_AXIS_LEFT_X, dpad_x != 0 ? dpad_x * BRIDGE_AXIS_MAX : pad->axes[0]);
    // The browser has down positive; the bridge has up positive.
    bridge_input_axis(&in, BRIDGE_AXIS_LEFT_Y, -pad->axes[1]);
    bridge_input_axis(&in, BRIDGE_AXIS_RIGHT_X, pad->axes[2]);
    bridge_input_axis(&in, BRIDGE_AXIS_RIGHT_Y, -pad->axes[3]);
}

int32_t web_bridge_step(int32_t now) {
    if (!bridge.open) return SEND_INTERVAL_MS;
    for (Subscriber &s : bridge.subs)
        if (s.used && ms_diff(now, s.last_seen_ms) >= FORGET_MS) s.used = false;
    // Before the first frame last_send_ms holds no real time, so sent_any makes that frame due at
    // once.
    if (!bridge.sent_any || ms_diff(now, bridge.last_send_ms) >= SEND_INTERVAL_MS) {
        send_frame(now);
        bridge.sent_any = true;
        // Paced from the actual send: a frame due at 120 but sent at 135 puts the next at 155,
        // with no burst to catch up.
        bridge.last_send_ms = now;
    }
    // Sent at 100 and called at 112, this gives 8.
    const int32_t left = SEND_INTERVAL_MS - ms_diff(now, bridge.last_send_ms);
    return left > 0 ? left : 0;
}

// A silent subscriber still counts until a step drops it.
int web_bridge_subscribers() {
    int n = 0;
    for (const Subscriber &s : bridge.subs) n += s.used ? 1 : 0;
    return n;
}
