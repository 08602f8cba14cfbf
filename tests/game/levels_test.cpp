// The four wall layouts and the level load.
#include <cstring>

#include "tests/game/game_fixture.h"

namespace {

class LevelTest : public GameTest {};

struct LayoutCase {
    int level;
    int layout;        // 0-based index into LEVEL_LAYOUTS
    int destructible;  // bricks_left after the load
    int silver;
    int gold;
};

void PrintTo(const LayoutCase &c, std::ostream *os) { *os << "level " << c.level; }

class LevelLayoutTest : public GameTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LevelLayoutTest, LoadsItsLayoutIntoTheWall) {
    const LayoutCase &c = GetParam();
    game_load_level(c.level, monotonic_ms());
    EXPECT_EQ(game.bricks_left, c.destructible);
    const char *layout = LEVEL_LAYOUTS[c.layout];
    ASSERT_EQ(strlen(layout), 80u);
    int silver = 0, gold = 0;
    for (int r = 0; r < GAME_BRICK_ROWS; ++r) {
        for (int col = 0; col < GAME_BRICK_COLS; ++col) {
            const Brick &b = game.bricks[r][col];
            const char ch = layout[r * GAME_BRICK_COLS + col];
            SCOPED_TRACE(testing::Message() << "row " << r << " col " << col);
            if (ch == '.') {
                EXPECT_EQ(b.type, 0);
                EXPECT_EQ(b.hits, 0);
                EXPECT_EQ(b.capsule, 0);
                continue;
            }
            EXPECT_EQ(b.type, ch);
            EXPECT_EQ(b.hits, ch == 'S' ? 2 : 1);
            if (ch == 'G') {
                EXPECT_EQ(b.capsule, 0) << "gold never carries a capsule";
            }
            if (b.capsule != 0) {
                EXPECT_NE(strchr(LEVEL_CAPSULE_LETTERS, b.capsule), nullptr);
            }
            silver += ch == 'S';
            gold += ch == 'G';
        }
    }
    EXPECT_EQ(silver, c.silver);
    EXPECT_EQ(gold, c.gold);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelLayoutTest,
                         ::testing::Values(LayoutCase{1, 0, 60, 0, 0}, LayoutCase{2, 1, 30, 15, 0},
                                           LayoutCase{3, 2, 24, 6, 12}, LayoutCase{4, 3, 22, 0, 0},
                                           LayoutCase{5, 0, 60, 0, 0}, LayoutCase{6, 1, 30, 15, 0},
                                           LayoutCase{8, 3, 22, 0, 0}, LayoutCase{9, 0, 60, 0, 0}),
                         [](const auto &tp) { return "Level" + std::to_string(tp.param.level); });

TEST_F(LevelTest, LayoutRowsAreTheBuiltInOnes) {
    EXPECT_EQ(std::string(LEVEL_LAYOUTS[0], 10), "rrrrrrrrrr");
    EXPECT_EQ(std::string(LEVEL_LAYOUTS[1] + 10, 10), ".r.r.r.r.r");
    EXPECT_EQ(std::string(LEVEL_LAYOUTS[2] + 50, 10), "G.yySSyy.G");
    EXPECT_EQ(std::string(LEVEL_LAYOUTS[3] + 30, 10), "b.bb..o..o");
    EXPECT_EQ(std::string(LEVEL_LAYOUTS[3] + 50, 30), std::string(30, '.'));
}

// Two draws per destructible cell in row-major order, none for gold or empty
// cells: the pattern follows the generator from its seed.
TEST_F(LevelTest, CapsulesFollowTheGeneratorCellByCell) {
    srand(1337);
    game_load_level(3, monotonic_ms());
    const int after_load = rand();

    srand(1337);
    const char *layout = LEVEL_LAYOUTS[2];
    int carried = 0;
    for (int i = 0; i < 80; ++i) {
        const char ch = layout[i];
        char expected = 0;
        if (ch != '.' && ch != 'G' && rand() % 100 < 36)
            expected = LEVEL_CAPSULE_LETTERS[rand() % LEVEL_CAPSULE_LETTER_COUNT];
        EXPECT_EQ(game.bricks[i / 10][i % 10].capsule, expected) << "cell " << i;
        carried += expected != 0;
    }
    EXPECT_GT(carried, 0);
    EXPECT_EQ(rand(), after_load) << "the load made exactly these draws";
}

// The capsule rule over several seeds, every layout, and levels loaded one
// after another from one sequence: each destructible cell, in row-major
// order, draws rand() % 100 and carries a capsule when that is below 36,
// then draws rand() % LEVEL_CAPSULE_LETTER_COUNT for its letter out of
// LEVEL_CAPSULE_LETTERS (a letter added there is drawn too); gold and empty cells
// draw nothing. The expected wall is worked out here from the rule alone.
// The seeds are chosen so that the draws hit both sides of the 36 and every
// letter, which the test checks as well: a threshold off by one, a letter
// out of place or a draw for a gold cell each change some cell.
TEST_F(LevelTest, CapsuleRuleOverSeedsAndLayouts) {
    const unsigned seeds[] = {1337, 1, 42, 2026, 31337, 777};
    // One sequence of levels per seed: all four layouts, then layout 3 again
    // as level 7, each continuing the generator where the last load left it.
    const int levels[] = {1, 2, 3, 4, 7};
    int at_35 = 0, at_36 = 0;
    int letters[LEVEL_CAPSULE_LETTER_COUNT] = {};
    for (unsigned seed : seeds) {
        // The expected walls of the whole sequence, from the rule.
        srand(seed);
        char want[5][80];
        for (int l = 0; l < 5; ++l) {
            const char *layout = LEVEL_LAYOUTS[(levels[l] - 1) % 4];
            for (int i = 0; i < 80; ++i) {
                want[l][i] = 0;
                if (layout[i] == '.' || layout[i] == 'G') continue;
                const int chance = rand() % 100;
                at_35 += chance == 35;
                at_36 += chance == 36;
                if (chance < 36) want[l][i] = LEVEL_CAPSULE_LETTERS[rand() % LEVEL_CAPSULE_LETTER_COUNT];
            }
        }
        const int next = rand();

        srand(seed);
        for (int l = 0; l < 5; ++l) {
            game_load_level(levels[l], monotonic_ms());
            for (int i = 0; i < 80; ++i) {
                const char got = game.bricks[i / 10][i % 10].capsule;
                EXPECT_EQ(got, want[l][i]) << "seed " << seed << ", level " << levels[l] << ", cell " << i;
                if (want[l][i] != 0) ++letters[strchr(LEVEL_CAPSULE_LETTERS, want[l][i]) - LEVEL_CAPSULE_LETTERS];
            }
        }
        EXPECT_EQ(rand(), next) << "seed " << seed << ": the loads made exactly these draws";
    }
    // The fixture shows what it must: draws right at the threshold on both
    // sides, and every letter.
    EXPECT_GT(at_35, 0);
    EXPECT_GT(at_36, 0);
    for (int n : letters) EXPECT_GT(n, 0);
}

