// Capsules, power-ups and paddle lasers.
#include <cmath>

#include "tests/game/game_fixture.h"

namespace {

// Checks how paddle shots, falling capsules and the powers they grant change the shared game
// record. A test starts play, writes the balls, bricks, bolts or capsules it needs into that
// record, runs a step and compares fields and queued tones with worked numbers. Many steps last 0
// s, so a capsule placed on the paddle is caught before anything moves or a timer runs down.
// take_tones hands over the tones queued since its last call, so its place in a test decides which
// sounds are compared. The parameterised fixtures further down reuse this one for tables of catch,
// life and split cases.
class PowerTest : public GameTest {
protected:
    // A ball that runs along y 500 between the side walls for ever, so that
    // play goes on without a lost life.
    void keep_a_ball() { add_ball(300, 500, 400, 0); }
};

// Sounded by every catch checked here; an extra life puts two tones of its own in front.
const Tones CAPSULE = {{700, 24}, {1050, 24}};
// One tone for a pair of bolts, not one for each bolt.
constexpr Tone LASER = {980, 28};

// ---- laser shots -------------------------------------------------------------

TEST_F(PowerTest, ShotPairCoolDownAndBoltLimit) {
    start_play();
    const int32_t t0 = monotonic_ms();
    game_fire_laser(monotonic_ms());
    ASSERT_EQ(game.laser_count, 2);
    EXPECT_EQ(game.lasers[0].x, 591.0f); // paddle 640, half width 55, 6 px in
    EXPECT_EQ(game.lasers[1].x, 689.0f);
    EXPECT_EQ(game.lasers[0].y, 632.0f);
    EXPECT_EQ(game.lasers[1].y, 632.0f);
    EXPECT_EQ(game.last_shot_ms, t0);
    EXPECT_EQ(take_tones(), (Tones{LASER}));

    // One millisecond short of the 280 ms cool-down. The refused try must not restart the wait, or
    // the shot 1 ms later would fail too.
    advance_ms(279);
    game_fire_laser(monotonic_ms());
    EXPECT_EQ(game.laser_count, 2) << "cooling down";
    advance_ms(1);
    game_fire_laser(monotonic_ms());
    EXPECT_EQ(game.laser_count, 4);
    EXPECT_EQ(take_tones(), (Tones{LASER}));

    // Far beyond the cool-down, so from here on only the number of bolts can refuse a shot.
    advance_ms(1000);
    const int32_t last = game.last_shot_ms;
    game_fire_laser(monotonic_ms());
    EXPECT_EQ(game.laser_count, 4) << "two pairs in flight";
    // A count set by hand: a pair on top of 3 would make 5, so the shot is refused whole and no
    // single bolt is fired. With 2 in flight the pair fits, making 4.
    game.laser_count = 3;
    game_fire_laser(monotonic_ms());
    EXPECT_EQ(game.laser_count, 3) << "more than two bolts in flight";
    // A refused shot leaves the time stamp alone, so it costs no new cool-down.
    EXPECT_EQ(game.last_shot_ms, last);
    EXPECT_TRUE(take_tones().empty());
    game.laser_count = 2;
    game_fire_laser(monotonic_ms());
    EXPECT_EQ(game.laser_count, 4);
    EXPECT_EQ(game.last_shot_ms, monotonic_ms());
}

TEST_F(PowerTest, NoShotWithoutLaserPower) {
    start_play();
    // The other tests shoot straight after start_play, so the power has to be taken away here.
    game.laser_time = 0.0f;
    game_fire_laser(monotonic_ms());
    EXPECT_EQ(game.laser_count, 0);
    EXPECT_TRUE(take_tones().empty());
}

TEST_F(PowerTest, WidePaddleShootsFromItsEnds) {
    start_play();
    game.paddle_width = 170;
    game.paddle_x = 500.0f;
    game_fire_laser(monotonic_ms());
    // The bolts follow the current width: 500 - 85 + 6 = 421 and 500 + 85 - 6 = 579.
    EXPECT_EQ(game.lasers[0].x, 421.0f);
    EXPECT_EQ(game.lasers[1].x, 579.0f);
}

TEST_F(PowerTest, FirstShotAfterTheMillisecondClockWrapped) {
    // 3 000 000 s of uptime: the 32-bit millisecond stamp reads negative, and
    // the zero of a fresh start lies "in the future".
    standin_clock_manual(true, 3000000ll * 1000000000ll);
    // 3 000 000 000 ms less 2^32 is -1 294 967 296. A plain comparison with a zero stamp would
    // take the last shot as still to come and block the first one.
    ASSERT_LT(monotonic_ms(), 0);
    start_play();
    game_fire_laser(monotonic_ms());
    EXPECT_EQ(game.laser_count, 2);
    advance_ms(100);
    // With no bolts in flight, only the cool-down, 100 ms into its 280, can refuse this shot.
    game.laser_count = 0;
    game_fire_laser(monotonic_ms());
    EXPECT_EQ(game.laser_count, 0) << "the cool-down still holds across the wrap";
}

// Holding fire in play at 20 ms frames: a pair at once, the next 280 ms
// later; the third waits for the first pair to reach the top bar (30 frames
// of 19 px from y 632), and so on.
TEST_F(PowerTest, HoldingFireShootsPairsWhileAtMostTwoBoltsFly) {
    start_play();
    keep_a_ball();
    GameInput in = no_input();
    in.fire_held = true;
    std::vector<int> shots;
    for (int frame = 0; frame < 80; ++frame) {
        const int before = game.last_shot_ms;
        game_step(&in, 0.02f, monotonic_ms());
        // The clock moves 20 ms each frame, so a changed stamp marks exactly the frames that
        // fired.
        if (game.last_shot_ms != before) shots.push_back(frame);
        EXPECT_LE(game.laser_count, 4);
        take_tones();
        advance_ms(20);
    }
    // Frame 44 is 14 frames after the shot at 30 and also 30 after the shot at 14, when that pair
    // has gone. Likewise 60 = 30 + 30 and 74 = 44 + 30.
    EXPECT_EQ(shots, (std::vector<int>{0, 14, 30, 44, 60, 74}));
}

// ---- bolts -------------------------------------------------------------------

TEST_F(PowerTest, BoltsHitBricksAndTheTopBar) {
    start_play();
    keep_a_ball();
    set_brick(3, 5, 'S');  // box 644..736, 221..251
    set_brick(3, 2, 'G');  // box 344..436
    game.lasers[0] = LaserBolt{690, 260};   // reaches the silver brick
    game.lasers[1] = LaserBolt{600, 300};   // column 4 is empty: flies on
    game.lasers[2] = LaserBolt{390, 260};   // reaches the gold brick
    game.lasers[3] = LaserBolt{1000, 85.5f}; // reaches the top bar exactly
    game.laser_count = 4;
    // The bolts at y 260 rise to 250.5, just inside the boxes that end at 251; the one at 85.5
    // comes to 76, the edge of the top bar.
    game_update(KEY_NONE, 0.01f, 0.0f, monotonic_ms());     // 9.5 px up
    ASSERT_EQ(game.laser_count, 1);
    // The surviving bolt, second of the four, has moved down to slot 0: the array stays packed.
    EXPECT_EQ(game.lasers[0].x, 600.0f);
    EXPECT_FLOAT_EQ(game.lasers[0].y, 290.5f);
    EXPECT_EQ(game.bricks[3][5].hits, 1);
    EXPECT_EQ(game.bricks[3][2].type, 'G');
    // Three bolts went but only two tones sound: reaching the top bar is silent.
    EXPECT_EQ(take_tones(), (Tones{{440, 18}, {240, 16}}));
}

TEST_F(PowerTest, BoltsKeepBreakingBricksDuringTheServe) {
    start_play();
    game.state = STATE_SERVE;
    // The last argument makes the ball rest on the paddle, as it does before a launch.
    add_ball(640, 633, 0, 0, 1);
    set_brick(3, 5, 'r', 'S');
    game.lasers[0] = LaserBolt{690, 260};
    game.laser_count = 1;
    game_update(KEY_NONE, 0.01f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.bricks[3][5].type, 0);
    EXPECT_EQ(game.score, 55);
    // The brick was set up with the letter S, and breaking it by a bolt lets that capsule go just
    // as play would.
    EXPECT_EQ(game.capsule_count, 1);
    EXPECT_EQ(game.laser_count, 0);
}

// ---- capsules ----------------------------------------------------------------

struct CatchCase {
    const char *name;
    float x, y;     // capsule centre (dt 0: it does not move)
    int width;
    // Kept apart from width because the paddle grows in steps: it can be wide by state and still
    // measure 110.
    bool wide;
    bool caught;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const CatchCase &c, std::ostream *os) { *os << c.name; }

// PowerTest already brings in the test base class, so only the parameter interface is added;
// TestWithParam would bring in a second base.
class CatchTest : public PowerTest, public ::testing::WithParamInterface<CatchCase> {};

TEST_P(CatchTest, CatchWindow) {
    const CatchCase &c = GetParam();
    start_play();
    keep_a_ball();
    game.paddle_width = c.width;
    game.wide = c.wide;
    // Time left on the timer keeps the wide state from ending within the step.
    game.wide_time = c.wide ? 10.0f : 0.0f;
    add_capsule(c.x, c.y, 'S');
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    if (c.caught) {
        EXPECT_EQ(game.capsule_count, 0);
        EXPECT_EQ(game.score, 500);
        EXPECT_EQ(game.slow_time, 20.0f);
        EXPECT_EQ(take_tones(), CAPSULE);
    } else {
        EXPECT_EQ(game.capsule_count, 1);
        EXPECT_EQ(game.score, 0);
        EXPECT_TRUE(take_tones().empty());
    }
}

// Both limits are inclusive: y from 630 to 664, and x within half the width plus 23 px of the
// paddle centre. For 110 that is 55 + 23 = 78, so 562 to 718; for 170 it is 85 + 23 = 108, so up
// to 748. In the last case a half width of 58 would reach 721 and catch the capsule at 718.5,
// which tells the two widths apart.
INSTANTIATE_TEST_SUITE_P(Capsules, CatchTest,
                         ::testing::Values(CatchCase{"Centre", 640, 647, 110, false, true},
                                           CatchCase{"BandTop", 640, 630, 110, false, true},
                                           CatchCase{"AboveTheBand", 640, 629.5f, 110, false, false},
                                           CatchCase{"BandBottom", 640, 664, 110, false, true},
                                           CatchCase{"BelowTheBand", 640, 664.5f, 110, false, false},
                                           CatchCase{"RightReach", 718, 647, 110, false, true},
                                           CatchCase{"PastRightReach", 718.5f, 647, 110, false, false},
                                           CatchCase{"LeftReach", 562, 647, 110, false, true},
                                           CatchCase{"PastLeftReach", 561.5f, 647, 110, false, false},
                                           CatchCase{"WidePaddleReach", 748, 647, 170, true, true},
                                           // Grows to 116 in this step; the catch uses the 110 it began with.
                                           CatchCase{"HalfWidthFromStartOfStep", 718.5f, 647, 110, true, false}),
                         [](const auto &tp) { return std::string(tp.param.name); });

TEST_F(PowerTest, CatchUsesThePaddleAfterThisStepsMotion) {
    start_play();
    keep_a_ball();
    add_capsule(770, 613, 'S'); // falls 17 px onto the band
    // From 704 the capsule is 66 px away, within the reach of 78; from 640 it would be 130 px away
    // and missed.
    game_update(KEY_RIGHT, 0.1f, 0.0f, monotonic_ms()); // the paddle moves from 640 to 704
    EXPECT_EQ(game.capsule_count, 0);
    EXPECT_EQ(game.score, 500);
}

TEST_F(PowerTest, CapsulesFallAndMissedOnesGoAt750) {
    start_play();
    keep_a_ball();
    add_capsule(300, 740, 'P');
    add_capsule(500, 200, 'E');
    add_capsule(640, 670, 'D'); // under the band: passed the paddle
    // Capsules fall 170 px/s, so 8.5 px in this step: the first ends at 748.5, still short of the
    // limit of 750.
    game_update(KEY_NONE, 0.05f, 0.0f, monotonic_ms());
    ASSERT_EQ(game.capsule_count, 3);
    EXPECT_FLOAT_EQ(game.capsules[0].y, 748.5f);
    EXPECT_FLOAT_EQ(game.capsules[1].y, 208.5f);
    EXPECT_FLOAT_EQ(game.capsules[2].y, 678.5f);
    game_update(KEY_NONE, 0.05f, 0.0f, monotonic_ms());
    ASSERT_EQ(game.capsule_count, 2) << "gone at 757, in order";
    EXPECT_EQ(game.capsules[0].letter, 'E');
    EXPECT_EQ(game.capsules[1].letter, 'D');
    // A missed capsule costs neither a life nor points.
    EXPECT_EQ(game.lives, 3);
    EXPECT_EQ(game.score, 0);
    EXPECT_EQ(game.ball_count, 1);
}

TEST_F(PowerTest, CaughtCapsuleDoesNotRaiseBestUntilTheNextBrick) {
    start_play();
    keep_a_ball();
    add_capsule(640, 647, 'S');
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.score, 500);
    EXPECT_EQ(game.best, 0);
    set_brick(5, 5, 'r');
    // Called directly, so no ball or bolt is needed. Breaking the brick adds 55 and lifts the best
    // to the whole score, the 500 of the capsule included.
    game_hit_brick(5, 5);
    EXPECT_EQ(game.best, 555);
}

