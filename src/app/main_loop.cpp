// The main loop: three cadences on one thread without timers. Each turn reads
// the clock, polls the goggle keys when 40 ms have passed, renders a frame
// when 33 ms have passed, sleeps 2 ms and looks at the quit flag.
#include "app/main_loop.h"

#include <cstdio>

#include "app/app.h"
#include "display/fb.h"
#include "game/render.h"
#include "game/state.h"
#include "input/controller.h"
#include "input/keys.h"
#include "os/clock.h"
#include "os/os.h"
#include "sound/sfx.h"

LoopState loop_state;

namespace {

constexpr int32_t LOOP_POLL_MS = 40;
constexpr int32_t LOOP_FRAME_MS = 33;
constexpr unsigned LOOP_SLEEP_US = 2000;
constexpr float LOOP_MAX_DT = 0.1f;
constexpr int32_t LOOP_EXIT_HOLD_MS = 3000;
constexpr int32_t LOOP_HOLD_RELEASE_MS = 251;
constexpr int LOOP_STICK_DEADZONE = 200;
constexpr int LOOP_RC_FIRE_BELOW = -7499;
constexpr uint16_t LOOP_PAD_LAUNCH_MASK = 0x221; // A, R1, START
constexpr uint16_t LOOP_PAD_FIRE_MASK = 0x21;    // A, R1
constexpr uint16_t LOOP_PAD_PAUSE_MASK = 0x100;  // SELECT
constexpr int LOOP_COST_EVERY = 60;

bool is_fire_key(int k) { return k == 0 || k == 4; }

// Milliseconds between two clock readings, each nanosecond term truncated on
// its own.
long span_ms(const struct timespec &start, const struct timespec &end) {
    return static_cast<long>(end.tv_sec - start.tv_sec) * 1000L + end.tv_nsec / 1000000L -
           start.tv_nsec / 1000000L;
}

void log_controller(const ControllerLink *link, bool active) {
    LoopState &s = loop_state;
    const int shown_type = active ? link->type : -1;
    if (link->state == s.logged_link_state && active == s.logged_link_active && shown_type == s.logged_link_type)
        return;
    s.logged_link_state = link->state;
    s.logged_link_active = active;
    s.logged_link_type = shown_type;
    if (active)
        fprintf(stderr, "controller: ACTIVE %s\n", link->type == CONTROLLER_GAMEPAD ? "gamepad" : "rc");
    else if (link->state == LINK_ERROR)
        fprintf(stderr, "controller: ERROR\n");
    else if (link->state == LINK_NO_BRIDGE)
        fprintf(stderr, "controller: NO_BRIDGE\n");
    else
        fprintf(stderr, "controller: IDLE%s\n", link->had_signal ? " (signal lost)" : "");
}

} // namespace

void loop_reset(int32_t start_ms) {
    LoopState &s = loop_state;
    // The first turn always polls: the last poll is taken to be one interval
    // before the start (a literal 0 would be in the future once the 32-bit
    // millisecond clock has wrapped negative).
    s.last_poll_ms = start_ms - LOOP_POLL_MS;
    s.last_frame_ms = start_ms;
    s.frame_count = 0;
    s.held_key = KEY_NONE;
    s.debounce_key = KEY_NONE;
    s.debounce_count = 0;
    s.stable_key = KEY_NONE;
    s.key_event = KEY_NONE;
    s.hold_start_ms = -1;
    s.hold_last_ms = -1;
    s.hold_active = false;
    s.logged_link_state = -1;
    s.logged_link_active = false;
    s.logged_link_type = -1;
    s.ctl_was_active = false;
    s.ctl_prev_type = 0;
    s.rc_stick_was_down = false;
}

