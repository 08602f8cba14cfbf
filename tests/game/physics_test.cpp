// Ball, paddle and brick physics: paddle motion and width, bounces, brick
// hits, speeds and sub-steps, lost balls and lives, the level clear.
#include <cmath>

#include "tests/game/game_fixture.h"

namespace {

// Drives the shared game record through game_update and checks what one step does to the paddle,
// balls, bricks, score and lives. A test puts the record into a known state by writing its fields
// or calling start_play and add_ball, steps it with a chosen key, axis and dt, then reads the
// fields and the queued tones back. Many tests pass dt 0, so a ball is tested exactly where it was
// placed and contact rules can be checked without motion. Ball speed is set from the level count
// and the slow timer during the step, so an expected velocity depends on those fields as well as
// on the one given to add_ball.
class PhysicsTest : public GameTest {};

// ---- paddle ----------------------------------------------------------------

struct PaddleMoveCase {
    const char *name;
    int key;
    // Adds to the key's direction: 1.0 is worth one held arrow key, 640 px/s.
    float axis;
    float dt;
    float start_x;
    int width;
    // True lets the width grow towards 170 during the step, false lets it shrink towards 110.
    bool wide;
    float expected_x;
};

void PrintTo(const PaddleMoveCase &c, std::ostream *os) { *os << c.name; }

class PaddleMoveTest : public GameTest, public ::testing::WithParamInterface<PaddleMoveCase> {};

// The width and the wide flag are set separately because one step both moves the paddle and
// changes its width, and the cases need to tell the two effects apart.
TEST_P(PaddleMoveTest, MovesAndStaysInsideTheFrame) {
    const PaddleMoveCase &c = GetParam();
    game.paddle_x = c.start_x;
    game.paddle_width = c.width;
    game.wide = c.wide;
    game_update(c.key, c.dt, c.axis, monotonic_ms());
    EXPECT_FLOAT_EQ(game.paddle_x, c.expected_x);
}

// One key moves the paddle 640 px/s, so 0.1 s gives 64 px. Key and axis are summed before the cap:
// 1 + 10 would be 7040 px/s, is cut to 2560 and gives 640 + 256 = 896. The limits keep the
// paddle's ends at x 146 and 1134: with half width 55 the centre stays within 201..1079, and with
// half width 85 it stops at 1049. In the last case a half width of 58 would give 1076 instead of
// 1079.
INSTANTIATE_TEST_SUITE_P(
    Paddle, PaddleMoveTest,
    ::testing::Values(PaddleMoveCase{"Left", KEY_LEFT, 0, 0.1f, 640, 110, false, 576},
                      PaddleMoveCase{"Right", KEY_RIGHT, 0, 0.1f, 640, 110, false, 704},
                      PaddleMoveCase{"OtherKeysDoNotSteer", KEY_PLAY, 0, 0.1f, 640, 110, false, 640},
                      PaddleMoveCase{"Axis", KEY_NONE, 2.0f, 0.1f, 640, 110, false, 768},
                      PaddleMoveCase{"KeyAndAxisAdd", KEY_LEFT, 1.0f, 0.1f, 640, 110, false, 640},
                      PaddleMoveCase{"SpeedCappedAt2560", KEY_RIGHT, 10.0f, 0.1f, 640, 110, false, 896},
                      PaddleMoveCase{"NegativeCap", KEY_NONE, -9.0f, 0.1f, 640, 110, false, 384},
                      PaddleMoveCase{"LeftLimit", KEY_LEFT, 0, 0.1f, 210, 110, false, 201},
                      PaddleMoveCase{"RightLimit", KEY_RIGHT, 0, 0.1f, 1070, 110, false, 1079},
                      PaddleMoveCase{"WideLimit", KEY_RIGHT, 0, 0.1f, 1000, 170, true, 1049},
                      // The clamp takes the width from the start of the step,
                      // not the 116 it grows to in the same step.
                      PaddleMoveCase{"HalfWidthFromStartOfStep", KEY_RIGHT, 0, 0.1f, 1079, 110, true, 1079}),
    [](const auto &tp) { return std::string(tp.param.name); });

// The width changes by a fixed amount per call, whatever dt is: 116 after step 1, 164 after step
// 9, 170 after step 10. Steps 11 and 12 show that it stops there. The long timer keeps the effect
// from ending during the 12 steps, which use up 0.6 s.
TEST_F(PhysicsTest, PaddleWidthMovesSixPixelsPerStep) {
    game.wide = true;
    game.wide_time = 100.0f;
    for (int i = 1; i <= 12; ++i) {
        game_update(KEY_NONE, 0.05f, 0.0f, monotonic_ms());
        EXPECT_EQ(game.paddle_width, i < 10 ? 110 + 6 * i : 170) << "step " << i;
    }
    // Only the flag is cleared while wide_time still has time left, so the shrinking follows the
    // flag and not the timer.
    game.wide = false;
    game_update(KEY_NONE, 0.05f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.paddle_width, 164);
}

// The first step leaves 0.05 s, so the effect still holds; the second takes the timers to about
// -0.05. They are not clamped to zero, hence the checks for at most zero rather than equal to it.
TEST_F(PhysicsTest, TimersRunDownAndTheWideEffectEnds) {
    game.wide = true;
    game.wide_time = 0.15f;
    game.slow_time = 0.15f;
    game.laser_time = 0.15f;
    game_update(KEY_NONE, 0.1f, 0.0f, monotonic_ms());
    EXPECT_TRUE(game.wide);
    EXPECT_NEAR(game.slow_time, 0.05f, 1e-6);
    game_update(KEY_NONE, 0.1f, 0.0f, monotonic_ms());
    EXPECT_FALSE(game.wide);
    EXPECT_LE(game.wide_time, 0.0f);
    EXPECT_LE(game.slow_time, 0.0f);
    EXPECT_LE(game.laser_time, 0.0f);
    // The spent value is kept and compared exactly, since a timer that went on counting would
    // reach about -0.15 in the third step.
    const float after = game.slow_time;
    game_update(KEY_NONE, 0.1f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.slow_time, after) << "a spent timer stops";
}

// The ball starts at 0, 0, far from the paddle, so its final position can only come from the
// paddle. It ends at 704, which is the paddle's x after this step's 64 px move, not the 640 from
// before it.
TEST_F(PhysicsTest, StuckBallRidesOnThePaddle) {
    start_play();
    game.state = STATE_SERVE;
    add_ball(0, 0, 0, 0, 1);
    game_update(KEY_RIGHT, 0.1f, 0.0f, monotonic_ms());
    EXPECT_FLOAT_EQ(game.balls[0].x, 704.0f);
    EXPECT_FLOAT_EQ(game.balls[0].y, 633.0f);
}

// ---- paddle bounce -----------------------------------------------------------

struct BounceCase {
    const char *name;
    float dx;        // contact point relative to the paddle centre
    float y;
    float vx, vy;    // incoming
    bool bounces;
    // Ignored when bounces is false; the ball then keeps its own direction.
    float angle;     // outgoing, radians from straight up (positive: to the right)
};

void PrintTo(const BounceCase &c, std::ostream *os) { *os << c.name; }

class PaddleBounceTest : public GameTest, public ::testing::WithParamInterface<BounceCase> {};

TEST_P(PaddleBounceTest, AngleDependsOnlyOnTheContactPoint) {
    const BounceCase &c = GetParam();
    start_play();
    add_ball(640.0f + c.dx, c.y, c.vx, c.vy);
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms()); // dt 0: the ball is tested where it is
    const Ball &b = game.balls[0];
    // The speed with no levels cleared and no slow effect. The step rescales the ball to it even
    // at dt 0, so both branches compare with 400 whatever speed went in.
    const float s = 400.0f;
    if (c.bounces) {
        EXPECT_NEAR(b.vx, s * std::sin(c.angle), 1e-3);
        EXPECT_NEAR(b.vy, -s * std::cos(c.angle), 1e-3);
        // A bounced ball is placed at 634, one pixel above the contact band that starts at 635, so
        // it is no longer in contact after the bounce.
        EXPECT_EQ(b.y, 634.0f);
        EXPECT_EQ(take_tones(), (Tones{{330, 24}}));
    } else {
        // Without a bounce the direction stays and only the length changes: (100, -400) has length
        // 412.3 and comes out as about (97.0, -388.1).
        const float m = std::sqrt(c.vx * c.vx + c.vy * c.vy);
        EXPECT_NEAR(b.vx, c.vx / m * s, 1e-3);
        EXPECT_NEAR(b.vy, c.vy / m * s, 1e-3);
        EXPECT_EQ(b.y, c.y);
        EXPECT_TRUE(take_tones().empty());
    }
}