struct LifeCase {
    int lives;
    int lives_after;
};

void PrintTo(const LifeCase &c, std::ostream *os) { *os << c.lives << " lives"; }

class ExtraLifeTest : public PowerTest, public ::testing::WithParamInterface<LifeCase> {};

// At six lives the count stays, yet the points and the two extra-life tones come all the same,
// ahead of the two catch tones.
TEST_P(ExtraLifeTest, AtMostSixLivesAndAlwaysFourTones) {
    start_play();
    keep_a_ball();
    game.lives = GetParam().lives;
    add_capsule(640, 647, 'P');
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.lives, GetParam().lives_after);
    EXPECT_EQ(game.score, 500);
    EXPECT_EQ(take_tones(), (Tones{{880, 60}, {1320, 90}, {700, 24}, {1050, 24}}));
}

INSTANTIATE_TEST_SUITE_P(Capsules, ExtraLifeTest,
                         ::testing::Values(LifeCase{1, 2}, LifeCase{3, 4}, LifeCase{5, 6}, LifeCase{6, 6}));

TEST_F(PowerTest, WideCapsuleStartsOrRestarts25Seconds) {
    start_play();
    keep_a_ball();
    add_capsule(640, 647, 'E');
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    EXPECT_TRUE(game.wide);
    EXPECT_EQ(game.wide_time, 25.0f);
    EXPECT_EQ(game.paddle_width, 110) << "grows from the next update";
    // The width grows 6 px per update, not per second, so even a step of 0 s takes it from 110 to
    // 116. It is adjusted before capsules are caught, which is why the catching step still showed
    // 110.
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.paddle_width, 116);

    // Already at full width with the timer nearly out: the second capsule sets the time back to 25
    // rather than adding to 3, and the width stays at 170.
    game.paddle_width = 170;
    game.wide_time = 3.0f;
    add_capsule(640, 647, 'E');
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.wide_time, 25.0f);
    EXPECT_EQ(game.paddle_width, 170);
    EXPECT_TRUE(game.wide);
}

