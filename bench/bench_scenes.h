// The scenes the benchmarks time: the game record put directly into each
// screen, the way a running game would leave it, and a page of our own with
// the goggles' 1920-pixel lines. Shared by the benchmark suite, the counting
// programs, the ARM frame driver and the pixman peer, so that all of them draw the very same frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "src/display/canvas.h"
#include "src/display/font.h"
#include "src/display/font_internal.h"
#include "src/game/game.h"
#include "src/game/render.h"
#include "src/game/render_scene_internal.h"
#include "tests/support/game_scenes.h"

namespace bench {

constexpr int PAGE_STRIDE = 1920;
constexpr int PAGE_LINES = 1080;
constexpr uint32_t SKY = RENDER_BACKGROUND; // the game's background

// One page of the overlay (1920 x 1080 words, cache-line aligned), described
// as a canvas for a 720 or 1080 panel.
struct Page {
    uint32_t *mem = nullptr;
    Canvas canvas{};
    Font font{};

    explicit Page(int panel) {
        const size_t bytes = sizeof(uint32_t) * PAGE_STRIDE * PAGE_LINES;
        mem = static_cast<uint32_t *>(std::aligned_alloc(64, bytes));
        std::memset(mem, 0, bytes);
        const bool hd = panel == 1080;
        canvas = Canvas{mem, PAGE_STRIDE, hd ? 1920 : 1280, hd ? 1080 : 720, hd ? 1.5 : 1.0};
        font_init(&font);
    }
    ~Page() { std::free(mem); }
    Page(const Page &) = delete;
    Page &operator=(const Page &) = delete;
};

// What the frame is called on, as the game does it: the main loop's
// canvas_set_page hands the canvas a page whose content it does not know.
inline void begin_frame(Page &page) {
    page.canvas.pixels = page.mem;
    page.canvas.whole_blocks = false;
}

// One way of storing a colour into every visible pixel of a page
// (page_write.cpp): memset, plain store loops of each width, non-temporal
// stores. The fastest plain one is the floor of a frame; the non-temporal
// ones show the physical limit beside it.
struct PageWrite {
    const char *name;
    bool non_temporal;
    void (*write)(uint32_t *pixels, int width, int height, uint32_t colour);
    bool (*available)();
};
extern const PageWrite PAGE_WRITES[];
extern const int PAGE_WRITE_COUNT;

// ---- the game record -----------------------------------------------------------

// The scene pieces of the rendering tests: the benchmarks time the frames
// that the golden-frame tests check.
using render_test::add_ball;
using render_test::add_bolt;
using render_test::add_capsule;
using render_test::seed_stars;
using render_test::set_wall;
constexpr const char *LAYOUT_1 = render_test::kLayout1;

// A game in progress, as a new game leaves the record.
inline void new_game() { render_test::scene_new_game(); }

inline void scene_title() {
    game = Game{};
    game.state = STATE_TITLE;
    game.paddle_x = 640.0f;
    game.paddle_width = 110;
    game.best = 12340;
}

// The busiest play frame: the full wall of layout 1, eight capsules falling
// between the bricks, four bolts, six balls, the wide paddle with its
// cannons, both effect timers and six lives.
inline void scene_play() {
    new_game();
    set_wall(LAYOUT_1);
    game.state = STATE_PLAY;
    game.score = 123456;
    game.best = 234567;
    game.level = 5;
    game.levels_cleared = 8;
    game.lives = 6;
    game.paddle_x = 655.4f;
    game.paddle_width = 170;
    game.wide = true;
    game.wide_time = 18.4f;
    game.slow_time = 7.9f;
    const char letters[] = "ESDPESDP";
    for (int k = 0; k < GAME_MAX_CAPSULES; ++k)
        add_capsule(190.0f + 100.0f * static_cast<float>(k), 260.0f + 41.5f * static_cast<float>(k), letters[k]);
    add_bolt(598.0f, 580.0f);
    add_bolt(702.0f, 580.0f);
    add_bolt(598.0f, 400.0f);
    add_bolt(702.0f, 400.0f);
    add_ball(702.6f, 500.3f, 180.0f, -240.0f);
    add_ball(400.9f, 420.1f, -200.0f, 150.0f);
    add_ball(250.2f, 350.7f, 150.0f, -300.0f);
    add_ball(950.5f, 450.4f, -150.0f, -300.0f);
    add_ball(812.7f, 600.1f, 300.0f, 200.0f);
    add_ball(560.0f, 633.0f, -90.0f, 320.0f);
}

inline void scene_pause() {
    scene_play();
    game.paused = 1;
}

// The level-clear and game-over screens are the golden frames' own.
using render_test::scene_game_over;
using render_test::scene_level_clear;

// The worst step of the physics: six balls at the top speed (620 px/s) in
// the middle of the full wall, so that each of their 7 sub-steps at dt 0.1 s
// meets bricks, eight capsules falling and four bolts in flight.
inline void scene_update_worst() {
    scene_play();
    game.slow_time = 0.0f;
    game.levels_cleared = 8;
    const float xs[GAME_MAX_BALLS] = {300.0f, 420.0f, 540.0f, 660.0f, 780.0f, 900.0f};
    game.ball_count = 0;
    for (int k = 0; k < GAME_MAX_BALLS; ++k)
        add_ball(xs[k], 260.0f + 10.0f * static_cast<float>(k), (k % 2 != 0 ? 1.0f : -1.0f) * 300.0f, -540.0f);
}

struct SceneDef {
    const char *name;
    void (*setup)();
    int32_t elapsed_ms; // shows every blinking text of the screen
};

// Every screen that the suite times, in table order.
inline constexpr SceneDef SCENES[] = {
    {"title", scene_title, 1500},           {"play", scene_play, 2000},
    {"pause", scene_pause, 2000},           {"level clear", scene_level_clear, 1700},
    {"game over", scene_game_over, 2600},
};

// The scene of a command-line name: the table name with '-' for ' '.
inline const SceneDef *find_scene(const char *name) {
    for (const SceneDef &s : SCENES) {
        size_t k = 0;
        for (; s.name[k] != 0 && name[k] != 0; ++k)
            if (name[k] != (s.name[k] == ' ' ? '-' : s.name[k])) break;
        if (s.name[k] == 0 && name[k] == 0) return &s;
    }
    return nullptr;
}

} // namespace bench