// 60 degrees in radians, the steepest deflection from straight up that the paddle gives.
constexpr float DEG60 = 1.0471975f;

// With half width 55, a dx of 27.5 is half way and gives 30 degrees. Contact reaches 5 px beyond
// each end, where the angle stays at 60 degrees: 60 still bounces, 61 does not. The vertical band
// is 635..656 with both bounds included, and a ball already moving up passes through it, which
// keeps a rising ball from being caught again.
INSTANTIATE_TEST_SUITE_P(
    Paddle, PaddleBounceTest,
    ::testing::Values(BounceCase{"CentreStraightUp", 0, 640, 0, 400, true, 0},
                      BounceCase{"SlantedInStillStraightUp", 0, 640, 300, 100, true, 0},
                      BounceCase{"HalfwayRight", 27.5f, 640, 0, 400, true, DEG60 / 2},
                      BounceCase{"RightEnd", 55, 640, -200, 300, true, DEG60},
                      BounceCase{"RightMargin", 60, 640, 0, 400, true, DEG60},
                      BounceCase{"LeftEnd", -55, 640, 0, 400, true, -DEG60},
                      BounceCase{"LeftMargin", -60, 650, 0, 400, true, -DEG60},
                      BounceCase{"PastTheMargin", 61, 640, 0, 400, false, 0},
                      BounceCase{"BandTop", 0, 635, 0, 400, true, 0},
                      BounceCase{"AboveTheBand", 0, 634.5f, 0, 400, false, 0},
                      BounceCase{"BandBottom", 0, 656, 0, 400, true, 0},
                      BounceCase{"BelowTheBand", 0, 656.5f, 0, 400, false, 0},
                      BounceCase{"UpwardBallPasses", 0, 645, 100, -400, false, 0}),
    [](const auto &tp) { return std::string(tp.param.name); });