TEST_F(PowerTest, SlowCapsuleRestarts20Seconds) {
    start_play();
    keep_a_ball();
    game.slow_time = 2.0f;
    add_capsule(640, 647, 'S');
    game_update(KEY_NONE, 0.01f, 0.0f, monotonic_ms());
    // Exactly 20, not 22 or 19.99: the time left is replaced, and the step that catches the
    // capsule takes nothing off the new time.
    EXPECT_EQ(game.slow_time, 20.0f);
}

TEST_F(PowerTest, CapsulesAreCaughtDuringTheLevelClearPause) {
    start_play();
    keep_a_ball();
    game.state = STATE_LEVEL_CLEAR;
    add_capsule(640, 647, 'P');
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.lives, 4);
    EXPECT_EQ(game.score, 500);
}

// ---- ball split (D) ------------------------------------------------------------

struct SplitCase {
    int balls;
    int balls_after;
    std::vector<std::pair<int, float>> copies; // source index and turn, in order
};

void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.balls << " balls"; }

class SplitTest : public PowerTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, CopiesTurnedEitherWayUpToSixBalls) {
    const SplitCase &c = GetParam();
    start_play();
    for (int i = 0; i < c.balls; ++i) {
        // Distinct headings let a copy be matched to its source; with equal ones a copy of the
        // wrong ball could pass.
        const float a = 0.3f + 0.7f * static_cast<float>(i); // a different course each
        add_ball(200.0f + 150.0f * static_cast<float>(i), 450.0f, 400.0f * std::cos(a), 400.0f * std::sin(a));
    }
    add_capsule(640, 647, 'D');
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    ASSERT_EQ(game.ball_count, c.balls_after);
    EXPECT_EQ(game.score, 500);
    EXPECT_EQ(take_tones(), CAPSULE);
    for (size_t k = 0; k < c.copies.size(); ++k) {
        const Ball &src = game.balls[c.copies[k].first];
        // The originals keep their slots and the copies follow, so copy k sits at index balls + k.
        const Ball &copy = game.balls[c.balls + static_cast<int>(k)];
        SCOPED_TRACE(testing::Message() << "copy " << k);
        // The expected course is the heading of the source turned by the listed angle, at an
        // unchanged speed of 400.
        const double a = std::atan2(src.vy, src.vx) + c.copies[k].second;
        EXPECT_NEAR(copy.vx, 400.0 * std::cos(a), 1e-2);
        EXPECT_NEAR(copy.vy, 400.0 * std::sin(a), 1e-2);
        EXPECT_EQ(copy.x, src.x);
        EXPECT_EQ(copy.y, src.y);
        EXPECT_EQ(copy.stuck, 0);
    }
}

