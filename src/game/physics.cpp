// Ball, paddle and brick physics: paddle motion and width, effect timers, the
// balls' sub-stepped motion with wall, paddle and brick bounces, lost balls
// and lives, the laser and capsule steps, and the level-clear check. One
// game_update per frame; the wall itself (brick lookup and hits) lives with
// the levels.
#include "src/game/physics.h"

#include <cmath>
#include <cstdlib>

#include "src/game/hiscore.h"
#include "src/game/levels.h"
#include "src/game/physics_internal.h"
#include "src/game/powerups.h"
#include "src/game/tones.h"
#include "src/input/keys.h"

namespace {

// Paddle motion: digital steering speed, the analog axis unit, the cap.
constexpr float PHYS_PADDLE_KEY_SPEED = 640.0f;
constexpr float PHYS_PADDLE_AXIS_UNIT = 640.0f;
constexpr float PHYS_PADDLE_MAX_SPEED = 2560.0f;
constexpr int PHYS_PADDLE_WIDTH_STEP = 6;     // px per update toward the target width

constexpr float PHYS_SUBSTEP_PX = 10.0f;      // a sub-step moves at most about this far

constexpr float PHYS_BALL_HALF = 5.0f;        // the ball is a 10 x 10 square
constexpr float PHYS_PADDLE_BAND_TOP = 635.0f;
constexpr float PHYS_PADDLE_BAND_BOTTOM = 656.0f;
constexpr float PHYS_PADDLE_BOUNCE_Y = 634.0f;
constexpr float PHYS_MAX_BOUNCE_ANGLE = 1.0471975f; // 60 degrees at the paddle ends
constexpr float PHYS_DEG_TO_RAD = 0.01745f;
constexpr int PHYS_LAUNCH_SPREAD_DEG = 15;    // launch angle -15 .. 14 degrees

constexpr int PHYS_LEVEL_BONUS = 1000;

// Clamp that sends a NaN to the lower bound, so that a bad value can never
// stick in the paddle position.
float clamp_to(float v, float lo, float hi) {
    v = v > lo ? v : lo;
    return v < hi ? v : hi;
}

// The ball's centre lies in the cell (c, r): push it out of the solid box on
// the side of the smallest overlap. Ties go to the earlier of left, right,
// top, bottom. The sign of the velocity is set, not flipped, so a ball still
// inside the cell on the next sub-step is not turned back into the brick; the
// position is left alone.
void bounce_off_brick(Ball &b, int c, int r) {
    const float left = static_cast<float>(BRICK_BOX_X + BRICK_CELL_W * c);
    const float right = left + static_cast<float>(BRICK_BOX_W);
    const float top = static_cast<float>(BRICK_BOX_Y + BRICK_CELL_H * r);
    const float bottom = top + static_cast<float>(BRICK_BOX_H);
    const float overlap[4] = {
        (b.x + PHYS_BALL_HALF) - left,
        right - (b.x - PHYS_BALL_HALF),
        (b.y + PHYS_BALL_HALF) - top,
        bottom - (b.y - PHYS_BALL_HALF),
    };
    int side = 0;
    for (int i = 1; i < 4; ++i)
        if (overlap[i] < overlap[side]) side = i;
    switch (side) {
    case 0: b.vx = -std::fabs(b.vx); break;
    case 1: b.vx = std::fabs(b.vx); break;
    case 2: b.vy = -std::fabs(b.vy); break;
    default: b.vy = std::fabs(b.vy); break;
    }
}

// One ball through one step: rescale to the target speed s, then move in
// sub-steps of at most about 10 px, testing walls, paddle and the brick
// under the centre after each.
void move_ball(Ball &b, float dt, float s, int h) {
    Game &g = game;
    float m = std::sqrt(b.vx * b.vx + b.vy * b.vy);
    if (m > 1.0f) {
        b.vx = b.vx / m * s;
        b.vy = b.vy / m * s;
        m = s;
    }
    const int n = static_cast<int>(dt * m / PHYS_SUBSTEP_PX) + 1;
    const float fn = static_cast<float>(n);
    const float hf = static_cast<float>(h);
    for (int i = 0; i < n; ++i) {
        b.x += b.vx * dt / fn;
        b.y += b.vy * dt / fn;

        if (b.x < BALL_MIN_X) {
            b.x = BALL_MIN_X;
            b.vx = std::fabs(b.vx);
            push_tone(TONE_WALL);
        } else if (b.x > BALL_MAX_X) {
            b.x = BALL_MAX_X;
            b.vx = -std::fabs(b.vx);
            push_tone(TONE_WALL);
        }
        if (b.y < BALL_MIN_Y) {
            b.y = BALL_MIN_Y;
            b.vy = std::fabs(b.vy);
            push_tone(TONE_WALL);
        }

        // The paddle only catches a falling ball; the outgoing angle depends
        // only on where it meets the paddle: straight up at the centre, 60
        // degrees at either end (and in the 5 px margin beyond it).
        if (b.vy > 0.0f && b.y >= PHYS_PADDLE_BAND_TOP && b.y <= PHYS_PADDLE_BAND_BOTTOM &&
            b.x >= g.paddle_x - hf - PHYS_BALL_HALF && b.x <= g.paddle_x + hf + PHYS_BALL_HALF) {
            float t = (b.x - g.paddle_x) / hf;
            t = t < -1.0f ? -1.0f : (t > 1.0f ? 1.0f : t);
            const float a = t * PHYS_MAX_BOUNCE_ANGLE;
            b.vx = s * std::sin(a);
            b.vy = -std::fabs(s * std::cos(a));
            b.y = PHYS_PADDLE_BOUNCE_Y;
            push_tone(TONE_PADDLE);
        }

        int c = 0, r = 0;
        if (game_brick_at(b.x, b.y, &c, &r)) {
            bounce_off_brick(b, c, r);
            game_hit_brick(c, r);
        }
    }
}

} // namespace

