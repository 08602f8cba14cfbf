// The four built-in wall layouts, the brick types and the level load.
#include "src/game/levels.h"

#include <cstdlib>

#include "src/game/game.h"
#include "src/game/physics.h"
#include "src/os/clock.h"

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

struct BrickType {
    char type;
    int points;
};

constexpr BrickType BRICK_TYPES[] = {
    {'r', 55}, {'o', 65}, {'y', 75}, {'g', 85}, {'b', 95}, {'v', 105}, {'S', 120},
};

} // namespace

int brick_points(char type) {
    for (const BrickType &t : BRICK_TYPES)
        if (t.type == type) return t.points;
    return 0;
}

int brick_hits(char type) { return type == 'S' ? 2 : 1; }

bool brick_destructible(char type) { return type != 0 && type != 'G'; }

int level_layout_index(int level) {
    // Levels count from 1 and repeat the layouts every four; the double modulo
    // keeps a level number below 1 inside the table as well.
    const int i = (level - 1) % LEVEL_LAYOUT_COUNT;
    return i < 0 ? i + LEVEL_LAYOUT_COUNT : i;
}

void game_load_level(int level) {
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
            if (rand() % 100 < LEVEL_CAPSULE_PERCENT) b.capsule = LEVEL_CAPSULE_LETTERS[rand() % 4];
        }
    }

    game_serve_ball();

    g.laser_count = 0;
    g.capsule_count = 0;
    g.slow_time = 0.0f;
    g.wide_time = 0.0f;
    g.wide = false;

    g.state = STATE_SERVE;
    g.state_since_ms = monotonic_ms();
}
