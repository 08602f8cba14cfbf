// Capsules, power-ups and paddle lasers: the laser shot and its cool-down,
// the bolts' flight and hits (step 9 of game_update), the capsules' fall,
// catch and effects (step 10).
#include "src/game/powerups.h"

#include <cmath>

#include "src/game/game.h"
#include "src/game/levels.h"
#include "src/game/tones.h"
#include "src/os/clock.h"

namespace {

constexpr float POWER_CAPSULE_FALL_SPEED = 170.0f; // px/s downward
constexpr float POWER_CATCH_TOP = 630.0f;          // catch band of the capsule centre
constexpr float POWER_CATCH_BOTTOM = 664.0f;
constexpr int POWER_CATCH_MARGIN = 23;             // half a capsule beyond the paddle half width
constexpr float POWER_CAPSULE_GONE_Y = 750.0f;
constexpr int POWER_CAPSULE_POINTS = 500;
constexpr float POWER_WIDE_SECONDS = 25.0f;        // E
constexpr float POWER_SLOW_SECONDS = 20.0f;        // S
constexpr float POWER_SPLIT_ANGLE = 0.45f;         // D: copies turned this far either way

constexpr float POWER_BOLT_START_Y = 632.0f;
constexpr int POWER_BOLT_INSET = 6;                // cannon column inside each paddle end
constexpr float POWER_BOLT_SPEED = 950.0f;         // px/s upward
constexpr float POWER_BOLT_END_Y = 76.0f;          // the top bar
constexpr int POWER_LASER_COOLDOWN_MS = 280;
constexpr int POWER_LASER_BUSY = 2;                // more bolts than this in flight: no shot

// A copy of `src` whose direction is turned by `turn` radians, at the same
// speed (or the target speed when the source hardly moves).
Ball turned_copy(const Ball &src, float turn) {
    Ball b = src;
    const float a = std::atan2(src.vy, src.vx) + turn;
    float m = std::sqrt(src.vx * src.vx + src.vy * src.vy);
    if (m < 1.0f) m = game_target_speed();
    b.vx = m * std::cos(a);
    b.vy = m * std::sin(a);
    return b;
}

// The D power-up: each ball gains two copies turned 0.45 rad to either side,
// up to six balls in all.
void game_split_balls() {
    Game &g = game;
    const int sources = g.ball_count;
    if (sources <= 0 || sources >= GAME_MAX_BALLS) return;
    for (int i = 0; i < sources && g.ball_count < GAME_MAX_BALLS; ++i) {
        const Ball src = g.balls[i];
        g.balls[g.ball_count++] = turned_copy(src, POWER_SPLIT_ANGLE);
        if (g.ball_count == GAME_MAX_BALLS) break;
        g.balls[g.ball_count++] = turned_copy(src, -POWER_SPLIT_ANGLE);
    }
}

void apply_capsule(char letter) {
    Game &g = game;
    game_add_score(POWER_CAPSULE_POINTS); // best catches up at the next brick
    switch (letter) {
    case 'E':
        g.wide = true;
        g.wide_time = POWER_WIDE_SECONDS;
        break;
    case 'S':
        g.slow_time = POWER_SLOW_SECONDS;
        break;
    case 'D':
        game_split_balls();
        break;
    case 'P':
        if (g.lives < GAME_MAX_LIVES) g.lives++;
        push_tones(TONES_EXTRA_LIFE); // also at the cap
        break;
    default:
        break;
    }
    push_tones(TONES_CAPSULE);
}

} // namespace

void game_fire_laser(int32_t now) {
    Game &g = game;
    if (!(g.laser_time > 0.0f) || g.laser_count > POWER_LASER_BUSY) return;
    // A shot stamp "in the future" can only be a stale one from before the
    // 32-bit millisecond clock wrapped (or the zero of a fresh start on a
    // clock that reads negative): the cool-down is long over.
    const int32_t since = ms_diff(now, g.last_shot_ms);
    if (since >= 0 && since < POWER_LASER_COOLDOWN_MS) return;
    g.last_shot_ms = now;
    const float h = static_cast<float>(g.paddle_width / 2);
    const float inset = static_cast<float>(POWER_BOLT_INSET);
    g.lasers[g.laser_count++] = LaserBolt{g.paddle_x - h + inset, POWER_BOLT_START_Y};
    g.lasers[g.laser_count++] = LaserBolt{g.paddle_x + h - inset, POWER_BOLT_START_Y};
    push_tone(TONE_LASER);
}

void game_update_lasers(float dt) {
    Game &g = game;
    int kept = 0;
    for (int i = 0; i < g.laser_count; ++i) {
        LaserBolt b = g.lasers[i];
        b.y -= POWER_BOLT_SPEED * dt;
        if (b.y <= POWER_BOLT_END_Y) continue;
        int c = 0, r = 0;
        if (game_brick_at(b.x, b.y, &c, &r)) {
            game_hit_brick(c, r); // gold stops the bolt too, undamaged
            continue;
        }
        g.lasers[kept++] = b;
    }
    g.laser_count = kept;
}

void game_update_capsules(float dt, int half_width) {
    Game &g = game;
    const float reach = static_cast<float>(half_width + POWER_CATCH_MARGIN);
    // Only capsules already falling take part; none can be created during
    // this pass, and the survivors are packed in order as we go.
    const int n = g.capsule_count;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        Capsule c = g.capsules[i];
        c.y += POWER_CAPSULE_FALL_SPEED * dt;
        if (c.y >= POWER_CATCH_TOP && c.y <= POWER_CATCH_BOTTOM && c.x >= g.paddle_x - reach &&
            c.x <= g.paddle_x + reach) {
            apply_capsule(c.letter);
            continue;
        }
        if (c.y < POWER_CAPSULE_GONE_Y) g.capsules[kept++] = c;
    }
    g.capsule_count = kept;
}
