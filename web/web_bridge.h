// The controller bridge inside the page: it plays the part of the bridge
// process on the goggles, on the backend's loopback. Whoever subscribes with
// "NXSB" on the bridge port gets a 64-byte input datagram every 20 ms, made
// by the development bridge's own encoder (tools/bridge/bridge_proto.h) from
// the browser's gamepad, mapped as the simulator maps a gamepad.
#pragma once

#include <cstdint>

// A gamepad as the browser's Gamepad API reports it in its standard layout.
constexpr int WEB_PAD_BUTTONS = 17;
constexpr int WEB_PAD_AXES = 4;
struct WebPad {
    bool connected;
    // 0 A, 1 B, 2 X, 3 Y, 4 L1, 5 R1, 6 L2, 7 R2, 8 SELECT (back), 9 START,
    // 10 L3, 11 R3, 12 up, 13 down, 14 left, 15 right, 16 the mode button;
    // 0..10000 as pressed (the triggers in between).
    int buttons[WEB_PAD_BUTTONS];
    // left x, left y, right x, right y; -10000..10000, y positive down.
    int axes[WEB_PAD_AXES];
};

// Listens on the bridge port; `rc`: the gamepad is relayed as an RC
// transmitter (the simulator's --rc).
void web_bridge_open(bool rc);
void web_bridge_close();
// The gamepad's state now (the page polls the Gamepad API).
void web_bridge_pad(const WebPad *pad);
// Forgets silent subscribers and sends when a frame is due at now_ms;
// returns the milliseconds until the next frame is due.
int32_t web_bridge_step(int32_t now_ms);
int web_bridge_subscribers();
