// The wall: the four built-in layouts, the brick types, the brick under a
// point and a hit on it, the ball speed by levels cleared, serving a ball and
// the level load.
#include "src/game/levels.h"

#include <cstdlib>

#include "src/game/game.h"
#include "src/game/levels_internal.h"
#include "src/game/tones.h"

// Each layout is 8 rows of 10 cells, row 0 at the top, written one row per line.
const char *const LEVEL_LAYOUTS[LEVEL_LAYOUT_COUNT] = {
    // 1: six solid rows, red at the top to violet.
    "rrrrrrrrrr"
    "oooooooooo"
    "yyyyyyyyyy"
    "gggggggggg"
    "bbbbbbbbbb"
    "vvvvvvvvvv"
    ".........."
    "..........",
    // 2: a chequer of silver and colours.
    "S.S.S.S.S."
    ".r.r.r.r.r"
    "S.S.S.S.S."
    ".o.o.o.o.o"
    "S.S.S.S.S."
    ".y.y.y.y.y"
    ".........."
    "..........",
    // 3: a box between two gold pillars, a silver core.
    "G.rrrrrr.G"
    "G.r....r.G"
    "G.r.SS.r.G"
    "G.r.SS.r.G"
    "G.r....r.G"
    "G.yySSyy.G"
    ".........."
    "..........",
    // 4: the letters B and X.
    "bbb...o..o"
    "b..b...oo."
    "b..b...oo."
    "b.bb..o..o"
    ".bb...o..o"
    ".........."
    ".........."
    "..........",
};

namespace {

// Ball speed: 400 px/s, 35 more per level cleared, at most 620; 72 % while slow.
constexpr int PHYS_SPEED_BASE = 400;
constexpr int PHYS_SPEED_PER_LEVEL = 35;
constexpr int PHYS_SPEED_MAX = 620;
constexpr float PHYS_SLOW_FACTOR = 0.72f;

struct BrickType {
    char type;
    int points;
};

constexpr BrickType BRICK_TYPES[] = {
    {'r', 55}, {'o', 65}, {'y', 75}, {'g', 85}, {'b', 95}, {'v', 105}, {'S', 120},
};

// The index into LEVEL_LAYOUTS used by level number `level`.
int level_layout_index(int level) {
    // Levels count from 1 and repeat the layouts every four; the double modulo
    // keeps a level number below 1 inside the table as well.
    const int i = (level - 1) % LEVEL_LAYOUT_COUNT;
    return i < 0 ? i + LEVEL_LAYOUT_COUNT : i;
}

} // namespace

int brick_points(char type) {
    for (const BrickType &t : BRICK_TYPES)
        if (t.type == type) return t.points;
    return 0;
}

int brick_hits(char type) { return type == 'S' ? 2 : 1; }

bool brick_destructible(char type) { return type != 0 && type != 'G'; }

float game_target_speed() {
    const int cleared = game.levels_cleared;
    // Compared before multiplying, so that no count of levels can overflow.
    const int max_steps = (PHYS_SPEED_MAX - PHYS_SPEED_BASE) / PHYS_SPEED_PER_LEVEL + 1;
    int speed = cleared >= max_steps ? PHYS_SPEED_MAX : PHYS_SPEED_BASE + PHYS_SPEED_PER_LEVEL * cleared;
    if (speed > PHYS_SPEED_MAX) speed = PHYS_SPEED_MAX;
    float s = static_cast<float>(speed);
    if (game.slow_time > 0.0f) s *= PHYS_SLOW_FACTOR;
    return s;
}

bool game_brick_at(float x, float y, int *col, int *row) {
    const float ry = y - static_cast<float>(BRICK_GRID_Y);
    if (!(ry >= 0.0f && ry < static_cast<float>(BRICK_CELL_H * GAME_BRICK_ROWS))) return false;
    const float cx = (x - static_cast<float>(BRICK_GRID_X)) / static_cast<float>(BRICK_CELL_W);
    // Left of the grid, or past the last column (also keeps the conversion
    // to int in range).
    if (!(cx >= 0.0f && cx < static_cast<float>(GAME_BRICK_COLS))) return false;
    const int c = static_cast<int>(cx);
    const int r = static_cast<int>(ry / static_cast<float>(BRICK_CELL_H));
    if (c > GAME_BRICK_COLS - 1 || r > GAME_BRICK_ROWS - 1) return false;
    if (game.bricks[r][c].type == 0) return false;
    *col = c;
    *row = r;
    return true;
}

void game_hit_brick(int col, int row) {
    Game &g = game;
    if (col < 0 || col >= GAME_BRICK_COLS || row < 0 || row >= GAME_BRICK_ROWS) return;
    Brick &b = g.bricks[row][col];
    if (b.type == 0) return;
    if (!brick_destructible(b.type)) {
        push_tone(TONE_WALL); // gold: deflects, loses nothing
        return;
    }
    if (b.hits > 0) b.hits--;
    if (b.hits > 0) {
        push_tone(TONE_BRICK_DAMAGED);
        return;
    }
    game_add_score(brick_points(b.type));
    game_raise_best();
    if (b.capsule != 0 && g.capsule_count < GAME_MAX_CAPSULES) {
        // With eight capsules already falling the letter is lost.
        Capsule &cap = g.capsules[g.capsule_count++];
        cap.x = static_cast<float>(190 + BRICK_CELL_W * col);
        cap.y = static_cast<float>(125 + BRICK_CELL_H * row);
        cap.letter = b.capsule;
    }
    b = Brick{};
    g.bricks_left--;
    push_tone(TONE_BRICK_DESTROYED);
}

void game_serve_ball() {
    Game &g = game;
    g.ball_count = 1;
    for (Ball &b : g.balls) b = Ball{};
    // Placed on the paddle at once, not only by the next update, so that a
    // frame drawn before that update (or a pause taken at once) shows it on
    // the paddle and not in the corner of the screen.
    g.balls[0].stuck = 1;
    g.balls[0].x = g.paddle_x;
    g.balls[0].y = BALL_REST_Y;
}

void game_load_level(int level, int32_t now_ms) {
    Game &g = game;
    for (auto &row : g.bricks)
        for (Brick &b : row) b = Brick{};
    g.bricks_left = 0;

    // Two draws per destructible cell, in row-major order: whether it carries
    // a capsule, then which one. Gold and empty cells draw nothing, so the
    // pattern follows the generator's state.
    const char *layout = LEVEL_LAYOUTS[level_layout_index(level)];
    for (int r = 0; r < GAME_BRICK_ROWS; ++r) {
        for (int c = 0; c < GAME_BRICK_COLS; ++c) {
            const char ch = layout[r * GAME_BRICK_COLS + c];
            if (ch == '.') continue;
            Brick &b = g.bricks[r][c];
            b.type = ch;
            b.hits = static_cast<uint8_t>(brick_hits(ch));
            if (!brick_destructible(ch)) continue;
            g.bricks_left++;
            if (rand() % 100 < LEVEL_CAPSULE_PERCENT) b.capsule = LEVEL_CAPSULE_LETTERS[rand() % LEVEL_CAPSULE_LETTER_COUNT];
        }
    }

    game_serve_ball();

    g.laser_count = 0;
    g.capsule_count = 0;
    g.slow_time = 0.0f;
    g.wide_time = 0.0f;
    g.wide = false;

    game_set_state(STATE_SERVE, now_ms);
}
