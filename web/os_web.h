// The browser's side of the web backend of the operating-system seam
// (os_web.cpp): what the page and the web start-up (web_app.cpp) do to the
// goggles' devices that the backend keeps in memory. The game itself sees only
// src/os/os.h.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- the clock --------------------------------------------------------------
// The backend's monotonic time in microseconds: the browser's clock, except
// that a sleep moves it on at once (a browser page cannot block, and nothing
// that a sleeping program could notice can happen meanwhile: the page's events
// wait until the call returns). It never goes back and never falls behind the
// browser's clock.
int64_t os_web_now_us();

// ---- /dev/fb0 ---------------------------------------------------------------
// The panel (720 or 1080 lines); before start-up. Anything else is 720.
void os_web_set_panel(int lines);
// The framebuffer as its driver loads with these parameters (a panel of 720
// or 1080 lines, the virtual height, the start line); false, and nothing
// changed, when they do not fit. os_web_set_panel is the goggles' boot: two
// pages, line 0.
bool os_web_load_fb(int lines, uint32_t yres_virtual, uint32_t yoffset);
int os_web_panel_width();
int os_web_panel_height();
// The first pixel of the page at the current pan offset (line stride 1920).
const uint32_t *os_web_shown_page();
// Counts successful pans; the page shows a new frame when it changes.
uint32_t os_web_pan_count();

// ---- /dev/mem: the key ADC page ---------------------------------------------
// The level on the key line, as the converter's sample register will hold it.
void os_web_set_key_millivolts(unsigned mv);

// ---- the buzzer (sysfs PWM channel 7) ---------------------------------------
// Whenever what the buzzer plays changes, the hook hears when (backend
// microseconds) and what: a square wave of `hz` (fractional: 1e9 / period),
// or silence for 0. The default hook hands it to the page (Module.onBuzzer).
using OsWebBuzzerHook = void (*)(int64_t at_us, double hz);
void os_web_set_buzzer_hook(OsWebBuzzerHook hook);
// The writes that follow are stamped with this time rather than the clock's:
// the sound pump plays the queue on a timeline of its own, as the sound
// thread would. os_web_buzzer_stamp_clear goes back to the clock.
void os_web_buzzer_stamp(int64_t at_us);
void os_web_buzzer_stamp_clear();

// ---- the best-score folder (/record/norax-x/data) ---------------------------
constexpr const char *OS_WEB_RECORD_DIR = "/record/norax-x/data";
// Where the folder's files persist: the page's storage. `save` is called on
// each completed replace of a file with its whole new content (an atomic
// write of the storage), `forget` when a file is removed; each returns false
// when the storage refused.
struct OsWebStorage {
    bool (*save)(const char *name, const char *bytes, size_t len);
    bool (*forget)(const char *name);
};
// Storage refused (nullptr): the folder is read-only, as a goggles' storage
// mounted read-only is, and holds nothing.
void os_web_set_storage(const OsWebStorage *storage);
// A file as the storage held it at start-up (before hiscore_load). Content
// beyond the folder's file size limit is cut there.
void os_web_put_file(const char *name, const char *bytes, size_t len);
// The file's content now: its length, or -1 when there is none. For tests.
long os_web_file(const char *name, char *out, size_t cap);

// ---- the loopback network ----------------------------------------------------
// The in-page bridge's socket: datagrams to this port go to `receive`, and
// os_web_udp_deliver sends from it to a socket of the game.
using OsWebUdpReceive = void (*)(uint16_t from_port, const uint8_t *bytes, size_t len);
void os_web_udp_listen(uint16_t port, OsWebUdpReceive receive);
// Queues a datagram for the socket bound to `to_port`; false when there is
// none or its queue is full (the datagram is dropped, as a full socket
// buffer drops it).
bool os_web_udp_deliver(uint16_t to_port, uint16_t from_port, const void *bytes, size_t len);

// Everything back to a fresh page (tests).
void os_web_reset();
