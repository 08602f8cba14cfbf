// nrxbrikfall in a browser page.
//
// Start-up and shutdown are nrxbrikfall's own steps (src/app/app.h) on the
// web backend of the seam, with this page as their host: there are no
// signals to catch (no SIGINT, no SIGTERM, no faults that a handler could
// survive), and the sound queue's consumer runs in the page's pump
// (web_sound.h) instead of a thread, since the page's one thread cannot
// block.
//
// So the page's timer runs the loop: each call of web_tick is the in-page
// controller bridge (web_bridge.h), then one turn of main_loop (loop_turn:
// the key poll every 40 ms, the frame every 33 ms), then the sound queue's
// consumer on the sound thread's timeline (web_sound.h); it
// returns how long the page may wait before the next step is due. When the
// PLAY hold sets the quit flag, the turn ends with nrxbrikfall's shutdown.
#include <emscripten.h>

#include <cstdio>
#include <cstring>

#include "src/app/app.h"
#include "src/app/globals.h"
#include "src/app/main_loop_internal.h"
#include "src/game/game.h"
#include "src/os/clock.h"
#include "src/os/os.h"
#include "src/os/quit.h"
#include "web/os_web.h"
#include "web/web_bridge.h"
#include "web/web_sound.h"

namespace {

enum Run { NOT_STARTED, RUNNING, ENDED };
Run run = NOT_STARTED;
int32_t start_ms = 0;

// ---- the best-score folder in the page's storage ------------------------------
// One entry per file, its key the file's path; the value is the file's bytes
// as text (the game writes digits and a newline).

EM_JS(int, page_storage_load, (const char *key, char *out, int cap), {
    try {
        const value = window.localStorage.getItem(UTF8ToString(key));
        if (value === null) return -1;
        return stringToUTF8(value, out, cap);
    } catch (e) {
        return -2;
    }
});

EM_JS(int, page_storage_save, (const char *key, const char *bytes, int len), {
    try {
        window.localStorage.setItem(UTF8ToString(key), UTF8ToString(bytes, len));
        return 1;
    } catch (e) {
        return 0;
    }
});

EM_JS(int, page_storage_forget, (const char *key), {
    try {
        window.localStorage.removeItem(UTF8ToString(key));
        return 1;
    } catch (e) {
        return 0;
    }
});

constexpr const char *BEST_FILE = "brikfall.hi";
bool storage_refused = false;

void storage_key(const char *name, char *out, size_t cap) { snprintf(out, cap, "%s/%s", OS_WEB_RECORD_DIR, name); }

bool storage_save(const char *name, const char *bytes, size_t len) {
    char key[160];
    storage_key(name, key, sizeof key);
    return page_storage_save(key, bytes, static_cast<int>(len)) == 1;
}

bool storage_forget(const char *name) {
    char key[160];
    storage_key(name, key, sizeof key);
    return page_storage_forget(key) == 1;
}

const OsWebStorage page_storage = {storage_save, storage_forget};

// What the storage holds becomes the folder's content; storage that refuses
// makes the folder read-only (the best score then lives as long as the page).
void storage_open() {
    char key[160];
    storage_key(BEST_FILE, key, sizeof key);
    char bytes[257];
    const int n = page_storage_load(key, bytes, sizeof bytes);
    storage_refused = n == -2;
    if (storage_refused) {
        os_web_set_storage(nullptr);
        return;
    }
    os_web_set_storage(&page_storage);
    if (n >= 0) os_web_put_file(BEST_FILE, bytes, static_cast<size_t>(n));
}

// ---- the page as the host of start-up and shutdown ----------------------------

bool start_sound() {
    web_sound_start(os_web_now_us());
    return true;
}

// Joining the sound thread: the clock moves on to where it has finished.
void join_sound() {
    const int64_t now = os_web_now_us();
    const int64_t joined = web_sound_finish(now);
    if (joined > now) os_sleep_us(static_cast<unsigned>(joined - now));
}

constexpr AppHost kPage = {nullptr, start_sound, join_sound};

void shutdown() {
    app_stop(kPage, start_ms);
    web_bridge_close();
    run = ENDED;
}

} // namespace