void game_launch(int32_t now_ms) {
    Game &g = game;
    const float s = game_target_speed();
    for (int i = 0; i < g.ball_count; ++i) {
        Ball &b = g.balls[i];
        if (!b.stuck) continue;
        const int deg = rand() % (2 * PHYS_LAUNCH_SPREAD_DEG) - PHYS_LAUNCH_SPREAD_DEG;
        const float a = static_cast<float>(deg) * PHYS_DEG_TO_RAD;
        b.vx = s * std::sin(a);
        b.vy = -s * std::cos(a);
        b.stuck = 0;
    }
    game_set_state(STATE_PLAY, now_ms);
    push_tone(TONE_LAUNCH);
}

void game_update(int key, float dt, float axis, int32_t now_ms) {
    Game &g = game;
    // The half width of the paddle as it was at the start of the step; every
    // use in this step (clamp, bounce, capsule catch) takes this value.
    const int h = g.paddle_width / 2;

    // 1. Paddle motion.
    float v = key == KEY_LEFT ? -PHYS_PADDLE_KEY_SPEED : (key == KEY_RIGHT ? PHYS_PADDLE_KEY_SPEED : 0.0f);
    v += axis * PHYS_PADDLE_AXIS_UNIT;
    v = clamp_to(v, -PHYS_PADDLE_MAX_SPEED, PHYS_PADDLE_MAX_SPEED);
    g.paddle_x = clamp_to(g.paddle_x + v * dt, PHYS_PADDLE_MIN_X + static_cast<float>(h),
                          PHYS_PADDLE_MAX_X - static_cast<float>(h));

    // 2. Paddle width: 6 px per step toward its target.
    const int target = g.wide ? PADDLE_WIDE : PADDLE_NARROW;
    if (g.paddle_width < target) {
        g.paddle_width += PHYS_PADDLE_WIDTH_STEP;
        if (g.paddle_width > target) g.paddle_width = target;
    } else if (g.paddle_width > target) {
        g.paddle_width -= PHYS_PADDLE_WIDTH_STEP;
        if (g.paddle_width < target) g.paddle_width = target;
    }

    // 3. Effect timers.
    if (g.wide_time > 0.0f) {
        g.wide_time -= dt;
        if (g.wide_time <= 0.0f) g.wide = false;
    }
    if (g.slow_time > 0.0f) g.slow_time -= dt;
    if (g.laser_time > 0.0f) g.laser_time -= dt;

    // 4. Balls resting on the paddle ride on it.
    for (int i = 0; i < g.ball_count; ++i) {
        if (!g.balls[i].stuck) continue;
        g.balls[i].x = g.paddle_x;
        g.balls[i].y = BALL_REST_Y;
    }

    // 5, 6. Every moving ball at the target speed of this moment.
    const float s = game_target_speed();
    for (int i = 0; i < g.ball_count; ++i)
        if (!g.balls[i].stuck) move_ball(g.balls[i], dt, s, h);

    // 7. Balls that fell out of the bottom are gone; the survivors keep
    // their order.
    int kept = 0;
    for (int i = 0; i < g.ball_count; ++i) {
        const Ball &b = g.balls[i];
        if (b.stuck || b.y < BALL_LOST_Y) g.balls[kept++] = b;
    }
    g.ball_count = kept;

    // 8. The last ball lost in play costs a life.
    if (g.ball_count == 0 && g.state == STATE_PLAY) {
        g.lives--;
        push_tones(TONES_LIFE_LOST);
        if (g.lives <= 0) {
            game_set_state(STATE_GAME_OVER, now_ms);
            if (g.score >= g.best) {
                g.best = g.score;
                hiscore_save();
            }
            push_tones(TONES_GAME_OVER);
        } else {
            // Bolts in flight, the paddle and the effect timers carry over.
            game_serve_ball();
            g.capsule_count = 0;
            game_set_state(STATE_SERVE, now_ms);
        }
    }

    // 9, 10. Laser bolts, then capsules.
    game_update_lasers(dt);
    game_update_capsules(dt, h);

    // 11. No destructible brick left: the level is cleared (after the life
    // check, so a step that loses the last ball and the last brick together
    // takes the life and leaves the clear to the next launch).
    if (g.state == STATE_PLAY && g.bricks_left < 1) {
        game_add_score(PHYS_LEVEL_BONUS);
        game_raise_best();
        g.levels_cleared++;
        game_set_state(STATE_LEVEL_CLEAR, now_ms);
        push_tones(TONES_LEVEL_CLEAR);
    }
}