// At 85 px from the centre the ball would miss a 110 px paddle, whose reach is 55 + 5 = 60. On the
// 170 px one it is at the very end and leaves at 60 degrees, with vx of about 346.4.
TEST_F(PhysicsTest, BounceUsesTheWideHalfWidth) {
    start_play();
    game.paddle_width = 170;
    add_ball(640.0f + 85.0f, 640.0f, 0.0f, 400.0f);
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    EXPECT_NEAR(game.balls[0].vx, 400.0f * std::sin(DEG60), 1e-3);
}

// ---- walls -------------------------------------------------------------------

TEST_F(PhysicsTest, WallsClampAndSetTheSign) {
    start_play();
    add_ball(152, 400, -400, 0);   // left wall
    add_ball(1128, 400, 400, 0);   // right wall
    add_ball(640, 82, 0, -400);    // top wall
    // Each ball moves 4 px and ends up 3 px beyond its bound: 152 becomes 148 and is put back on
    // 151. The three tones show that every bounce beeps, even when several fall in one step.
    game_update(KEY_NONE, 0.01f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.balls[0].x, 151.0f);
    EXPECT_GT(game.balls[0].vx, 0.0f);
    EXPECT_EQ(game.balls[1].x, 1129.0f);
    EXPECT_LT(game.balls[1].vx, 0.0f);
    EXPECT_EQ(game.balls[2].y, 81.0f);
    EXPECT_GT(game.balls[2].vy, 0.0f);
    EXPECT_EQ(take_tones(), (Tones{{240, 16}, {240, 16}, {240, 16}}));
}

// A ball that lands exactly on a bound of the field (centre x 151 or 1129,
// y 81) is inside it: no bounce, no tone, its course unchanged. Only the
// next sub-step, which takes it past the bound, bounces it back onto the
// bound. 1/64 s at 400 px/s is one sub-step of exactly 6.25 px.
TEST_F(PhysicsTest, BallLandingExactlyOnABoundIsNotBounced) {
    const struct {
        const char *bound;
        float x, y, vx, vy; // 6.25 px short of the bound, heading for it
        float bx, by;       // where it lands: on the bound
    } cases[] = {
        {"left", 157.25f, 400.0f, -400.0f, 0.0f, 151.0f, 400.0f},
        {"right", 1122.75f, 400.0f, 400.0f, 0.0f, 1129.0f, 400.0f},
        {"top", 640.0f, 87.25f, 0.0f, -400.0f, 640.0f, 81.0f},
    };
    // Both 1/64 and 6.25 are exact in binary floating point, so the positions can be compared with
    // EXPECT_EQ. A dt such as 0.01 could round the ball to one side of the bound and hide the
    // difference between reaching it and passing it.
    const float dt = 1.0f / 64.0f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bound);
        // Run again for each case so that the ball added below is balls[0]; the tone queue is
        // emptied too, so a leftover tone can't fail the next case.
        start_play();
        sfx_queue_reset();
        add_ball(c.x, c.y, c.vx, c.vy);
        game_update(KEY_NONE, dt, 0.0f, monotonic_ms());
        EXPECT_EQ(game.balls[0].x, c.bx);
        EXPECT_EQ(game.balls[0].y, c.by);
        EXPECT_EQ(game.balls[0].vx, c.vx);
        EXPECT_EQ(game.balls[0].vy, c.vy);
        EXPECT_EQ(take_tones(), Tones{});

        game_update(KEY_NONE, dt, 0.0f, monotonic_ms());
        EXPECT_EQ(game.balls[0].x, c.bx);
        EXPECT_EQ(game.balls[0].y, c.by);
        // Both components can be negated because the one along the wall is zero, and -0.0 compares
        // equal to 0.0.
        EXPECT_EQ(game.balls[0].vx, -c.vx);
        EXPECT_EQ(game.balls[0].vy, -c.vy);
        EXPECT_EQ(take_tones(), (Tones{{240, 16}}));
    }
}

// ---- bricks ------------------------------------------------------------------

struct SideCase {
    const char *name;
    float x, y;      // inside the cell of row 2, column 3 (box x 444..536, y 185..215)
    float vx, vy;
    float out_vx, out_vy;
};

void PrintTo(const SideCase &c, std::ostream *os) { *os << c.name; }