void loop_key_poll() {
    LoopState &s = loop_state;
    int k = keys_read();
    if (k < 0) {
        // A failed sample counts as no key and neither starts nor ends a hold.
        k = KEY_NONE;
    } else if (k == KEY_PLAY) {
        const int32_t t = monotonic_ms();
        if (!s.hold_active) {
            s.hold_active = true;
            s.hold_start_ms = t;
            exit_tone_begin();
        }
        s.hold_last_ms = t;
        const int32_t held = ms_diff(t, s.hold_start_ms);
        exit_tone_progress(static_cast<uint32_t>(held));
        if (held >= LOOP_EXIT_HOLD_MS) {
            exit_tone_finish();
            quit_requested.store(1);
        }
    } else if (s.hold_active) {
        const int32_t t = monotonic_ms();
        if (ms_diff(t, s.hold_last_ms) >= LOOP_HOLD_RELEASE_MS) {
            exit_tone_cancel();
            s.hold_active = false;
            s.hold_start_ms = -1;
            s.hold_last_ms = -1;
        }
    }

    s.held_key = k;

    // Two equal readings in a row accept a key; a press is the move from no
    // key to a key, so holding gives no repeats.
    if (k != s.debounce_key) {
        s.debounce_key = k;
        s.debounce_count = 1;
        return;
    }
    if (s.debounce_count < 2) {
        s.debounce_count++;
        if (s.debounce_count < 2) return;
    }
    if (k != s.stable_key) {
        if (k != KEY_NONE && s.stable_key == KEY_NONE) s.key_event = k;
        s.stable_key = k;
    }
}

void loop_frame(int32_t now, int32_t start_ms) {
    LoopState &s = loop_state;
    ControllerLink *link = &app_link;

    controller_poll(link);
    float dt = static_cast<float>(ms_diff(now, s.last_frame_ms)) / 1000.0f;
    if (dt > LOOP_MAX_DT) dt = LOOP_MAX_DT;

    log_controller(link, controller_active(link) != 0);

    bool launch = false, fire = false, pause = false;
    float axis = 0.0f;
    if (controller_active(link)) {
        const int stick = axis_deadzone(link->axes[0], LOOP_STICK_DEADZONE);
        if (link->type == CONTROLLER_GAMEPAD) {
            launch = (link->pressed & LOOP_PAD_LAUNCH_MASK) != 0;
            fire = (link->held & LOOP_PAD_FIRE_MASK) != 0;
            pause = (link->pressed & LOOP_PAD_PAUSE_MASK) != 0;
        } else {
            // RC: the right stick pushed three quarters down fires while held
            // and launches at the moment it crosses the threshold, but only
            // when the RC controller was already active at the previous frame.
            const bool down = link->axes[3] < LOOP_RC_FIRE_BELOW;
            fire = down;
            launch = down && s.ctl_was_active && s.ctl_prev_type == CONTROLLER_RC && !s.rc_stick_was_down;
            s.rc_stick_was_down = down;
        }
        s.ctl_was_active = true;
        s.ctl_prev_type = link->type;
        axis = static_cast<float>(stick) / 10000.0f * 4.0f;
    } else {
        s.ctl_was_active = false;
        s.rc_stick_was_down = false;
    }

    // The pending press is consumed every frame, whatever the state does
    // with it.
    const int e = s.key_event;
    s.key_event = KEY_NONE;

    GameInput input{};
    input.fire_pressed = is_fire_key(e) || launch;
    input.pause_pressed = e == KEY_BACK || pause;
    input.fire_held = is_fire_key(s.held_key) || fire;
    input.held_key = s.held_key;
    input.axis = axis;
    game_step(&input, dt, now);

    struct timespec render_start {}, render_end {}, pan_start {}, pan_end {};
    canvas_set_page(&app_canvas);
    os_clock_monotonic(&render_start);
    game_render(&app_canvas, &app_font, ms_diff(now, start_ms));
    os_clock_monotonic(&render_end);

    os_clock_monotonic(&pan_start);
    fb_flip(); // a failed flip is retried on the same page by the next frame
    os_clock_monotonic(&pan_end);

    s.frame_count++;
    if (s.frame_count % LOOP_COST_EVERY == 1)
        fprintf(stderr, "frame-cost: render=%ldms pan=%ldms\n", span_ms(render_start, render_end),
                span_ms(pan_start, pan_end));
}

void main_loop(int seconds_limit, int32_t start_ms) {
    LoopState &s = loop_state;
    loop_reset(start_ms);
    for (;;) {
        const int32_t now = monotonic_ms();
        if (seconds_limit != 0 && ms_diff(now, start_ms) / 1000 >= seconds_limit) return;
        if (ms_diff(now, s.last_poll_ms) >= LOOP_POLL_MS) {
            loop_key_poll();
            s.last_poll_ms = now;
        }
        if (ms_diff(now, s.last_frame_ms) >= LOOP_FRAME_MS) {
            loop_frame(now, start_ms);
            s.last_frame_ms = now;
        }
        os_sleep_us(LOOP_SLEEP_US);
        if (quit_requested.load() != 0) return;
    }
}
