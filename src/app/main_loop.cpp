// The main loop: three cadences on one thread without timers. Each turn reads
// the clock, polls the goggle keys when 40 ms have passed, runs a frame when
// 33 ms have passed, sleeps 2 ms and looks at the quit flag. A frame is:
// controller poll, input, game step, draw, pan; every 60th frame logs what
// drawing and panning cost.
#include "src/app/main_loop.h"

#include <cstdio>

#include "src/app/main_loop_internal.h"
#include "src/app/globals.h"
#include "src/display/fb.h"
#include "src/game/render.h"
#include "src/game/state.h"
#include "src/input/keys.h"
#include "src/os/clock.h"
#include "src/os/os.h"
#include "src/os/quit.h"

LoopState loop_state;

namespace {

constexpr int32_t LOOP_POLL_MS = 40;     // goggle keys
constexpr int32_t LOOP_FRAME_MS = 33;    // about 30 frames a second
constexpr unsigned LOOP_SLEEP_US = 2000; // per turn: the loop never spins
constexpr float LOOP_MAX_DT = 0.1f;      // longest frame time the game is given
constexpr int LOOP_COST_EVERY = 60;      // frames between two cost lines

// The frame time in seconds, at most 0.1 so that a stall cannot throw the
// ball through a wall.
float frame_seconds(int32_t now, int32_t last_frame_ms) {
    const float dt = static_cast<float>(ms_diff(now, last_frame_ms)) / 1000.0f;
    return dt > LOOP_MAX_DT ? LOOP_MAX_DT : dt;
}

// Milliseconds between two clock readings, each nanosecond term truncated on
// its own.
long span_ms(const struct timespec &start, const struct timespec &end) {
    return static_cast<long>(end.tv_sec - start.tv_sec) * 1000L + end.tv_nsec / 1000000L -
           start.tv_nsec / 1000000L;
}

// Draws the frame on the back page and pans to it; every 60th frame (from the
// first) logs the cost of both.
void draw_and_show(Canvas *canvas, const Font *font, int32_t elapsed_ms, int *frame_count) {
    struct timespec render_start {}, render_end {}, pan_start {}, pan_end {};
    canvas_set_page(canvas);
    os_clock_monotonic(&render_start);
    game_render(canvas, font, elapsed_ms);
    os_clock_monotonic(&render_end);

    os_clock_monotonic(&pan_start);
    fb_flip(); // a failed flip is retried on the same page by the next frame
    os_clock_monotonic(&pan_end);

    ++*frame_count;
    if (*frame_count % LOOP_COST_EVERY == 1)
        fprintf(stderr, "frame-cost: render=%ldms pan=%ldms\n", span_ms(render_start, render_end),
                span_ms(pan_start, pan_end));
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
    s.poll_count = 0;
    key_poll_reset(&s.keys);
    s.controller = ControllerMemory{false, 0, false};
    link_log_reset(&s.link_log);
}

void loop_key_poll() {
    key_poll(&loop_state.keys, keys_read());
    ++loop_state.poll_count;
}

void loop_frame(Canvas *canvas, const Font *font, ControllerLink *link, int32_t now, int32_t start_ms) {
    LoopState &s = loop_state;
    controller_poll(link);
    const float dt = frame_seconds(now, s.last_frame_ms);
    const bool active = controller_active(link) != 0;
    link_log_update(&s.link_log, link, active);
    // The pending press is consumed every frame, whatever the state does
    // with it.
    const MappedInput in = input_map(key_poll_take_event(&s.keys), s.keys.held_key, *link, active, s.controller);
    s.controller = in.memory;
    game_step(&in.input, dt, now);
    draw_and_show(canvas, font, ms_diff(now, start_ms), &s.frame_count);
}

int32_t loop_turn(Canvas *canvas, const Font *font, ControllerLink *link, int32_t now, int32_t start_ms) {
    LoopState &s = loop_state;
    if (ms_diff(now, s.last_poll_ms) >= LOOP_POLL_MS) {
        loop_key_poll();
        s.last_poll_ms = now;
    }
    if (ms_diff(now, s.last_frame_ms) >= LOOP_FRAME_MS) {
        loop_frame(canvas, font, link, now, start_ms);
        s.last_frame_ms = now;
    }
    const int32_t poll_in = LOOP_POLL_MS - ms_diff(now, s.last_poll_ms);
    const int32_t frame_in = LOOP_FRAME_MS - ms_diff(now, s.last_frame_ms);
    const int32_t due_in = poll_in < frame_in ? poll_in : frame_in;
    return due_in > 0 ? due_in : 0;
}

void main_loop(int seconds_limit, int32_t start_ms) {
    loop_reset(start_ms);
    for (;;) {
        const int32_t now = monotonic_ms();
        if (seconds_limit != 0 && ms_diff(now, start_ms) / 1000 >= seconds_limit) return;
        loop_turn(&app_canvas, &app_font, &app_link, now, start_ms);
        os_sleep_us(LOOP_SLEEP_US);
        if (quit_requested.load() != 0) return;
    }
}