class BrickSideTest : public GameTest, public ::testing::WithParamInterface<SideCase> {};

TEST_P(BrickSideTest, SmallestOverlapChoosesTheSide) {
    const SideCase &c = GetParam();
    start_play();
    // Silver takes two hits, so the brick is still there after the contact and its count going
    // from 2 to 1 proves exactly one hit.
    set_brick(2, 3, 'S');
    add_ball(c.x, c.y, c.vx, c.vy);
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    EXPECT_FLOAT_EQ(game.balls[0].vx, c.out_vx);
    EXPECT_FLOAT_EQ(game.balls[0].vy, c.out_vy);
    EXPECT_EQ(game.balls[0].x, c.x) << "the position is not corrected";
    EXPECT_EQ(game.balls[0].y, c.y);
    EXPECT_EQ(game.bricks[2][3].hits, 1);
}

// The distances to the left, right, top and bottom of the box are compared. At 446, 200 they are
// 2, 90, 15 and 15, so the left side wins. At the centre they are 46, 46, 15 and 15, so top wins
// its tie with bottom. At 538 the distance to the right side is -2, the smallest, so a ball in the
// gap is sent right.
INSTANTIATE_TEST_SUITE_P(
    Bricks, BrickSideTest,
    ::testing::Values(SideCase{"Left", 446, 200, 240, 320, -240, 320},
                      SideCase{"Right", 534, 200, -240, 320, 240, 320},
                      SideCase{"Top", 490, 187, 240, 320, 240, -320},
                      SideCase{"Bottom", 490, 213, 240, -320, 240, 320},
                      // Ties: the earlier of left, right, top, bottom wins.
                      SideCase{"TopLeftTieGoesLeft", 446, 187, 240, 320, -240, 320},
                      SideCase{"TopRightTieGoesRight", 534, 187, -240, 320, 240, 320},
                      SideCase{"BottomLeftTieGoesLeft", 446, 213, 240, -320, -240, -320},
                      SideCase{"CentreTieGoesTop", 490, 200, 240, 320, 240, -320},
                      // Set, not flipped: a ball already leaving keeps going.
                      SideCase{"TopWhileRising", 490, 187, 240, -320, 240, -320},
                      SideCase{"LeftWhileLeaving", 446, 200, -240, 320, -240, 320},
                      // In the cell but in the gap beside the solid box.
                      SideCase{"GapRightOfTheBox", 538, 200, -240, 320, 240, 320}),
    [](const auto &tp) { return std::string(tp.param.name); });

struct HitCase {
    char type;
    int hits;        // hits left before the hit
    bool destroyed;
    int points;
    Tone tone;
};

void PrintTo(const HitCase &c, std::ostream *os) { *os << c.type << " with " << c.hits << " hits"; }

class BrickHitTest : public GameTest, public ::testing::WithParamInterface<HitCase> {};

// Calls game_hit_brick directly, so scoring is checked without a ball. Its arguments are column
// then row, the reverse of set_brick and of the bricks array.
TEST_P(BrickHitTest, ScoresAndBeeps) {
    const HitCase &c = GetParam();
    start_play();
    set_brick(4, 6, c.type);
    // Overrides the count from set_brick so that a silver brick can start with its first hit
    // already taken.
    game.bricks[4][6].hits = static_cast<uint8_t>(c.hits);
    game.score = 1000;
    // Best starts level with the score, so any points must raise both; a hit that destroys nothing
    // must leave both at 1000.
    game.best = 1000;
    const int left = game.bricks_left;
    game_hit_brick(6, 4);
    EXPECT_EQ(game.score, 1000 + c.points);
    EXPECT_EQ(game.best, 1000 + c.points) << "best rises with every destroyed brick";
    EXPECT_EQ(take_tones(), (Tones{c.tone}));
    if (c.destroyed) {
        EXPECT_EQ(game.bricks[4][6].type, 0);
        EXPECT_EQ(game.bricks_left, left - 1);
    } else {
        EXPECT_EQ(game.bricks[4][6].type, c.type);
        EXPECT_EQ(game.bricks_left, left);
    }
}

// The first hit on silver gives no points and its own tone; the second pays the full 120 and
// sounds like any other destroyed brick. Gold has a hit count of 1 but neither loses its type nor
// lowers bricks_left.
INSTANTIATE_TEST_SUITE_P(Bricks, BrickHitTest,
                         ::testing::Values(HitCase{'r', 1, true, 55, {620, 20}}, HitCase{'o', 1, true, 65, {620, 20}},
                                           HitCase{'y', 1, true, 75, {620, 20}}, HitCase{'g', 1, true, 85, {620, 20}},
                                           HitCase{'b', 1, true, 95, {620, 20}}, HitCase{'v', 1, true, 105, {620, 20}},
                                           HitCase{'S', 2, false, 0, {440, 18}}, HitCase{'S', 1, true, 120, {620, 20}},
                                           HitCase{'G', 1, false, 0, {240, 16}}),
                         [](const auto &tp) {
                             return std::string(1, tp.param.type) + "_" + std::to_string(tp.param.hits);
                         });