extern "C" {

// Start-up on a panel of `panel` lines (720 or 1080), the gamepad relayed as
// an RC transmitter when `rc`. 0 when the game runs; otherwise the exit
// status nrxbrikfall would have (1 display failure, 2 wrong video mode).
EMSCRIPTEN_KEEPALIVE int web_start(int panel, int rc) {
    if (run != NOT_STARTED) return 1;
    os_web_set_panel(panel);
    web_bridge_open(rc != 0);
    storage_open();

    const AppStart started = app_start(kPage, false);
    if (!started.running) return started.exit_status;
    start_ms = started.start_ms;
    loop_reset(start_ms);
    run = RUNNING;
    return 0;
}

// One turn; the milliseconds the page may wait before the next one, or -1
// once the game has ended (the exit line has been written).
EMSCRIPTEN_KEEPALIVE int web_tick() {
    if (run != RUNNING) return -1;
    const int32_t now = monotonic_ms();
    // The bridge first: after a stalled timer its next datagram is due, and
    // the game's link must hear it before its poll takes the stall for a
    // lost signal (the bridge lives in the page: a stalled page is no loss).
    int32_t wait = web_bridge_step(now);
    const int32_t turn_ms = loop_turn(&app_canvas, &app_font, &app_link, now, start_ms);
    if (turn_ms < wait) wait = turn_ms;
    if (quit_requested.load() != 0) {
        shutdown();
        return -1;
    }
    const int64_t sound_in = web_sound_step(os_web_now_us());
    const int32_t sound_ms = static_cast<int32_t>((sound_in + 999) / 1000);
    if (sound_ms < wait) wait = sound_ms;
    return wait > 0 ? wait : 0;
}

// The goggle key line: the level of the key the page holds (0: none).
EMSCRIPTEN_KEEPALIVE void web_key_level(int millivolts) {
    os_web_set_key_millivolts(millivolts > 0 ? static_cast<unsigned>(millivolts) : 0u);
}

// The gamepad, as the page read it from the Gamepad API (web_bridge.h):
// `buttons` 17 values and `axes` 4, each scaled to 10000.
EMSCRIPTEN_KEEPALIVE void web_pad(int connected, const int *buttons, const int *axes) {
    WebPad pad{};
    pad.connected = connected != 0;
    if (pad.connected) {
        memcpy(pad.buttons, buttons, sizeof pad.buttons);
        memcpy(pad.axes, axes, sizeof pad.axes);
    }
    web_bridge_pad(&pad);
}

// The shown page: its first pixel (lines of 1920 pixels; the page knows the
// panel it asked for), and a count that moves with every pan.
EMSCRIPTEN_KEEPALIVE const uint32_t *web_shown_page() { return os_web_shown_page(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_pan_count() { return os_web_pan_count(); }

// The link as the game reads it: state (LinkState) * 2 + type (ControllerType).
EMSCRIPTEN_KEEPALIVE int web_link() { return app_link.state * 2 + app_link.type; }
EMSCRIPTEN_KEEPALIVE int web_storage_refused() { return storage_refused ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int web_game_state() { return static_cast<int>(game.state); }
EMSCRIPTEN_KEEPALIVE int web_game_paused() { return game.paused; }
EMSCRIPTEN_KEEPALIVE int web_best() { return game.best; }
EMSCRIPTEN_KEEPALIVE int web_game_lives() { return game.lives; }
EMSCRIPTEN_KEEPALIVE int web_paddle_x() { return static_cast<int>(game.paddle_x); }
// The key polls the loop has made: the page holds a tapped key on the line
// until two of them have read it (the game takes a key read twice in a row).
EMSCRIPTEN_KEEPALIVE int web_poll_count() { return loop_state.poll_count; }
// The game's clock (ms), for the tests of a held page.
EMSCRIPTEN_KEEPALIVE int web_clock_ms() { return static_cast<int>(monotonic_ms()); }
// Where the first ball is across the field (virtual pixels), -1 with none.
EMSCRIPTEN_KEEPALIVE int web_ball_x() { return game.ball_count > 0 ? static_cast<int>(game.balls[0].x) : -1; }

} // extern "C"
