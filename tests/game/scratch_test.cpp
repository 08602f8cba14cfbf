// A frame is drawn from scratch: whatever the page held before, game_render
// leaves the same picture in every visible pixel, and it is the picture of a
// page cleared to the background first. The renderer does not store the
// background where the wall's bodies will be stored anyway; this checks, over
// many random game records (every brick type, unknown type bytes, empty rows
// and columns, capsules, bolts and balls anywhere, every state), that no
// pixel is left out and none is drawn differently for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "src/game/levels_internal.h"
#include "tests/game/render_fixture.h"

namespace {

using namespace render_test;

struct Random {
    uint32_t state;
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    int below(int n) { return static_cast<int>((next() >> 8) % static_cast<uint32_t>(n)); }
    float in(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() >> 8) / 16777216.0f; }
};

void random_record(Random &rnd) {
    scene_new_game();
    const GameState states[] = {STATE_TITLE, STATE_SERVE, STATE_PLAY, STATE_LEVEL_CLEAR, STATE_GAME_OVER};
    game.state = states[rnd.below(5)];
    game.paused = rnd.below(3) == 0;
    const char types[] = "roygbvSG.\x01Z";
    const int fill = rnd.below(4); // how full the wall is
    for (int r = 0; r < GAME_BRICK_ROWS; ++r) {
        const bool empty_row = rnd.below(4) == 0;
        for (int c = 0; c < GAME_BRICK_COLS; ++c) {
            Brick &b = game.bricks[r][c];
            b = Brick{};
            if (empty_row || rnd.below(4) > fill) continue;
            const char t = types[rnd.below(11)];
            if (t == '.') continue;
            b.type = t;
            b.hits = static_cast<uint8_t>(1 + rnd.below(2));
        }
    }
    game.capsule_count = rnd.below(GAME_MAX_CAPSULES + 1);
    for (int k = 0; k < game.capsule_count; ++k)
        game.capsules[k] = Capsule{rnd.in(-40.0f, 1320.0f), rnd.in(-40.0f, 760.0f),
                                   LEVEL_CAPSULE_LETTERS[rnd.below(LEVEL_CAPSULE_LETTER_COUNT)]};
    game.laser_count = rnd.below(GAME_MAX_LASERS + 1);
    for (int k = 0; k < game.laser_count; ++k) game.lasers[k] = LaserBolt{rnd.in(140.0f, 1140.0f), rnd.in(60.0f, 640.0f)};
    game.ball_count = rnd.below(GAME_MAX_BALLS + 1);
    for (int k = 0; k < game.ball_count; ++k)
        game.balls[k] = Ball{rnd.in(140.0f, 1140.0f), rnd.in(60.0f, 700.0f), 0.0f, 0.0f, 0};
    game.paddle_x = rnd.in(146.0f, 1134.0f);
    game.paddle_width = rnd.below(2) != 0 ? 110 : 170;
    game.lives = rnd.below(GAME_MAX_LIVES + 1);
    game.wide_time = rnd.below(2) != 0 ? rnd.in(0.1f, 25.0f) : 0.0f;
    game.slow_time = rnd.below(2) != 0 ? rnd.in(0.1f, 20.0f) : 0.0f;
    game.laser_time = rnd.below(4) != 0 ? 1.0e9f : 0.0f;
    game.score = static_cast<int>(rnd.next() % 2000000u);
    game.best = static_cast<int>(rnd.next() % 2000000u);
}

// Renders the current record on `page`, whose previous content is `before`
// (a function of the pixel index), from the same star field and generator
// state every time.
void frame_over(RenderPage &page, uint32_t (*before)(size_t), const Star (&sky)[STAR_COUNT], int32_t elapsed_ms) {
    for (size_t k = 0; k < page.mem.size(); ++k) page.mem[k] = before(k);
    std::copy(std::begin(sky), std::end(sky), stars);
    srand(4242);
    page.render(elapsed_ms);
}

uint32_t background(size_t) { return kSky; }
uint32_t noise(size_t k) { return static_cast<uint32_t>(k * 2654435761u) ^ 0x5A5A5A5Au; }

TEST(Scratch, EveryVisiblePixelIsDrawnWhateverThePageHeld) {
    Random rnd{20260501u};
    RenderPage pages[2][2] = {{RenderPage(720), RenderPage(720)}, {RenderPage(1080), RenderPage(1080)}};
    for (int round = 0; round < 24; ++round) {
        seed_stars();
        for (int k = 0; k < round * 7; ++k) { // a star field of its own per round
            Star &s = stars[static_cast<size_t>(rnd.below(STAR_COUNT))];
            s.z = rnd.in(0.06f, 1.0f);
        }
        Star sky[STAR_COUNT];
        std::copy(std::begin(stars), std::end(stars), sky);
        random_record(rnd);
        const int32_t elapsed_ms = static_cast<int32_t>(rnd.next() % 100000u);
        for (RenderPage(&pair)[2] : pages) {
            RenderPage &cleared = pair[0], &dirty = pair[1];
            SCOPED_TRACE(testing::Message() << "round " << round << ", state " << game.state << ", panel "
                                            << cleared.panel);
            frame_over(cleared, background, sky, elapsed_ms);
            frame_over(dirty, noise, sky, elapsed_ms);
            const size_t width = static_cast<size_t>(cleared.canvas.width);
            for (size_t y = 0; y < 1080; ++y) {
                const uint32_t *a = cleared.mem.data() + y * 1920, *b = dirty.mem.data() + y * 1920;
                const bool visible_row = y < static_cast<size_t>(cleared.panel);
                for (size_t x = 0; x < 1920; ++x) {
                    if (visible_row && x < width) {
                        ASSERT_EQ(b[x], a[x]) << "pixel (" << x << ", " << y << ")";
                    } else {
                        ASSERT_EQ(b[x], noise(y * 1920 + x))
                            << "pixel (" << x << ", " << y << ") lies off the panel and must stay as it was";
                    }
                }
            }
        }
    }
}

} // namespace