// Sources are taken in index order, each giving its +0.45 copy before its -0.45 one, until six
// balls exist. From three balls that leaves room for both copies of ball 0 and only the first of
// ball 1.
INSTANTIATE_TEST_SUITE_P(Capsules, SplitTest,
                         ::testing::Values(SplitCase{1, 3, {{0, 0.45f}, {0, -0.45f}}},
                                           SplitCase{2, 6, {{0, 0.45f}, {0, -0.45f}, {1, 0.45f}, {1, -0.45f}}},
                                           SplitCase{3, 6, {{0, 0.45f}, {0, -0.45f}, {1, 0.45f}}},
                                           SplitCase{4, 6, {{0, 0.45f}, {0, -0.45f}}},
                                           SplitCase{5, 6, {{0, 0.45f}}}, SplitCase{6, 6, {}}),
                         [](const auto &tp) { return std::to_string(tp.param.balls) + "Balls"; });

TEST_F(PowerTest, SplitOfARestingBallGivesRestingCopiesAtTargetSpeed) {
    start_play();
    game.state = STATE_SERVE;
    game.levels_cleared = 1; // 435 px/s
    add_ball(640, 633, 0, 0, 1);
    add_capsule(640, 647, 'D');
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    ASSERT_EQ(game.ball_count, 3);
    for (int i = 1; i < 3; ++i) {
        const Ball &b = game.balls[i];
        EXPECT_EQ(b.stuck, 1);
        EXPECT_EQ(b.x, 640.0f);
        EXPECT_EQ(b.y, 633.0f);
        EXPECT_NEAR(std::sqrt(b.vx * b.vx + b.vy * b.vy), 435.0f, 1e-3);
    }
    // A ball at rest has no heading to turn, so the copies lie 0.45 rad either side of straight
    // right: vy is about +189 and -189.
    EXPECT_NEAR(game.balls[1].vy, 435.0f * std::sin(0.45f), 1e-3);
    EXPECT_NEAR(game.balls[2].vy, -435.0f * std::sin(0.45f), 1e-3);
    // Copy 1 holds a downward vy, since y grows down the screen; the launch must replace it, or
    // that ball would leave through the bottom.
    game_launch(monotonic_ms());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(game.balls[i].stuck, 0);
        EXPECT_LT(game.balls[i].vy, 0.0f) << "every resting ball is launched upward";
    }
}

TEST_F(PowerTest, TwoSplitsInOneStepCountTheBallsOfTheFirst) {
    start_play();
    keep_a_ball();
    add_capsule(630, 647, 'D');
    add_capsule(650, 647, 'D');
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    // The first split makes 1 ball 3, and the second fills up to 6. Had the second counted only
    // the starting ball, there would be 5.
    EXPECT_EQ(game.ball_count, 6);
    EXPECT_EQ(game.score, 1000);
}

} // namespace