TEST_F(PhysicsTest, SilverTakesTwoHitsFromTheBall) {
    start_play();
    set_brick(2, 3, 'S');
    add_ball(490, 213, 0, -400);
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.bricks[2][3].hits, 1);
    EXPECT_EQ(take_tones(), (Tones{{440, 18}}));
    // The first hit turned the ball downwards. At dt 0 it has not left the brick, so pointing it
    // up again is enough for the second hit.
    game.balls[0].vy = -400.0f;
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.bricks[2][3].type, 0);
    EXPECT_EQ(game.score, 120);
    EXPECT_EQ(take_tones(), (Tones{{620, 20}}));
}

// Five hits are far more than any destructible brick takes, so a gold brick that counted its hits
// down would be gone before the loop ends.
TEST_F(PhysicsTest, GoldDeflectsEveryTimeAndStays) {
    start_play();
    set_brick(2, 3, 'G');
    add_ball(490, 213, 0, -400);
    for (int i = 0; i < 5; ++i) {
        game.balls[0].vy = -400.0f;
        game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
        EXPECT_GT(game.balls[0].vy, 0.0f);
        EXPECT_EQ(game.bricks[2][3].type, 'G');
        EXPECT_EQ(take_tones(), (Tones{{240, 16}}));
    }
    EXPECT_EQ(game.score, 0);
}

// The capsule starts at the middle of the brick's column, x 490, and 3 px above the middle of its
// box, 197 against 200.
TEST_F(PhysicsTest, DestroyedBrickDropsItsCapsuleUnlessEightFall) {
    start_play();
    set_brick(2, 3, 'r', 'D');
    game_hit_brick(3, 2);
    ASSERT_EQ(game.capsule_count, 1);
    EXPECT_EQ(game.capsules[0].x, 490.0f);
    EXPECT_EQ(game.capsules[0].y, 197.0f);
    EXPECT_EQ(game.capsules[0].letter, 'D');

    // Starts at 1 because the 'D' dropped above fills the first slot; the loop fills the rest up
    // to GAME_MAX_CAPSULES.
    for (int i = 1; i < GAME_MAX_CAPSULES; ++i) add_capsule(300, 300, 'E');
    set_brick(5, 7, 'b', 'P');
    game_hit_brick(7, 5);
    EXPECT_EQ(game.capsule_count, GAME_MAX_CAPSULES);
    EXPECT_EQ(game.capsules[7].letter, 'E') << "the ninth letter is lost";
    EXPECT_EQ(game.bricks[5][7].type, 0) << "the brick still goes";
}

TEST_F(PhysicsTest, BallCanHitSeveralBricksInOneStep) {
    start_play();
    set_brick(3, 5, 'r'); // box y 221..251
    set_brick(4, 5, 'r'); // box y 257..287
    game.levels_cleared = 7; // 620 px/s: 7 sub-steps of 8.86 px at dt 0.1
    // Rising from under row 4: the first sub-step lands deep in the lower
    // brick, whose top is the nearest side, so the ball keeps rising into
    // the upper one and is turned down by its bottom.
    add_ball(690, 276, 0, -620);
    game_update(KEY_NONE, 0.1f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.bricks[4][5].type, 0);
    EXPECT_EQ(game.bricks[3][5].type, 0);
    EXPECT_EQ(game.score, 110);
    EXPECT_GT(game.balls[0].vy, 0.0f);
    EXPECT_EQ(take_tones(), (Tones{{620, 20}, {620, 20}}));
}

// ---- speed and sub-steps -------------------------------------------------------

TEST_F(PhysicsTest, SpeedTiers) {
    const float expected[] = {400, 435, 470, 505, 540, 575, 610, 620, 620};
    for (int cleared = 0; cleared < 9; ++cleared) {
        game.levels_cleared = cleared;
        game.slow_time = 0.0f;
        EXPECT_FLOAT_EQ(game_target_speed(), expected[cleared]) << cleared;
        game.slow_time = 1.0f;
        EXPECT_FLOAT_EQ(game_target_speed(), expected[cleared] * 0.72f) << cleared;
    }
    game.slow_time = 0.0f;
    // 35 times this count does not fit in a 32-bit int, so the cap has to hold without such a
    // product being formed.
    game.levels_cleared = 100000000;
    EXPECT_FLOAT_EQ(game_target_speed(), 620.0f);
}

