// Rendering rules that a frame checksum would not explain: blinking texts,
// the effect timer texts and their places, the best-score suffix, the HUD
// texts, the brick colours, the cannons at the paddle ends and the life of an
// off-screen star. Every case runs on a plain sky (all stars far outside the
// view) at 1280x720, where a virtual pixel is a physical one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "tests/game/render_fixture.h"

namespace {

using namespace render_test;

// A page holding only texts over a plain background: what a region of a
// frame should look like.
struct TextPage : RenderPage {
    explicit TextPage(uint32_t background) { gfx_clear(&canvas, background); }
    TextPage &text(const char *t, int x, int y, int size, uint32_t colour) {
        font_draw_text(&canvas, &font, t, x, y, size, colour);
        return *this;
    }
};

::testing::AssertionResult region_matches(const RenderPage &page, const RenderPage &expected, int x, int y, int w,
                                          int h) {
    for (int py = y; py < y + h; ++py)
        for (int px = x; px < x + w; ++px)
            if (page.at(px, py) != expected.at(px, py))
                return ::testing::AssertionFailure() << "pixel (" << px << ", " << py << ") is 0x" << std::hex
                                                     << page.at(px, py) << ", expected 0x" << expected.at(px, py);
    return ::testing::AssertionSuccess();
}

// Renders the current record on a plain sky.
RenderPage frame(int32_t elapsed_ms) {
    clear_sky();
    RenderPage page;
    page.render(elapsed_ms);
    return page;
}

struct Blink {
    int32_t elapsed_ms;
    bool shown;
};

void expect_blinking(const char *text, int y, int size, uint32_t colour, uint32_t background,
                     const std::vector<Blink> &cases) {
    for (const Blink &b : cases) {
        const RenderPage page = frame(b.elapsed_ms);
        const int x = centred_x(page, text, size);
        if (b.shown) {
            EXPECT_TRUE(shows_text(page, x, y, text, size, colour, background)) << b.elapsed_ms << " ms";
        } else {
            EXPECT_TRUE(is_plain(page, x, y, font_text_width(&page.font, text, size), page.font.cell_heights[size - 1],
                                 background))
                << b.elapsed_ms << " ms";
        }
    }
}

TEST(RenderBlink, TitlePromptHiddenForHalfASecondThenBlinksEverySecond) {
    scene_reset();
    expect_blinking("PRESS MIDDLE or FIRE TO START", 420, 3, 0xFFFFFF, kSky,
                    {{0, false}, {250, false}, {499, false}, {500, true}, {999, true}, {1000, false},
                     {1499, false}, {1500, true}, {2999, true}, {3000, false}});
}

TEST(RenderBlink, ServePromptBlinksWithAnEightHundredMillisecondPeriod) {
    scene_new_game();
    game.state = STATE_SERVE;
    add_ball(640.0f, 633.0f, 0.0f, 0.0f, 1);
    expect_blinking("MIDDLE/FIRE: LAUNCH", 560, 2, 0xFFB347, kSky,
                    {{0, false}, {399, false}, {400, true}, {799, true}, {800, false}, {1199, false}, {1200, true}});

    // Never while paused.
    game.paused = 1;
    expect_blinking("MIDDLE/FIRE: LAUNCH", 560, 2, 0xFFB347, kSky, {{400, false}, {1200, false}});
}

TEST(RenderBlink, RestartPromptOnOddHalfSeconds) {
    scene_new_game();
    game.state = STATE_GAME_OVER;
    game.lives = 0;
    expect_blinking("MIDDLE/FIRE TO RESTART", 425, 2, 0x00DAE8, kPanel,
                    {{0, false}, {499, false}, {500, true}, {1000, false}, {1500, true}});
}

TEST(RenderHud, EffectTimersShowOneMoreThanTheWholeSecondsLeft) {
    const struct {
        float wide_time, slow_time;
        const char *e_text; // at 960, or nullptr
        const char *s_text; // at 960 alone, 1016 after the E text
    } cases[] = {
        {25.0f, 0.0f, "E26 ", nullptr},   // right after an E capsule
        {24.999f, 0.0f, "E25 ", nullptr},
        {0.5f, 0.0f, "E1 ", nullptr},     // its last second
        {0.0f, 3.2f, nullptr, "S4 "},     // the slow timer alone stands at 960
        {25.0f, 10.0f, "E26 ", "S11 "},   // both: E at 960, S at 1016
        {0.01f, 0.01f, "E1 ", "S1 "},
        {0.0f, 0.0f, nullptr, nullptr},
        {-1.0f, -1.0f, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        scene_new_game();
        game.state = STATE_PLAY;
        game.wide_time = c.wide_time;
        game.slow_time = c.slow_time;
        const RenderPage page = frame(0);
        TextPage expected(kSky);
        if (c.e_text != nullptr) expected.text(c.e_text, 960, 14, 2, 0xFFB347);
        if (c.s_text != nullptr) expected.text(c.s_text, c.e_text != nullptr ? 1016 : 960, 14, 2, 0xFFB347);
        EXPECT_TRUE(region_matches(page, expected, 940, 0, 1160 - 940, 60)) << c.wide_time << " / " << c.slow_time;
    }
}

TEST(RenderHud, TopAndBottomLines) {
    const struct {
        int score, best, level, levels_cleared;
        const char *score_text, *best_text, *level_text;
    } cases[] = {
        {0, 0, 1, 0, "SCORE 000000", "HI 000000", "LVL 1.1"},
        {4210, 42, 1, 1, "SCORE 004210", "HI 000042", "LVL 1.2"},  // level clear: next speed tier shown
        {4210, 42, 2, 1, "SCORE 004210", "HI 000042", "LVL 2.2"},  // once level 2 is loaded
        {1234567, 7654321, 12, 11, "SCORE 1234567", "HI 7654321", "LVL 12.12"}, // all digits
    };
    for (const auto &c : cases) {
        scene_new_game();
        game.state = STATE_PLAY;
        game.lives = 0;
        game.score = c.score;
        game.best = c.best;
        game.level = c.level;
        game.levels_cleared = c.levels_cleared;
        const RenderPage page = frame(0);
        TextPage expected(kSky);
        expected.text(c.score_text, 30, 10, 3, 0xFFFFFF)
            .text(c.best_text, 270, 14, 2, 0xFFE81F)
            .text(c.level_text, 470, 14, 2, 0x00DAE8)
            .text("LIVES", 620, 14, 2, 0x8898A8);
        EXPECT_TRUE(region_matches(page, expected, 0, 0, 1160, 60)) << c.score_text;
    }

    // The bottom line: web address on the left, controls centred, the exit
    // hint ending at x 1250; the same on the title screen.
    for (GameState state : {STATE_TITLE, STATE_PLAY}) {
        scene_new_game();
        game.state = state;
        const RenderPage page = frame(0);
        const char *help = "LEFT/RIGHT or LEFT STICK move   MIDDLE or FIRE launch/fire   BACK or SELECT pause";
        const char *exit_hint = "hold PLAY 3 s to exit";
        TextPage expected(kSky);
        expected.text("norax.example/brikfall", 30, 702, 1, 0x8898A8)
            .text(help, centred_x(page, help, 1), 702, 1, 0x8898A8)
            .text(exit_hint, 1250 - font_text_width(&page.font, exit_hint, 1), 702, 1, 0xFFB347);
        EXPECT_TRUE(region_matches(page, expected, 0, 700, 1280, 20)) << "state " << state;
    }
}

TEST(RenderHud, OneSmallPaddlePerLife) {
    for (int lives : {0, 1, 3, 6}) {
        scene_new_game();
        game.state = STATE_PLAY;
        game.lives = lives;
        const RenderPage page = frame(0);
        for (int k = 0; k < 6; ++k) {
            const int x = 700 + 46 * k;
            if (k < lives) {
                EXPECT_EQ(page.at(x + 10, 21), 0xFF37E8D8u) << lives << " lives, paddle " << k; // body
                EXPECT_EQ(page.at(x + 10, 16), 0xFF52FFFFu) << lives << " lives, paddle " << k; // light top
                EXPECT_EQ(page.at(x + 37, 21), 0xFF1B746Cu) << lives << " lives, paddle " << k; // dark right
            } else {
                EXPECT_TRUE(is_plain(page, x, 16, 38, 10, kSky)) << lives << " lives, paddle " << k;
            }
        }
    }
}

TEST(RenderGameOver, BestLineSaysNewWheneverTheScoreReachesTheBest) {
    const struct {
        int score, best;
        const char *line;
    } cases[] = {
        {4210, 4210, "BEST 4210  NEW!"}, // a tie with an earlier best
        {0, 0, "BEST 0  NEW!"},          // a first game scored 0 with no file
        {9000, 4210, "BEST 4210  NEW!"},
        {4209, 4210, "BEST 4210"},
    };
    for (const auto &c : cases) {
        scene_new_game();
        game.state = STATE_GAME_OVER;
        game.score = c.score;
        game.best = c.best;
        const RenderPage page = frame(0);
        EXPECT_TRUE(shows_text(page, centred_x(page, c.line, 2), 390, c.line, 2, 0xFFE81F, kPanel)) << c.line;
        const std::string score_line = "SCORE " + std::to_string(c.score);
        EXPECT_TRUE(shows_text(page, centred_x(page, score_line.c_str(), 3), 350, score_line.c_str(), 3, 0xFFFFFF,
                               kPanel));
    }
}

// The game-over panel over pieces that cross each of its edges and corners
// (x 380..899, y 260..459): the panel stays whole, and every part of a
// piece outside it is drawn. The frame must be the playing frame of the same
// record with the panel, its borders and its texts drawn over it, as the
// drawing order has it. The paddle and its cannons stand at fixed lines
// below the panel; the whole-frame comparison shows them drawn too.
TEST(RenderGameOver, PanelStaysWholeOverPiecesAcrossItsEdges) {
    struct Cell {
        int row, col;
    };
    struct Pixel {
        int x, y;
    };
    struct Point {
        float x, y;
    };
    const struct {
        const char *edge;
        std::vector<Cell> bricks;
        std::vector<Capsule> capsules; // letter cell at (x - 4, y - 6), 13 x 22
        std::vector<LaserBolt> bolts;  // x - 1 .. x + 1, y .. y + 13
        std::vector<Point> balls;      // centre, 10 x 10
        std::vector<Pixel> stars;      // where a star shows
    } cases[] = {
        {"left", {{5, 2}, {7, 3}}, {{382.0f, 360.0f, 'E'}, {400.0f, 320.0f, 'S'}}, {{380.0f, 330.0f}},
         {{381.0f, 420.0f}, {376.0f, 440.0f}}, {{379, 450}, {380, 452}}},
        {"right", {{6, 7}}, {{898.0f, 300.0f, 'D'}, {920.0f, 420.0f, 'P'}}, {{900.0f, 400.0f}},
         {{899.0f, 430.0f}, {903.0f, 445.0f}}, {{899, 450}, {900, 452}}},
        {"top", {{4, 3}, {4, 5}}, {{590.0f, 262.0f, 'S'}, {820.0f, 255.0f, 'E'}}, {{700.0f, 250.0f}},
         {{760.0f, 259.0f}, {480.0f, 262.0f}}, {{600, 259}, {605, 260}}},
        {"bottom", {}, {{640.0f, 458.0f, 'P'}, {560.0f, 466.0f, 'D'}}, {{500.0f, 450.0f}},
         {{760.0f, 461.0f}, {820.0f, 456.0f}}, {{600, 459}, {605, 460}}},
        {"corners",
         {{4, 2}, {4, 7}},
         {{381.0f, 261.0f, 'E'}, {899.0f, 261.0f, 'S'}, {381.0f, 459.0f, 'D'}, {899.0f, 459.0f, 'P'}},
         {{380.0f, 452.0f}, {900.0f, 452.0f}, {380.0f, 250.0f}, {900.0f, 250.0f}},
         {{380.0f, 260.0f}, {899.0f, 260.0f}, {380.0f, 459.0f}, {899.0f, 459.0f}},
         {{379, 259}, {900, 259}, {379, 460}, {900, 460}}},
    };
    for (int panel : {720, 1080}) {
        for (const auto &c : cases) {
            scene_new_game();
            game.lives = 0;
            game.score = 4210;
            game.best = 4210;
            game.paddle_x = 390.0f;
            for (const Cell &b : c.bricks) game.bricks[b.row][b.col] = Brick{'S', 2, 0};
            for (const Capsule &cap : c.capsules) add_capsule(cap.x, cap.y, cap.letter);
            for (const LaserBolt &bolt : c.bolts) add_bolt(bolt.x, bolt.y);
            for (const Point &ball : c.balls) add_ball(ball.x, ball.y, 0.0f, 0.0f);
            // Each star at depth 0.5 after the frame's step, aimed at the
            // middle of its pixel.
            clear_sky();
            for (size_t k = 0; k < c.stars.size(); ++k)
                stars[k] = Star{(static_cast<float>(c.stars[k].x) + 0.5f - 640.0f) * 0.5f / 560.0f,
                                (static_cast<float>(c.stars[k].y) + 0.5f - 360.0f) * 0.5f / 560.0f, 0.503795f};
            Star sky[STAR_COUNT];
            std::copy(std::begin(stars), std::end(stars), sky);

            game.state = STATE_GAME_OVER;
            RenderPage page(panel);
            page.render(2600);

            std::copy(std::begin(sky), std::end(sky), stars);
            game.state = STATE_PLAY;
            RenderPage expected(panel);
            expected.render(2600);
            const Canvas *e = &expected.canvas;
            gfx_fill_rect(e, 380, 260, 520, 200, kPanel);
            gfx_fill_rect(e, 380, 260, 520, 3, 0xFF2AC8E8u);
            gfx_fill_rect(e, 380, 457, 520, 3, 0xFF2AC8E8u);
            const auto centred = [&](const char *text, int y, int size, uint32_t colour) {
                font_draw_text(e, &expected.font, text, centred_x(expected, text, size), y, size, colour);
            };
            centred("GAME OVER", 285, 4, 0xE85050);
            centred("SCORE 4210", 350, 3, 0xFFFFFF);
            centred("BEST 4210  NEW!", 390, 2, 0xFFE81F);
            centred("MIDDLE/FIRE TO RESTART", 425, 2, 0x00DAE8); // 2600 ms: an odd half-second

            size_t differ = 0;
            int first_x = -1, first_y = -1;
            for (int y = 0; y < 1080; ++y)
                for (int x = 0; x < 1920; ++x)
                    if (page.at(x, y) != expected.at(x, y) && differ++ == 0) {
                        first_x = x;
                        first_y = y;
                    }
            EXPECT_EQ(differ, 0u) << c.edge << " edge on " << panel << ": first at physical (" << first_x << ", "
                                  << first_y << ")";
        }
    }
}

TEST(RenderPlayfield, BricksInTheirColoursWithLightAndDarkEdges) {
    const struct {
        char type;
        uint32_t body, light, dark;
    } cases[] = {
        {'r', 0xFFE84040u, 0xFFFF6060u, 0xFF742020u}, {'o', 0xFFE88A2Au, 0xFFFFCF3Fu, 0xFF744515u},
        {'y', 0xFFE8D82Au, 0xFFFFFF3Fu, 0xFF746C15u}, {'g', 0xFF3AD84Au, 0xFF57FF6Fu, 0xFF1D6C25u},
        {'b', 0xFF3A6AE8u, 0xFF579FFFu, 0xFF1D3574u}, {'v', 0xFF9A4AE8u, 0xFFE76FFFu, 0xFF4D2574u},
        {'S', 0xFFB8C0C8u, 0xFFFFFFFFu, 0xFF5C6064u}, {'G', 0xFFC8A428u, 0xFFFFF63Cu, 0xFF645214u},
    };
    for (const auto &c : cases) {
        scene_new_game();
        game.state = STATE_PLAY;
        const int row = 3, col = 6;
        game.bricks[row][col] = Brick{c.type, 1, 0};
        const RenderPage page = frame(0);
        const int x = 144 + 100 * col, y = 113 + 36 * row;
        EXPECT_EQ(page.at(x + 30, y + 15), c.body) << c.type;
        EXPECT_EQ(page.at(x + 30, y + 1), c.light) << c.type;  // top edge
        EXPECT_EQ(page.at(x + 1, y + 15), c.light) << c.type;  // left edge
        EXPECT_EQ(page.at(x + 30, y + 28), c.dark) << c.type;  // bottom edge
        EXPECT_EQ(page.at(x + 90, y + 15), c.dark) << c.type;  // right edge
        EXPECT_EQ(page.at(x - 1, y + 15), kSky) << c.type;
        EXPECT_EQ(page.at(x + 92, y + 15), kSky) << c.type;
        const bool gold = c.type == 'G';
        for (const auto &[rx, ry] : {std::pair{6, 6}, {85, 6}, {6, 23}, {85, 23}})
            EXPECT_EQ(page.at(x + rx, y + ry), gold ? 0xFF806414u : c.body) << c.type << " rivet " << rx << "," << ry;
        EXPECT_EQ(page.at(x + 45, y + 5), c.body) << c.type << ": no mark with one hit left";
    }

    // Two hits left: a 2 x 20 mark at (x + 45, y + 5).
    scene_new_game();
    game.state = STATE_PLAY;
    game.bricks[0][0] = Brick{'S', 2, 0};
    const RenderPage page = frame(0);
    EXPECT_TRUE(is_plain(page, 144 + 45, 113 + 5, 2, 20, 0xFF8890A0u));
    EXPECT_EQ(page.at(144 + 44, 113 + 5), 0xFFB8C0C8u);
    EXPECT_EQ(page.at(144 + 47, 113 + 5), 0xFFB8C0C8u);
    EXPECT_EQ(page.at(144 + 45, 113 + 25), 0xFFB8C0C8u);
}

// Columns of row y, between the frame walls, that are not sky.
std::vector<int> inked_columns(const RenderPage &page, int y) {
    std::vector<int> cols;
    for (int x = 150; x < 1130; ++x)
        if (page.at(x, y) != kSky) cols.push_back(x);
    return cols;
}

std::vector<int> span(int from, int to) {
    std::vector<int> v;
    for (int x = from; x < to; ++x) v.push_back(x);
    return v;
}

TEST(RenderPlayfield, CannonsOverlapEachPaddleEndByTwoAndStickOutEight) {
    for (int width : {110, 170, 140, 111}) {
        for (float paddle_x : {640.7f, 300.2f, 1000.9f}) {
            scene_new_game();
            game.state = STATE_PLAY;
            game.paddle_width = width;
            game.paddle_x = paddle_x;
            const RenderPage page = frame(0);
            const int left = static_cast<int>(paddle_x) - width / 2;
            // Rows 636..639: the cannons alone.
            std::vector<int> cannons = span(left - 8, left + 2);
            const std::vector<int> right = span(left + width - 2, left + width + 8);
            cannons.insert(cannons.end(), right.begin(), right.end());
            EXPECT_EQ(inked_columns(page, 637), cannons) << width << " at " << paddle_x;
            // Rows 644..655: the paddle alone.
            EXPECT_EQ(inked_columns(page, 650), span(left, left + width)) << width << " at " << paddle_x;
            // Rows 640..643: both; the cannons are drawn over the paddle ends.
            EXPECT_EQ(inked_columns(page, 641), span(left - 8, left + width + 8)) << width << " at " << paddle_x;
            EXPECT_EQ(page.at(left + 1, 641), 0xFF742828u);          // left cannon's dark edge
            EXPECT_EQ(page.at(left + width - 2, 641), 0xFFFF7878u);  // right cannon's light edge
        }
    }

    // No laser power, no cannons.
    scene_new_game();
    game.state = STATE_PLAY;
    game.laser_time = 0.0f;
    const RenderPage page = frame(0);
    EXPECT_TRUE(inked_columns(page, 637).empty());
}

TEST(RenderStars, ProjectedToOnePixelWithBrightnessByDepth) {
    // Positions chosen away from whole pixels, so that the float rounding
    // of the depth step cannot move a star across a pixel edge.
    const struct {
        float x, y, z; // before the frame's step of 0.003795
        int sx, sy;
        uint32_t grey;
    } cases[] = {
        {0.0f, 0.0f, 0.503795f, 640, 360, 135},         // (1 - 0.85 * 0.5) * 235 = 135.1
        {0.5003f, -0.2503f, 1.003795f, 920, 219, 35},   // 920.17, 219.83; 0.15 * 235 = 35.25
        {-0.201f, -0.1003f, 0.403795f, 358, 219, 155},  // 358.6, 219.6; 0.66 * 235 = 155.1
        {0.0f, 0.0f, 1.053795f, 640, 360, 30},          // 25.3, darker than 30: 30
        {0.0f, 0.0f, 1.203795f, 640, 360, 30},          // below 0: 30
    };
    for (const auto &c : cases) {
        scene_reset();
        const RenderPage sky = frame(0);
        clear_sky();
        stars[0] = Star{c.x, c.y, c.z};
        RenderPage page;
        page.render(0);
        RenderPage expected = sky;
        expected.canvas.pixels = expected.mem.data();
        gfx_put_block(&expected.canvas, static_cast<unsigned>(c.sx), static_cast<unsigned>(c.sy),
                      0xFF000000u | c.grey << 16 | c.grey << 8 | c.grey);
        EXPECT_TRUE(page.mem == expected.mem) << c.x << "," << c.y << "," << c.z;
    }

    // Off the page: nothing drawn.
    for (const Star off : {Star{-0.7f, 0.0f, 0.303795f}, Star{0.0f, 0.5f, 0.303795f}}) {
        scene_reset();
        const RenderPage sky = frame(0);
        clear_sky();
        stars[0] = off;
        RenderPage page;
        page.render(0);
        EXPECT_TRUE(page.mem == sky.mem) << off.x << "," << off.y;
    }
}

TEST(RenderStars, OffScreenStarKeptUntilItsDepthRunsOut) {
    scene_reset();
    clear_sky();
    srand(99);
    // The draws a respawn makes: x, then y.
    const float new_x = static_cast<float>((rand() & 0x7FFF) - 16384) / 16384.0f;
    const float new_y = static_cast<float>((rand() & 0x7FFF) - 16384) / 16384.0f;
    srand(99);

    stars[0] = Star{0.9f, 0.1f, 0.2f}; // projects far right of the page
    float z = 0.2f;
    int frames = 0;
    for (;;) {
        RenderPage page;
        page.render(0);
        ++frames;
        z -= 0.003795f;
        if (z > 0.05f) {
            ASSERT_EQ(stars[0].x, 0.9f) << "frame " << frames;
            ASSERT_EQ(stars[0].y, 0.1f) << "frame " << frames;
            ASSERT_EQ(stars[0].z, z) << "frame " << frames;
            continue;
        }
        // Respawned far away in a new direction, not drawn this frame.
        EXPECT_EQ(stars[0].z, 1.0f);
        EXPECT_EQ(stars[0].x, new_x);
        EXPECT_EQ(stars[0].y, new_y);
        const int sx = static_cast<int>(new_x * 560.0f + 640.0f);
        const int sy = static_cast<int>(new_y * 560.0f + 360.0f);
        if (sx >= 0 && sx < 1280 && sy >= 0 && sy < 720) {
            EXPECT_EQ(page.at(sx, sy), kSky);
        }
        break;
    }
    EXPECT_EQ(frames, 40);
}

TEST(RenderStars, MoveOnEveryScreenAlsoWhilePaused) {
    for (GameState state : {STATE_TITLE, STATE_SERVE, STATE_PLAY, STATE_LEVEL_CLEAR, STATE_GAME_OVER}) {
        scene_new_game();
        game.state = state;
        game.paused = state == STATE_SERVE || state == STATE_PLAY;
        clear_sky();
        RenderPage page;
        page.render(0);
        page.render(0);
        EXPECT_EQ(stars[0].z, 1.0f - 0.003795f - 0.003795f) << "state " << state;
    }
}

TEST(RenderRobustness, WildRecordValuesStayOnTheirArrays) {
    // Counts past their capacity, positions that are not numbers or far off
    // the page: drawn without reading or writing outside anything.
    for (int panel : {720, 1080}) {
        scene_new_game();
        game.state = STATE_PLAY;
        game.ball_count = 1000;
        game.capsule_count = 99;
        game.laser_count = -3;
        game.lives = 1 << 30;
        game.paddle_x = __builtin_nanf("");
        game.paddle_width = -7;
        game.balls[0] = Ball{__builtin_inff(), -__builtin_inff(), 0, 0, 0};
        game.capsules[0] = Capsule{3.0e9f, -3.0e9f, 'E'};
        game.wide_time = 3.0e38f;
        game.slow_time = __builtin_nanf("");
        game.score = -2147483647 - 1;
        game.bricks[0][0] = Brick{'?', 200, 'Z'};
        clear_sky();
        RenderPage page(panel);
        page.render(-2147483647 - 1);
        for (size_t k = static_cast<size_t>(page.canvas.height) * 1920u; k < page.mem.size(); ++k)
            ASSERT_EQ(page.mem[k], kUntouched) << "below the page at " << k;
    }
}

} // namespace