TEST_F(LevelTest, LoadPutsOneStuckBallOnThePaddleAndClearsTheField) {
    game.paddle_x = 300.0f;
    game.ball_count = 4;
    game.balls[2] = Ball{500, 500, 100, 100, 0};
    game.capsule_count = 3;
    game.laser_count = 2;
    game.slow_time = 5.0f;
    game.wide = true;
    game.wide_time = 7.0f;
    // Fields that a load leaves alone.
    game.paddle_width = 170;
    game.laser_time = 123.0f;
    game.score = 4321;
    game.lives = 2;
    game.level = 7;
    game.levels_cleared = 6;
    game.best = 9999;
    game.paused = 1;
    game.last_shot_ms = 777;

    advance_ms(250);
    game_load_level(7, monotonic_ms());

    EXPECT_EQ(game.state, STATE_SERVE);
    EXPECT_EQ(game.state_since_ms, monotonic_ms());
    ASSERT_EQ(game.ball_count, 1);
    EXPECT_EQ(game.balls[0].stuck, 1);
    EXPECT_EQ(game.balls[0].vx, 0.0f);
    EXPECT_EQ(game.balls[0].vy, 0.0f);
    EXPECT_EQ(game.balls[0].x, 300.0f) << "resting on the paddle at once";
    EXPECT_EQ(game.balls[0].y, BALL_REST_Y);
    for (int i = 1; i < GAME_MAX_BALLS; ++i) EXPECT_EQ(game.balls[i].x, 0.0f) << i;
    EXPECT_EQ(game.capsule_count, 0);
    EXPECT_EQ(game.laser_count, 0);
    EXPECT_EQ(game.slow_time, 0.0f);
    EXPECT_EQ(game.wide_time, 0.0f);
    EXPECT_FALSE(game.wide);

    EXPECT_EQ(game.paddle_x, 300.0f);
    EXPECT_EQ(game.paddle_width, 170);
    EXPECT_EQ(game.laser_time, 123.0f);
    EXPECT_EQ(game.score, 4321);
    EXPECT_EQ(game.lives, 2);
    EXPECT_EQ(game.level, 7);
    EXPECT_EQ(game.levels_cleared, 6);
    EXPECT_EQ(game.best, 9999);
    EXPECT_EQ(game.paused, 1);
    EXPECT_EQ(game.last_shot_ms, 777);
}

TEST_F(LevelTest, WidePaddleShrinksBackAfterALoad) {
    game.paddle_width = 170;
    game.wide = true;
    game.wide_time = 10.0f;
    game_load_level(2, monotonic_ms());
    EXPECT_EQ(game.paddle_width, 170);
    const int expected[] = {164, 158, 152, 146, 140, 134, 128, 122, 116, 110, 110};
    for (int w : expected) {
        game_update(KEY_NONE, 0.033f, 0.0f, monotonic_ms());
        EXPECT_EQ(game.paddle_width, w);
    }
}

TEST_F(LevelTest, BrickTypes) {
    const struct {
        char type;
        int points;
        int hits;
        bool destructible;
    } cases[] = {
        {'r', 55, 1, true},  {'o', 65, 1, true},  {'y', 75, 1, true},   {'g', 85, 1, true},
        {'b', 95, 1, true},  {'v', 105, 1, true}, {'S', 120, 2, true},  {'G', 0, 1, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(brick_points(c.type), c.points) << c.type;
        EXPECT_EQ(brick_hits(c.type), c.hits) << c.type;
        EXPECT_EQ(brick_destructible(c.type), c.destructible) << c.type;
    }
}

TEST_F(LevelTest, ResetGivesTheProgramStartRecord) {
    game.state = STATE_PLAY;
    game.score = 5;
    game.paddle_x = 200.0f;
    game.bricks[3][3].type = 'r';
    game_reset();
    EXPECT_EQ(game.state, STATE_TITLE);
    EXPECT_EQ(game.paused, 0);
    EXPECT_EQ(game.paddle_x, 640.0f);
    EXPECT_EQ(game.paddle_width, 110);
    EXPECT_EQ(game.score, 0);
    EXPECT_EQ(game.lives, 0);
    EXPECT_EQ(game.level, 0);
    EXPECT_EQ(game.ball_count, 0);
    EXPECT_EQ(game.bricks[3][3].type, 0);
    EXPECT_EQ(game.laser_time, 0.0f);
    EXPECT_FALSE(game.wide);
}

} // namespace