// The balls have different directions, and the third a different speed (about 424), yet all come
// out at 400 * 0.72 = 288. Only the length is checked, since the effect does not depend on
// direction.
TEST_F(PhysicsTest, SlowEffectAppliesToEveryBallAtOnceAndEndsAtOnce) {
    start_play();
    add_ball(300, 450, 400, 0);
    add_ball(600, 450, 0, -400);
    add_ball(900, 450, -300, 300);
    game.slow_time = 1.0f;
    game_update(KEY_NONE, 0.01f, 0.0f, monotonic_ms());
    for (int i = 0; i < 3; ++i) {
        const Ball &b = game.balls[i];
        EXPECT_NEAR(std::sqrt(b.vx * b.vx + b.vy * b.vy), 288.0f, 1e-3) << i;
    }
    game.slow_time = 0.005f;
    game_update(KEY_NONE, 0.01f, 0.0f, monotonic_ms()); // the timer runs out before the speed is taken
    for (int i = 0; i < 3; ++i) {
        const Ball &b = game.balls[i];
        EXPECT_NEAR(std::sqrt(b.vx * b.vx + b.vy * b.vy), 400.0f, 1e-3) << i;
    }
}

struct SubstepCase {
    int levels_cleared;
    bool slow;
    float dt;
    // The expected number of sub-steps. In these cases no sub-step is longer than about 9 px, well
    // below a brick's height of 30 px.
    int n;
};

void PrintTo(const SubstepCase &c, std::ostream *os) {
    *os << c.levels_cleared << " levels cleared" << (c.slow ? ", slow" : "") << ", dt " << c.dt;
}

class SubstepTest : public GameTest, public ::testing::WithParamInterface<SubstepCase> {};

// The wall is tested after every sub-step, so a ball that crosses it in the
// first sub-step comes back by exactly the remaining n - 1 sub-steps.
TEST_P(SubstepTest, StepIsSplitIntoSubsteps) {
    const SubstepCase &c = GetParam();
    start_play();
    game.levels_cleared = c.levels_cleared;
    // Long enough that the slow effect can't run out within the step, which would change the speed
    // that s was computed from.
    game.slow_time = c.slow ? 100.0f : 0.0f;
    const float s = game_target_speed();
    const float d = s * c.dt / static_cast<float>(c.n);
    add_ball(1129.0f - d / 2, 500.0f, s, 0.0f);
    game_update(KEY_NONE, c.dt, 0.0f, monotonic_ms());
    EXPECT_NEAR(game.balls[0].x, 1129.0f - static_cast<float>(c.n - 1) * d, 1e-2)
        << "speed " << s << ", sub-step " << d << " px";
}

INSTANTIATE_TEST_SUITE_P(Physics, SubstepTest,
                         ::testing::Values(SubstepCase{7, false, 0.1f, 7},  // 620 px/s: 8.86 px each
                                           SubstepCase{0, false, 0.09f, 4}, // 400 px/s
                                           SubstepCase{0, false, 0.033f, 2},
                                           SubstepCase{0, false, 0.02f, 1},
                                           SubstepCase{7, true, 0.1f, 5},   // 446.4 px/s
                                           SubstepCase{3, false, 0.05f, 3}),
                         [](const auto &tp) { return "Case" + std::to_string(tp.index); });

// ---- launch ------------------------------------------------------------------

TEST_F(PhysicsTest, LaunchReleasesStuckBallsWithOneDrawEach) {
    // The draws are recorded first and the generator is seeded again, so the launch sees the same
    // sequence. This relies on start_play and add_ball making no draws of their own, which would
    // shift it.
    srand(1337);
    const int draw1 = rand(), draw2 = rand(), draw3 = rand();
    srand(1337);
    start_play();
    game.state = STATE_SERVE;
    game.levels_cleared = 2; // 470 px/s
    add_ball(640, 633, 0, 0, 1);
    add_ball(500, 300, 100, -200, 0); // moving: left alone, no draw
    add_ball(640, 633, 0, 0, 1);
    game_launch(monotonic_ms());
    EXPECT_EQ(game.state, STATE_PLAY);
    EXPECT_EQ(take_tones(), (Tones{{520, 30}}));
    const int draws[] = {draw1, draw2};
    const int stuck[] = {0, 2};
    for (int k = 0; k < 2; ++k) {
        const Ball &b = game.balls[stuck[k]];
        // The draw picks a whole number from -15 to 14, and 0.01745 turns degrees into radians.
        // The angle is measured from straight up, hence sine for vx and negative cosine for vy.
        const float a = static_cast<float>(draws[k] % 30 - 15) * 0.01745f;
        EXPECT_EQ(b.stuck, 0);
        EXPECT_FLOAT_EQ(b.vx, 470.0f * std::sin(a));
        EXPECT_FLOAT_EQ(b.vy, -470.0f * std::cos(a));
        EXPECT_LE(std::fabs(std::atan2(b.vx, -b.vy)), 15.0f * 0.01745f + 1e-6f);
    }
    EXPECT_EQ(game.balls[1].vx, 100.0f);
    // The third recorded value comes next only if the launch drew exactly twice, so the moving
    // ball used none.
    EXPECT_EQ(rand(), draw3);
}

