// The screen state machine: transitions, pause and the level-clear pause.
#include "tests/game/game_fixture.h"

namespace {

// Drives the global game record through game_step one turn at a time and checks the fields each
// turn leaves behind. A test begins on the title screen unless it writes game.state itself, and
// new_game() takes it to a served ball. step() reads its time from monotonic_ms(), which stands
// still until advance_ms moves it, so turns without an advance share one time stamp. Tests about
// elapsed time therefore call game_step with a time of their own.
class StateTest : public GameTest {
protected:
    void step(const GameInput &in, float dt = 0.033f) { game_step(&in, dt, monotonic_ms()); }

    // Title, then fire: a new game in the serve state.
    void new_game() {
        step(fire_press());
        // A fatal assertion leaves only this helper, so the calling test still runs on after a
        // failed start.
        ASSERT_EQ(game.state, STATE_SERVE);
        // Drops the tones of the start, so that a later take_tones().front() is the tone of the
        // launch.
        take_tones();
    }
};

TEST_F(StateTest, TitleFireStartsANewGame) {
    // Leftovers of an earlier game: the start must overwrite all of these except the best score.
    game.score = 777;
    game.lives = 0;
    game.level = 9;
    game.levels_cleared = 8;
    game.best = 5000;
    // Moves the clock first, so that a stamp taken before this turn would not equal the time
    // checked below.
    advance_ms(40);
    step(fire_press());
    EXPECT_EQ(game.state, STATE_SERVE);
    EXPECT_EQ(game.lives, 3);
    EXPECT_EQ(game.score, 0);
    EXPECT_EQ(game.level, 1);
    EXPECT_EQ(game.levels_cleared, 0);
    EXPECT_EQ(game.laser_time, 1.0e9f);
    // Level 1 is six full rows of ten bricks.
    EXPECT_EQ(game.bricks_left, 60);
    EXPECT_EQ(game.best, 5000);
    EXPECT_EQ(game.state_since_ms, monotonic_ms());
    EXPECT_EQ(game.ball_count, 1);
}

TEST_F(StateTest, TitleIgnoresEverythingButFire) {
    GameInput in = pause_press();
    in.held_key = KEY_LEFT;
    // A held button is not a press: only the press starts a game.
    in.fire_held = true;
    in.axis = 3.0f;
    step(in);
    EXPECT_EQ(game.state, STATE_TITLE);
    EXPECT_EQ(game.paused, 0);
    EXPECT_EQ(game.paddle_x, 640.0f);
}

TEST_F(StateTest, ServeMovesThePaddleAndTheBallWithIt) {
    new_game();
    GameInput in = no_input();
    in.held_key = KEY_LEFT;
    step(in, 0.1f);
    // A held key moves the paddle 640 pixels a second: 0.1 s takes it 64 to the left, from 640 to
    // 576.
    EXPECT_FLOAT_EQ(game.paddle_x, 576.0f);
    EXPECT_FLOAT_EQ(game.balls[0].x, 576.0f);
    EXPECT_EQ(game.state, STATE_SERVE);
}

TEST_F(StateTest, ServeFireLaunchesAndTheBallMovesInTheSameFrame) {
    new_game();
    step(fire_press());
    EXPECT_EQ(game.state, STATE_PLAY);
    // 633 is the height at which the served ball rests; y grows downwards, so a smaller value
    // means it has already moved up.
    EXPECT_LT(game.balls[0].y, 633.0f);
    EXPECT_EQ(game.balls[0].stuck, 0);
    EXPECT_EQ(take_tones().front(), (Tone{520, 30}));
}

TEST_F(StateTest, ServeFireAndPauseInOneFrameLaunchesAndIgnoresThePause) {
    new_game();
    GameInput in = fire_press();
    // In serve the fire press wins over the pause; in play the same pair of presses does the
    // opposite.
    in.pause_pressed = true;
    step(in);
    EXPECT_EQ(game.state, STATE_PLAY);
    EXPECT_EQ(game.paused, 0);
}

TEST_F(StateTest, ServePauseFreezesThePaddle) {
    new_game();
    step(pause_press());
    EXPECT_EQ(game.paused, 1);
    GameInput in = no_input();
    in.held_key = KEY_RIGHT;
    step(in);
    EXPECT_EQ(game.paddle_x, 640.0f);
    step(pause_press());
    EXPECT_EQ(game.paused, 0);
    step(in, 0.1f);
    EXPECT_FLOAT_EQ(game.paddle_x, 704.0f);
}

TEST_F(StateTest, ServeFireWhilePausedLaunchesButStaysPaused) {
    new_game();
    step(pause_press());
    step(fire_press());
    EXPECT_EQ(game.state, STATE_PLAY);
    EXPECT_EQ(game.paused, 1);
    // The launch gives the ball its upward speed and changes the state, but leaves the pause flag
    // alone, so nothing moves yet.
    EXPECT_EQ(game.balls[0].y, 633.0f) << "the ball waits for the resume";
    EXPECT_EQ(game.balls[0].stuck, 0);
    EXPECT_LT(game.balls[0].vy, 0.0f);
    step(no_input());
    EXPECT_EQ(game.balls[0].y, 633.0f);
    step(fire_press()); // fire resumes in play
    EXPECT_EQ(game.paused, 0);
    EXPECT_LT(game.balls[0].y, 633.0f);
}

TEST_F(StateTest, PlayPauseFreezesEverything) {
    new_game();
    step(fire_press());
    add_capsule(400, 300, 'E');
    step(pause_press());
    EXPECT_EQ(game.paused, 1);
    // A copy, not a reference: the record's own ball is the one that later turns could move.
    const Ball ball = game.balls[0];
    const float capsule_y = game.capsules[0].y;
    GameInput in = no_input();
    in.held_key = KEY_LEFT;
    in.fire_held = true;
    for (int i = 0; i < 10; ++i) step(in);
    EXPECT_EQ(game.balls[0].x, ball.x);
    EXPECT_EQ(game.balls[0].y, ball.y);
    EXPECT_EQ(game.capsules[0].y, capsule_y);
    EXPECT_EQ(game.paddle_x, 640.0f);
    EXPECT_EQ(game.laser_count, 0) << "no shots while paused";
    step(pause_press());
    EXPECT_EQ(game.paused, 0);
    // One more turn after the resume, so the check does not depend on whether the resuming turn
    // itself moves the ball.
    step(no_input());
    EXPECT_NE(game.balls[0].y, ball.y);
}

TEST_F(StateTest, PlayPauseAndFireInOneFrameTogglesAndDoesNotResume) {
    new_game();
    step(fire_press());
    GameInput in = fire_press();
    in.pause_pressed = true;
    step(in);
    EXPECT_EQ(game.paused, 1) << "fire does not undo the pause of the same frame";
    // The same input again, now from the paused state: if fire resumed first and the pause press
    // then toggled, the game would end up paused again.
    step(in);
    EXPECT_EQ(game.paused, 0) << "the pause press toggles back";
}

TEST_F(StateTest, PlayFireWhilePausedResumesAndShootsInTheSameFrame) {
    new_game();
    step(fire_press());
    step(pause_press());
    take_tones();
    GameInput in = fire_press();
    // Both flags are needed: the press resumes the game, the hold fires the laser.
    in.fire_held = true;
    step(in);
    EXPECT_EQ(game.paused, 0);
    // One shot puts two bolts in the air.
    EXPECT_EQ(game.laser_count, 2);
    EXPECT_EQ(take_tones().front(), (Tone{980, 28}));
}

TEST_F(StateTest, PlayShootsOnlyWhileFireIsHeldAndLasersAreArmed) {
    new_game();
    step(fire_press());
    step(no_input());
    EXPECT_EQ(game.laser_count, 0);
    // A new game starts with the laser armed, so it has to be disarmed by hand.
    game.laser_time = 0.0f;
    GameInput in = no_input();
    in.fire_held = true;
    step(in);
    EXPECT_EQ(game.laser_count, 0);
}

TEST_F(StateTest, LastBallLostGoesBackToServeThenGameOver) {
    new_game();
    step(fire_press());
    for (int life = 3; life >= 1; --life) {
        ASSERT_EQ(game.state, STATE_PLAY);
        // Falling at 400 pixels a second, the ball goes from 759 to about 772 in one 0.033 s turn,
        // far enough to be lost.
        game.balls[0] = Ball{640, 759, 0, 400, 0};
        game.ball_count = 1;
        advance_ms(33);
        step(no_input());
        EXPECT_EQ(game.lives, life - 1);
        EXPECT_EQ(game.state_since_ms, monotonic_ms());
        // With lives left the ball must be launched again, as the next pass expects play; the
        // third loss leaves none and ends the game.
        if (life > 1) {
            EXPECT_EQ(game.state, STATE_SERVE);
            step(fire_press());
        }
    }
    EXPECT_EQ(game.state, STATE_GAME_OVER);
}

TEST_F(StateTest, LevelClearWaitsMoreThan1600msThenLoadsTheNextLevel) {
    new_game();
    step(fire_press());
    game.ball_count = 0;
    // A ball flying level in mid-field is not lost during the turns that follow.
    add_ball(300, 500, 400, 0);
    clear_wall();
    step(no_input()); // no destructible brick left
    ASSERT_EQ(game.state, STATE_LEVEL_CLEAR);
    EXPECT_EQ(game.levels_cleared, 1);
    // No brick was hit, so the whole score is the bonus for clearing the level.
    EXPECT_EQ(game.score, 1000);
    const int32_t since = game.state_since_ms;

    // Inputs do nothing here: the paddle stays, pause and fire are ignored.
    GameInput in = fire_press();
    in.pause_pressed = true;
    in.held_key = KEY_LEFT;
    in.axis = -2.0f;
    in.fire_held = true;
    advance_ms(800);
    const float ball_x = game.balls[0].x;
    game_step(&in, 0.033f, since + 800);
    EXPECT_EQ(game.state, STATE_LEVEL_CLEAR);
    EXPECT_EQ(game.paused, 0);
    EXPECT_EQ(game.paddle_x, 640.0f);
    EXPECT_EQ(game.laser_count, 0);
    EXPECT_NE(game.balls[0].x, ball_x) << "the field keeps moving";

    advance_ms(800);
    game_step(&in, 0.033f, since + 1600);
    EXPECT_EQ(game.state, STATE_LEVEL_CLEAR) << "exactly 1600 ms: not yet";
    // The count of cleared levels rose at once, but the level number changes only when the next
    // wall is loaded.
    EXPECT_EQ(game.level, 1);

    advance_ms(1);
    game_step(&in, 0.033f, since + 1601);
    EXPECT_EQ(game.state, STATE_SERVE);
    EXPECT_EQ(game.level, 2);
    // Six rows of five; a silver brick counts once although it takes two hits.
    EXPECT_EQ(game.bricks_left, 30);
    EXPECT_EQ(game.ball_count, 1);
    EXPECT_EQ(game.balls[0].stuck, 1);
    EXPECT_EQ(game.paused, 0);
    EXPECT_FLOAT_EQ(game_target_speed(), 435.0f);
}

TEST_F(StateTest, LevelClearPauseAcrossTheClockWrap) {
    game.state = STATE_LEVEL_CLEAR;
    game.level = 1;
    // The stamp lies 1000 ms before the largest value and one more step wraps to INT32_MIN, so
    // INT32_MIN + 500 is 1501 ms later. The new time is then smaller than the stamp, and only a
    // wrapping difference gives the true wait.
    game.state_since_ms = INT32_MAX - 1000;
    const GameInput in = no_input();
    game_step(&in, 0.033f, INT32_MIN + 500); // 1501 ms later
    EXPECT_EQ(game.state, STATE_LEVEL_CLEAR);
    game_step(&in, 0.033f, INT32_MIN + 600); // 1601 ms later
    EXPECT_EQ(game.state, STATE_SERVE);
    EXPECT_EQ(game.level, 2);
}

// The turn's time, given to game_step, is the only clock of the game: every
// state entered and every shot of a turn is stamped with it, while the
// system clock stands still a day away.
TEST_F(StateTest, EveryStampOfATurnIsTheTimeItWasGiven) {
    const int32_t clock = monotonic_ms();
    // A day ahead, so a stamp read from the system clock could not pass for the turn's time.
    int32_t now = clock + 86400000;
    const auto turn = [&](const GameInput &in) {
        // Captured by reference: after each call, now still holds the time that turn was given.
        now += 33;
        game_step(&in, 0.033f, now);
        ASSERT_EQ(monotonic_ms(), clock);
    };
    turn(fire_press()); // title: a new game, level 1 served
    ASSERT_EQ(game.state, STATE_SERVE);
    EXPECT_EQ(game.state_since_ms, now) << "serve of level 1";

    turn(fire_press()); // launched
    ASSERT_EQ(game.state, STATE_PLAY);
    GameInput fire = no_input();
    fire.fire_held = true;
    turn(fire);
    EXPECT_EQ(game.last_shot_ms, now) << "the laser's cool-down stamp";

    game.balls[0] = Ball{640, 759, 0, 400, 0};
    game.ball_count = 1;
    turn(no_input()); // the ball lost, a life left
    ASSERT_EQ(game.state, STATE_SERVE);
    EXPECT_EQ(game.state_since_ms, now) << "serve after a lost life";

    turn(fire_press());
    game.ball_count = 0;
    add_ball(300, 500, 400, 0);
    clear_wall();
    turn(no_input());
    ASSERT_EQ(game.state, STATE_LEVEL_CLEAR);
    EXPECT_EQ(game.state_since_ms, now) << "level clear";
    const int32_t cleared = now;
    while (game.state == STATE_LEVEL_CLEAR && now - cleared < 5000) turn(no_input());
    ASSERT_EQ(game.state, STATE_SERVE);
    EXPECT_EQ(game.level, 2);
    EXPECT_EQ(game.state_since_ms, now) << "serve of the next level";
    EXPECT_GT(now - cleared, 1600) << "the pause counted on the turns' time";

    // The last life, so that the next lost ball ends the game instead of serving again.
    game.lives = 1;
    turn(fire_press());
    game.balls[0] = Ball{640, 759, 0, 400, 0};
    game.ball_count = 1;
    turn(no_input());
    ASSERT_EQ(game.state, STATE_GAME_OVER);
    EXPECT_EQ(game.state_since_ms, now) << "game over";
}

TEST_F(StateTest, GameOverFireGoesToTitleAndTheNextFireStartsAGame) {
    game.state = STATE_GAME_OVER;
    game.score = 4200;
    game.lives = 0;
    step(pause_press());
    EXPECT_EQ(game.state, STATE_GAME_OVER);
    step(fire_press());
    // Each press makes one transition: score and lives are reset by the second press, not on the
    // way to the title.
    EXPECT_EQ(game.state, STATE_TITLE);
    EXPECT_EQ(game.score, 4200) << "the title screen keeps the last score";
    step(fire_press());
    EXPECT_EQ(game.state, STATE_SERVE);
    EXPECT_EQ(game.lives, 3);
    EXPECT_EQ(game.score, 0);
}

TEST_F(StateTest, UnknownStateValueDoesNothing) {
    // One value above the known states and one below: neither may be taken for a real state or be
    // changed.
    game.state = static_cast<GameState>(7);
    step(fire_press());
    EXPECT_EQ(static_cast<int>(game.state), 7);
    game.state = static_cast<GameState>(-1);
    step(fire_press());
    EXPECT_EQ(static_cast<int>(game.state), -1);
}

} // namespace
