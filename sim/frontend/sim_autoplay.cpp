// Autoplay (see sim_autoplay.h).
#include "sim/frontend/sim_autoplay.h"

#include <cmath>

#include "sim/frontend/sim_keys.h"
#include "sim/frontend/sim_run_internal.h"
#include "src/input/keys.h"

namespace {

// Where on the paddle to meet the ball, as a fraction of the half width, in
// turn: off-centre hits send the ball off at an angle, so it does not settle
// into one path between the paddle and an unbreakable brick.
constexpr float AUTOPLAY_AIMS[] = {0.0f, -0.45f, 0.3f, 0.55f, -0.25f, -0.6f, 0.15f};
constexpr int AUTOPLAY_AIM_COUNT = sizeof AUTOPLAY_AIMS / sizeof AUTOPLAY_AIMS[0];

constexpr int KEY_MIDDLE = 0;

// Taps MIDDLE again and again once `wait_ms` have passed in the state.
int tap_after(const Autoplay *a, uint32_t now_ms, uint32_t wait_ms) {
    const uint32_t in_state = now_ms - a->state_since_ms;
    if (in_state < wait_ms) return KEY_NONE;
    const uint32_t phase = (in_state - wait_ms) % (AUTOPLAY_TAP_DOWN_MS + AUTOPLAY_TAP_UP_MS);
    return phase < AUTOPLAY_TAP_DOWN_MS ? KEY_MIDDLE : KEY_NONE;
}

int steer(Autoplay *a, const Game &g) {
    // The falling ball that reaches the paddle first; else the lowest ball.
    int pick = -1;
    float pick_time = 0.0f;
    float target = g.paddle_x;
    for (int i = 0; i < g.ball_count && i < GAME_MAX_BALLS; ++i) {
        const Ball &b = g.balls[i];
        const bool falling = !b.stuck && b.vy > 0.0f;
        if (a->was_falling[i] && !falling && b.y > BALL_REST_Y - 40.0f) a->catches++;
        a->was_falling[i] = falling;
        if (!falling) continue;
        const float t = (BALL_REST_Y - b.y) / b.vy;
        if (pick < 0 || t < pick_time) {
            pick = i;
            pick_time = t;
            target = autoplay_landing_x(b.x, b.y, b.vx, b.vy);
        }
    }
    if (pick < 0) {
        float lowest = -1.0f;
        for (int i = 0; i < g.ball_count && i < GAME_MAX_BALLS; ++i)
            if (g.balls[i].y > lowest) {
                lowest = g.balls[i].y;
                target = g.balls[i].x;
            }
    }
    const float half = static_cast<float>(g.paddle_width) / 2.0f;
    const float want = target - AUTOPLAY_AIMS[a->catches % AUTOPLAY_AIM_COUNT] * half;
    const float dx = want - g.paddle_x;
    if (dx < -AUTOPLAY_DEAD_BAND) return KEY_LEFT;
    if (dx > AUTOPLAY_DEAD_BAND) return KEY_RIGHT;
    return KEY_MIDDLE;
}

} // namespace

void autoplay_reset(Autoplay *a) {
    *a = Autoplay{};
    a->last_state = -1;
    a->last_paused = -1;
}

float autoplay_landing_x(float x, float y, float vx, float vy) {
    if (!(vy > 0.0f)) return x;
    const float t = (BALL_REST_Y - y) / vy;
    const float span = BALL_MAX_X - BALL_MIN_X;
    // Unfold the reflections: the path is straight on a strip twice as wide.
    float u = std::fmod(x + vx * t - BALL_MIN_X, 2.0f * span);
    if (u < 0.0f) u += 2.0f * span;
    if (u > span) u = 2.0f * span - u;
    return BALL_MIN_X + u;
}

int autoplay_step(Autoplay *a, const Game &g, uint32_t now_ms) {
    if (g.state != a->last_state || g.paused != a->last_paused) {
        a->last_state = g.state;
        a->last_paused = g.paused;
        a->state_since_ms = now_ms;
    }
    switch (g.state) {
    case STATE_TITLE:
        return tap_after(a, now_ms, AUTOPLAY_TITLE_WAIT_MS);
    case STATE_SERVE:
        return tap_after(a, now_ms, AUTOPLAY_SERVE_WAIT_MS);
    case STATE_PLAY:
        if (g.paused) return tap_after(a, now_ms, AUTOPLAY_SERVE_WAIT_MS); // fire resumes
        return steer(a, g);
    case STATE_GAME_OVER:
        return tap_after(a, now_ms, AUTOPLAY_OVER_WAIT_MS);
    case STATE_LEVEL_CLEAR:
        return KEY_NONE;
    }
    return KEY_NONE;
}

// The run's autoplay: the key it holds, changed when autoplay_step says.
namespace {

Autoplay run_autoplay;
int autoplay_key = KEY_NONE;

} // namespace

void sim_autoplay_prepare() {
    autoplay_reset(&run_autoplay);
    autoplay_key = KEY_NONE;
}

void sim_autoplay_turn(uint32_t t) {
    const int k = autoplay_step(&run_autoplay, game, t);
    if (k != autoplay_key) {
        sim_keys_up(autoplay_key);
        sim_keys_down(k);
        autoplay_key = k;
    }
}