// The next value is still the first of the sequence, so with no stuck ball nothing is drawn, while
// the state change and the tone happen all the same.
TEST_F(PhysicsTest, LaunchWithoutAStuckBallStillStartsPlay) {
    srand(1337);
    const int first = rand();
    srand(1337);
    start_play();
    game.state = STATE_SERVE;
    game_launch(monotonic_ms());
    EXPECT_EQ(game.state, STATE_PLAY);
    EXPECT_EQ(take_tones(), (Tones{{520, 30}}));
    EXPECT_EQ(rand(), first);
}

// ---- lost balls and lives ------------------------------------------------------

const Tones LIFE_LOST = {{300, 120}, {200, 160}, {140, 220}};
const Tones GAME_OVER = {{500, 130}, {380, 130}, {280, 130}, {180, 260}};
const Tones LEVEL_CLEAR = {{523, 70}, {659, 70}, {784, 70}, {1047, 140}};

// The lost balls are the last ones added. A life goes only when no ball remains and the state is
// play; in the level-clear state the ball may fall without cost or tone.
struct LossCase {
    const char *name;
    GameState state;
    int lives;
    int balls;        // balls in play, the last one of them falls out
    int lost;         // how many of them fall out
    int lives_after;
    GameState state_after;
    Tones tones;
};

void PrintTo(const LossCase &c, std::ostream *os) { *os << c.name; }

class LossTest : public GameTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LossTest, LifeLostOnlyOnTheLastBallInPlay) {
    const LossCase &c = GetParam();
    start_play();
    game.state = c.state;
    game.lives = c.lives;
    for (int i = 0; i < c.balls; ++i) {
        // With 3 balls and 2 lost, indexes 1 and 2 fall. They start at 758 and the rest at 450,
        // far from the lower edge.
        const bool falls = i >= c.balls - c.lost;
        add_ball(300.0f + 100.0f * static_cast<float>(i), falls ? 758.0f : 450.0f, 0, 400);
    }
    game_update(KEY_NONE, 0.01f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.lives, c.lives_after);
    EXPECT_EQ(game.state, c.state_after);
    EXPECT_EQ(take_tones(), c.tones);
}

// The last life queues the life-lost tones and then the game-over tones, in that order, so both
// tunes are written out in one list.
INSTANTIATE_TEST_SUITE_P(
    Lives, LossTest,
    ::testing::Values(LossCase{"LastBall", STATE_PLAY, 3, 1, 1, 2, STATE_SERVE, LIFE_LOST},
                      LossCase{"OneOfSeveral", STATE_PLAY, 3, 3, 2, 3, STATE_PLAY, {}},
                      LossCase{"AllOfSeveral", STATE_PLAY, 3, 4, 4, 2, STATE_SERVE, LIFE_LOST},
                      LossCase{"DuringLevelClear", STATE_LEVEL_CLEAR, 3, 1, 1, 3, STATE_LEVEL_CLEAR, {}},
                      LossCase{"LastLife", STATE_PLAY, 1, 1, 1, 0, STATE_GAME_OVER,
                               {{300, 120}, {200, 160}, {140, 220}, {500, 130}, {380, 130}, {280, 130},
                                {180, 260}}}),
    [](const auto &tp) { return std::string(tp.param.name); });

// Balls 1 and 3 fall, so survivors have to close two separate gaps. With no sideways speed, x
// identifies each ball: 300, 500 and 700 must end up in slots 0, 1 and 2.
TEST_F(PhysicsTest, LostBallsKeepTheSurvivorsInOrder) {
    start_play();
    add_ball(300, 450, 0, 400);
    add_ball(400, 759, 0, 400);
    add_ball(500, 450, 0, 400);
    add_ball(600, 759, 0, 400);
    add_ball(700, 450, 0, 400);
    game_update(KEY_NONE, 0.01f, 0.0f, monotonic_ms());
    ASSERT_EQ(game.ball_count, 3);
    EXPECT_EQ(game.balls[0].x, 300.0f);
    EXPECT_EQ(game.balls[1].x, 500.0f);
    EXPECT_EQ(game.balls[2].x, 700.0f);
}

// A lost life clears the falling capsules and serves a new ball from where the paddle stands, but
// bolts, timers and the wide effect carry on. The width even takes its usual 6 px in the same
// step, from 140 to 146.
TEST_F(PhysicsTest, NewServeAfterALostLifeKeepsBoltsAndEffects) {
    start_play();
    game.paddle_x = 500.0f;
    game.wide = true;
    game.wide_time = 10.0f;
    game.slow_time = 5.0f;
    game.paddle_width = 140;
    add_ball(300, 759, 0, 400);
    add_capsule(800, 300, 'E');
    game.lasers[0] = LaserBolt{900, 500};
    game.laser_count = 1;
    // Moves the clock on, so state_since_ms matches only if the step stamped the new state with
    // the time passed to it.
    advance_ms(1234);
    game_update(KEY_NONE, 0.01f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.state, STATE_SERVE);
    EXPECT_EQ(game.state_since_ms, monotonic_ms());
    ASSERT_EQ(game.ball_count, 1);
    EXPECT_EQ(game.balls[0].stuck, 1);
    EXPECT_EQ(game.balls[0].x, 500.0f);
    EXPECT_EQ(game.balls[0].y, 633.0f);
    EXPECT_EQ(game.balls[0].vx, 0.0f);
    EXPECT_EQ(game.capsule_count, 0);
    EXPECT_EQ(game.laser_count, 1) << "bolts keep flying";
    EXPECT_LT(game.lasers[0].y, 500.0f);
    EXPECT_TRUE(game.wide);
    EXPECT_GT(game.wide_time, 9.0f);
    EXPECT_GT(game.slow_time, 4.0f);
    EXPECT_EQ(game.paddle_width, 146);
}

