// The game record: paddle, balls, brick wall, falling capsules, laser bolts,
// effect timers, score, lives and level. One global instance; only the main
// thread touches it. All geometry is in virtual 1280x720 pixels, velocities in
// pixels per second, effect timers in seconds, time stamps in monotonic ms.
#pragma once

#include <cstdint>

enum GameState : int {
    STATE_TITLE = 0,
    STATE_SERVE = 1,
    STATE_PLAY = 2,
    STATE_LEVEL_CLEAR = 3,
    STATE_GAME_OVER = 4,
};
constexpr int GAME_STATE_COUNT = 5;

constexpr int GAME_MAX_BALLS = 6;
constexpr int GAME_BRICK_ROWS = 8;
constexpr int GAME_BRICK_COLS = 10;
constexpr int GAME_MAX_CAPSULES = 8;
constexpr int GAME_MAX_LASERS = 4;
constexpr int GAME_MAX_LIVES = 6;

// Playfield geometry: the frame bars run x 140..1140, y 70..690.
constexpr float BALL_MIN_X = 151.0f;     // ball centre limits (radius 5)
constexpr float BALL_MAX_X = 1129.0f;
constexpr float BALL_MIN_Y = 81.0f;
constexpr float BALL_LOST_Y = 760.0f;
constexpr float BALL_REST_Y = 633.0f;    // centre of a ball resting on the paddle
constexpr int PADDLE_TOP = 640;
constexpr int PADDLE_HEIGHT = 16;
constexpr int PADDLE_NARROW = 110;
constexpr int PADDLE_WIDE = 170;
constexpr float PADDLE_START_X = 640.0f;
constexpr int BRICK_GRID_X = 140;        // cell (r, c): x 140 + 100c, y 110 + 36r
constexpr int BRICK_GRID_Y = 110;
constexpr int BRICK_CELL_W = 100;
constexpr int BRICK_CELL_H = 36;
constexpr int BRICK_BOX_X = 144;         // solid box 92 x 30 at (144 + 100c, 113 + 36r)
constexpr int BRICK_BOX_Y = 113;
constexpr int BRICK_BOX_W = 92;
constexpr int BRICK_BOX_H = 30;

struct Brick {
    char type;     // 0 empty, else the layout character
    uint8_t hits;  // hits still needed
    char capsule;  // 0 none, else 'E', 'S', 'D' or 'P'
};
static_assert(sizeof(Brick) == 3, "a brick is three bytes");

struct Ball {
    float x, y;    // centre
    float vx, vy;  // px/s
    int stuck;     // rests on the paddle and follows it
};

struct Capsule {
    float x, y;    // centre
    char letter;
};

struct LaserBolt {
    float x, y;    // x: centre column, y: top end
};

struct Game {
    GameState state;
    int paused;
    float paddle_x;
    int paddle_width;
    int score;
    int best;
    int lives;
    int level;
    int levels_cleared;
    int32_t state_since_ms;
    int ball_count;
    Ball balls[GAME_MAX_BALLS];
    Brick bricks[GAME_BRICK_ROWS][GAME_BRICK_COLS];
    int bricks_left;
    int capsule_count;
    Capsule capsules[GAME_MAX_CAPSULES];
    int laser_count;
    LaserBolt lasers[GAME_MAX_LASERS];
    int32_t last_shot_ms;
    float laser_time;
    float slow_time;
    bool wide;
    float wide_time;
};

// The one game record.
extern Game game;

// The one way the screen state changes, at monotonic time now_ms: sets the
// state and runs the entry action of the state entered. Serve, level clear
// and game over note now_ms in state_since_ms; title and play have no entry
// action. Which transitions exist, and who makes each, is in state.cpp.
void game_set_state(GameState next, int32_t now_ms);
// Adds points to the score (it stops at the largest int instead of wrapping).
void game_add_score(int points);
// Raises best to the score if the score is higher.
void game_raise_best();