TEST_F(PhysicsTest, LifeLostComesBeforeTheLevelClearInOneStep) {
    start_play();
    clear_wall();
    set_brick(0, 3, 'r');                 // the last destructible brick, box y 113..143
    game.lasers[0] = LaserBolt{490, 150}; // reaches it in this step
    game.laser_count = 1;
    add_ball(640, 759, 0, 400);           // falls out in this step
    // The lost ball changes the state to serve before the bolt empties the wall, so the level
    // clear, which needs the play state, does not happen yet. The brick's 55 points count, the
    // 1000 bonus does not.
    game_update(KEY_NONE, 0.02f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.bricks_left, 0);
    EXPECT_EQ(game.lives, 2);
    EXPECT_EQ(game.state, STATE_SERVE);
    EXPECT_EQ(game.levels_cleared, 0);
    EXPECT_EQ(game.score, 55);
    Tones expected = LIFE_LOST;
    // The brick's tone comes after the life-lost tones, which shows that balls are handled before
    // bolts within a step.
    expected.push_back({620, 20});
    EXPECT_EQ(take_tones(), expected);

    // Cleared in the first step after the next launch.
    game_launch(monotonic_ms());
    // Drops the launch tone so that the next check sees only the level-clear tones.
    take_tones();
    game_update(KEY_NONE, 0.02f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.state, STATE_LEVEL_CLEAR);
    // The 55 points from the brick plus the bonus of 1000 for clearing the level.
    EXPECT_EQ(game.score, 1055);
    EXPECT_EQ(game.levels_cleared, 1);
    EXPECT_EQ(take_tones(), LEVEL_CLEAR);
}

// Gold does not count in bricks_left, so the level ends with 12 gold bricks standing. All
// destructible bricks but one are removed directly, and a ball takes the last one.
TEST_F(PhysicsTest, LevelWithOnlyGoldLeftIsCleared) {
    game.lives = 3;
    game_load_level(3, monotonic_ms());
    game.state = STATE_PLAY;
    // The inner loop hits a brick until its type is 0, since silver needs two hits. Gold has to be
    // filtered out first, because it never goes and the loop would not end.
    for (int r = 0; r < GAME_BRICK_ROWS; ++r)
        for (int c = 0; c < GAME_BRICK_COLS; ++c)
            if (brick_destructible(game.bricks[r][c].type) && !(r == 5 && c == 2))
                while (game.bricks[r][c].type != 0) game_hit_brick(c, r);
    ASSERT_EQ(game.bricks_left, 1);
    const int score = game.score;
    // The hits above have already raised best. Starting it from 0 shows that it catches up with
    // the whole score, including the bonus.
    game.best = 0;
    take_tones();

    // Removes the ball that the level load put on the paddle, leaving the added one as the only
    // ball.
    game.ball_count = 0;
    add_ball(390, 296, 0, -400); // row 5, column 2: the last 'y'
    advance_ms(50);
    game_update(KEY_NONE, 0.0f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.bricks_left, 0);
    EXPECT_EQ(game.state, STATE_LEVEL_CLEAR);
    EXPECT_EQ(game.state_since_ms, monotonic_ms());
    EXPECT_EQ(game.levels_cleared, 1);
    EXPECT_EQ(game.score, score + 75 + 1000);
    EXPECT_EQ(game.best, game.score);
    Tones expected = {{620, 20}};
    expected.insert(expected.end(), LEVEL_CLEAR.begin(), LEVEL_CLEAR.end());
    EXPECT_EQ(take_tones(), expected);
    int gold = 0;
    for (auto &row : game.bricks)
        for (Brick &b : row) gold += b.type == 'G';
    EXPECT_EQ(gold, 12);
}

// The wall is empty, so only the serve state holds the clear back. A score of 0 shows that the
// bonus was not paid early either.
TEST_F(PhysicsTest, NoLevelClearOutsidePlay) {
    start_play();
    clear_wall();
    game.state = STATE_SERVE;
    add_ball(640, 633, 0, 0, 1);
    game_update(KEY_NONE, 0.02f, 0.0f, monotonic_ms());
    EXPECT_EQ(game.state, STATE_SERVE);
    EXPECT_EQ(game.score, 0);
}

} // namespace
