// The main loop's input handling: key debounce and press events, the PLAY
// exit hold, and the mapping of gamepad and RC controller into the game's
// input, with the controller log lines. Each case runs in a forked child so
// that the loop, game and device records start fresh; inside it the loop's
// own steps (loop_key_poll, loop_frame) are driven on the manual clock with the
// stand-in ADC, and the game is the real one, so every input is observed by
// what the game does with it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/fake_adc.h"
#include "sim/fake_loopback.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/app/main_loop_internal.h"
#include "src/app/globals.h"
#include "src/display/fb.h"
#include "src/game/game.h"
#include "src/input/controller.h"
#include "src/input/keys.h"
#include "src/os/clock.h"
#include "src/os/quit.h"
#include "tests/support/app_runner.h"
#include "tests/support/test_bridge.h"

namespace {

constexpr int KEY_ERROR = -1; // a reading whose control register was disturbed
constexpr int KEY_FIRE = 0;   // the launch / fire key ("MIDDLE")

// Nominal level of each KeyCode in millivolts.
constexpr unsigned KEY_MV[8] = {800, 1600, 1000, 1200, 1400, 1800, 400, 600};

// Runs body in a forked child; the child's failures fail the test.
void in_child(const std::function<void()> &body) {
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child ended with status " << status;
}

int32_t now_ms() { return monotonic_ms(); }
void advance(int ms) { standin_clock_advance_us(static_cast<uint64_t>(ms) * 1000u); }
void advance_to(int32_t t) {
    const int32_t d = ms_diff(t, now_ms());
    ASSERT_GE(d, 0);
    advance(d);
}

int32_t loop_start = 0;

// The devices and records the loop needs, as start-up leaves them: a 720p
// overlay, the font, the goggle keys, and a controller link that failed to
// open (so its public fields are whatever a test puts there).
void bring_up() {
    standin_reset();
    standin_clock_manual(true);
    ASSERT_EQ(fb_overlay_open(false, &app_canvas), FB_OPENED);
    font_init(&app_font);
    ASSERT_EQ(keys_open(), 0);
    app_link = ControllerLink{};
    app_link.fd = -1;
    app_link.state = LINK_ERROR;
    app_link.open_failed = 1;
    loop_start = now_ms();
    fb_choose_first_page();
    loop_reset(loop_start);
}

// The key the stand-in ADC reads from now on.
void hold_key(int key) {
    if (key == KEY_NONE) {
        fakeadc_set_sample(0);
    } else if (key == KEY_ERROR) {
        fakeadc_set_millivolts(KEY_MV[KEY_FIRE]);
        fakeadc_set_ctrl_after_sleep(0);
    } else {
        fakeadc_set_millivolts(KEY_MV[key]);
    }
}

// One key poll 40 ms after the previous one.
void poll_key(int key) {
    advance(40);
    hold_key(key); // after the advance: a disturbance is armed for the next one
    loop_key_poll();
}

// One frame now, dt_ms after the previous one.
void frame(int dt_ms = 34) {
    const int32_t now = now_ms();
    loop_state.last_frame_ms = now - dt_ms;
    loop_frame(&app_canvas, &app_font, &app_link, now, loop_start);
    loop_state.last_frame_ms = now;
}

// A press of the fire key from the goggle keys, consumed by a frame.
void goggle_press(int key) {
    poll_key(key);
    poll_key(key);
    frame();
    poll_key(KEY_NONE);
    poll_key(KEY_NONE);
}

// From the title screen to a ball resting on the paddle.
void to_serve() {
    ASSERT_EQ(game.state, STATE_TITLE);
    goggle_press(KEY_FIRE);
    ASSERT_EQ(game.state, STATE_SERVE);
}

void set_link(int state, int type, uint16_t held = 0, uint16_t pressed = 0, int16_t axis0 = 0, int16_t axis3 = 0,
              int had_signal = 1) {
    app_link.state = state;
    app_link.type = type;
    app_link.held = held;
    app_link.pressed = pressed;
    app_link.had_signal = had_signal;
    for (int16_t &a : app_link.axes) a = 0;
    app_link.axes[0] = axis0;
    app_link.axes[3] = axis3;
}

void pad(uint16_t held, uint16_t pressed = 0, int16_t axis0 = 0) {
    set_link(LINK_ACTIVE, CONTROLLER_GAMEPAD, held, pressed, axis0);
}
void rc(int16_t axis3, int16_t axis0 = 0, uint16_t pressed = 0) {
    set_link(LINK_ACTIVE, CONTROLLER_RC, 0, pressed, axis0, axis3);
}

std::vector<std::string> controller_lines(const std::string &log) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        if (line.rfind("controller:", 0) == 0) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// The run time in the program's exit line, -1 without one.
long exit_after_ms(const std::string &log) {
    const std::string head = "nrxbrikfall: exit after ";
    const size_t at = log.find(head);
    return at == std::string::npos ? -1 : atol(log.c_str() + at + head.size());
}

// ---- goggle keys -------------------------------------------------------------

TEST(LoopKeys, TwoEqualPollsMakeOnePressAndHoldingMakesNoRepeats) {
    const struct {
        const char *what;
        std::vector<int> keys;   // one reading per poll
        std::vector<int> events; // key_event after each poll (taken away after looking)
    } cases[] = {
        {"one poll is too short", {KEY_NONE, KEY_FIRE, KEY_NONE, KEY_NONE}, {KEY_NONE, KEY_NONE, KEY_NONE, KEY_NONE}},
        {"two polls press once, holding adds nothing",
         {KEY_FIRE, KEY_FIRE, KEY_FIRE, KEY_FIRE, KEY_FIRE},
         {KEY_NONE, KEY_FIRE, KEY_NONE, KEY_NONE, KEY_NONE}},
        {"release and press again",
         {KEY_FIRE, KEY_FIRE, KEY_NONE, KEY_NONE, KEY_FIRE, KEY_FIRE},
         {KEY_NONE, KEY_FIRE, KEY_NONE, KEY_NONE, KEY_NONE, KEY_FIRE}},
        {"a release of one poll is no release",
         {KEY_BACK, KEY_BACK, KEY_NONE, KEY_BACK, KEY_BACK},
         {KEY_NONE, KEY_BACK, KEY_NONE, KEY_NONE, KEY_NONE}},
        {"key to key without release", {4, 4, KEY_LEFT, KEY_LEFT}, {KEY_NONE, 4, KEY_NONE, KEY_NONE}},
        {"alternating never settles",
         {KEY_FIRE, KEY_NONE, KEY_FIRE, KEY_NONE},
         {KEY_NONE, KEY_NONE, KEY_NONE, KEY_NONE}},
        {"a failed read counts as no key once",
         {KEY_FIRE, KEY_FIRE, KEY_ERROR, KEY_FIRE, KEY_FIRE},
         {KEY_NONE, KEY_FIRE, KEY_NONE, KEY_NONE, KEY_NONE}},
        {"failed reads twice are a release",
         {KEY_FIRE, KEY_FIRE, KEY_ERROR, KEY_ERROR, KEY_FIRE, KEY_FIRE},
         {KEY_NONE, KEY_FIRE, KEY_NONE, KEY_NONE, KEY_NONE, KEY_FIRE}},
    };
    for (const auto &c : cases) {
        in_child([&] {
            SCOPED_TRACE(c.what);
            bring_up();
            for (size_t i = 0; i < c.keys.size(); ++i) {
                poll_key(c.keys[i]);
                EXPECT_EQ(loop_state.keys.held_key, c.keys[i] == KEY_ERROR ? KEY_NONE : c.keys[i]) << "poll " << i;
                EXPECT_EQ(loop_state.keys.key_event, c.events[i]) << "poll " << i;
                loop_state.keys.key_event = KEY_NONE;
            }
        });
    }
}

TEST(LoopKeys, ANewerPressReplacesAnUnconsumedOne) {
    in_child([] {
        bring_up();
        for (int k : {KEY_FIRE, KEY_FIRE, KEY_NONE, KEY_NONE, KEY_BACK, KEY_BACK}) poll_key(k);
        EXPECT_EQ(loop_state.keys.key_event, KEY_BACK);
    });
}

TEST(LoopKeys, EveryFrameConsumesThePendingPress) {
    in_child([] {
        bring_up();
        poll_key(KEY_FIRE);
        poll_key(KEY_FIRE);
        ASSERT_EQ(loop_state.keys.key_event, KEY_FIRE);
        frame();
        EXPECT_EQ(loop_state.keys.key_event, KEY_NONE);
        EXPECT_EQ(game.state, STATE_SERVE) << "the press started a game";
        frame(); // still held: no second press, so no launch
        EXPECT_EQ(game.state, STATE_SERVE);
    });
}

TEST(LoopKeys, AFirePressOnTheLevelClearScreenIsNotKeptForServe) {
    in_child([] {
        bring_up();
        to_serve();
        game.state = STATE_LEVEL_CLEAR;
        game.state_since_ms = now_ms();
        poll_key(KEY_FIRE);
        poll_key(KEY_FIRE);
        frame();
        EXPECT_EQ(loop_state.keys.key_event, KEY_NONE);
        EXPECT_EQ(game.state, STATE_LEVEL_CLEAR);
        poll_key(KEY_NONE);
        poll_key(KEY_NONE);
        for (int i = 0; i < 60 && game.state == STATE_LEVEL_CLEAR; ++i) {
            advance(34);
            frame();
        }
        ASSERT_EQ(game.state, STATE_SERVE) << "the next level is loaded";
        frame();
        frame();
        EXPECT_EQ(game.state, STATE_SERVE) << "no launch from the old press";
    });
}

TEST(LoopKeys, GoggleKeysSteerAndPlayHeldDoesNot) {
    in_child([] {
        bring_up();
        to_serve();
        const float x0 = game.paddle_x;
        poll_key(KEY_RIGHT);
        frame();
        EXPECT_NEAR(game.paddle_x, x0 + 640.0f * 0.034f, 0.01f);
        const float x1 = game.paddle_x;
        poll_key(KEY_PLAY);
        EXPECT_EQ(loop_state.keys.held_key, KEY_PLAY);
        frame();
        EXPECT_EQ(game.paddle_x, x1);
        poll_key(KEY_LEFT);
        frame();
        EXPECT_NEAR(game.paddle_x, x1 - 640.0f * 0.034f, 0.01f);
    });
}

// ---- PLAY exit hold ----------------------------------------------------------

// PLAY polls every 40 ms from T0; a PLAY reading takes 9 ms (the settling
// wait), so the hold starts at T0 + 9 and poll n reads the clock at
// T0 + 40n + 9. After poll 10 (PLAY read at T0 + 409) a gap may follow: one
// no-key reading `gap_ms` after that PLAY reading, or failed readings for
// `gap_ms`; PLAY polls then go on in the next free 40 ms slot.
constexpr int NO_GAP = -2;

struct HoldCase {
    const char *what;
    int gap_key;    // KEY_NONE, KEY_ERROR or NO_GAP
    int gap_ms;
    int quit_poll;  // the poll at which the program is to end
};

void run_hold(const HoldCase &c) {
    bring_up();
    const int32_t t0 = now_ms() + 100;
    const int32_t last_play = t0 + 40 * 10 + 9;
    int quit_at = -1;
    for (int n = 0; n <= 120 && quit_at < 0; ++n) {
        if (c.gap_key != NO_GAP && n == 11) {
            if (c.gap_key == KEY_ERROR) {
                for (int32_t t = last_play + 31; ms_diff(last_play + c.gap_ms, t) >= 0; t += 40) {
                    advance_to(t);
                    hold_key(KEY_ERROR);
                    loop_key_poll();
                }
            } else {
                advance_to(last_play + c.gap_ms);
                hold_key(c.gap_key);
                loop_key_poll();
            }
            ASSERT_EQ(quit_requested.load(), 0);
            while (ms_diff(t0 + 40 * n, now_ms()) < 0) ++n;
        }
        advance_to(t0 + 40 * n);
        hold_key(KEY_PLAY);
        loop_key_poll();
        if (quit_requested.load() != 0) quit_at = n;
    }
    EXPECT_EQ(quit_at, c.quit_poll);
}

TEST(LoopPlayHold, ThreeSecondsOfPlayEndTheProgram) {
    const HoldCase cases[] = {
        {"held throughout", NO_GAP, 0, 75},
        // 3000 ms from the first reading, whatever happened in between.
        {"released for 250 ms", KEY_NONE, 250, 75},
        {"failed reads for 400 ms", KEY_ERROR, 400, 75},
        // Cancelled: counting starts again at poll 17 (T0 + 689).
        {"released for 251 ms", KEY_NONE, 251, 92},
    };
    for (const HoldCase &c : cases) {
        in_child([&] {
            SCOPED_TRACE(c.what);
            run_hold(c);
        });
    }
}

TEST(LoopPlayHold, AReleaseOf251msCancelsTheHold) {
    in_child([] {
        bring_up();
        poll_key(KEY_PLAY);
        EXPECT_TRUE(loop_state.keys.hold_active);
        const int32_t start = loop_state.keys.hold_start_ms;
        advance(250);
        hold_key(KEY_NONE);
        loop_key_poll();
        EXPECT_TRUE(loop_state.keys.hold_active);
        EXPECT_EQ(loop_state.keys.hold_start_ms, start);
        advance(1);
        loop_key_poll();
        EXPECT_FALSE(loop_state.keys.hold_active);
        EXPECT_EQ(loop_state.keys.hold_start_ms, -1);
        EXPECT_EQ(loop_state.keys.hold_last_ms, -1);
    });
}

TEST(LoopPlayHold, TheWholeProgramStopsAfterAThreeSecondHold) {
    const AppRun run = run_app({"--seconds", "10"}, [] {
        standin_clock_manual(true);
        fakeadc_set_millivolts(400);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    const long ms = exit_after_ms(run.err);
    // 3000 ms of hold from the first poll, the next poll, the 100 ms
    // confirmation beep: well before the 10 s limit.
    EXPECT_GE(ms, 3000);
    EXPECT_LT(ms, 3200);
}

TEST(LoopPlayHold, AShorterHoldDoesNotStopTheProgram) {
    const AppRun run = run_app({"--seconds", "5"}, [] {
        standin_clock_manual(true);
        fakeadc_set_millivolts(400);
        standin_clock_set_hook([](int64_t now_ns) {
            // Released 2.9 s after the manual clock's start (the program
            // starts a few ms after it).
            if (now_ns >= 1000ll * 1000000000ll + 2900ll * 1000000ll) fakeadc_set_sample(0);
        });
    });
    EXPECT_EQ(run.status, 0);
    // Ended by the time limit, at the first turn at or after 5000 ms.
    const long ms = exit_after_ms(run.err);
    EXPECT_GE(ms, 5000) << run.err;
    EXPECT_LT(ms, 5020) << run.err;
}

// ---- controller mapping --------------------------------------------------------

TEST(LoopController, GamepadButtonsLaunchPauseOrNothing) {
    const struct {
        uint16_t pressed;
        int state;
        int paused;
    } cases[] = {
        {1u << 0, STATE_PLAY, 0},   // A
        {1u << 5, STATE_PLAY, 0},   // R1
        {1u << 9, STATE_PLAY, 0},   // START
        {1u << 8, STATE_SERVE, 1},  // SELECT pauses
        {1u << 1, STATE_SERVE, 0},  // other buttons do nothing
        {1u << 4, STATE_SERVE, 0},
        {1u << 15, STATE_SERVE, 0},
    };
    for (const auto &c : cases) {
        in_child([&] {
            SCOPED_TRACE(testing::Message() << "pressed 0x" << std::hex << c.pressed);
            bring_up();
            to_serve();
            pad(0, c.pressed);
            frame();
            EXPECT_EQ(game.state, c.state);
            EXPECT_EQ(game.paused, c.paused);
        });
    }
}

TEST(LoopController, OnlyAAndR1HeldFire) {
    const struct {
        uint16_t held;
        bool fires;
    } cases[] = {{1u << 0, true}, {1u << 5, true}, {0x21, true}, {1u << 9, false}, {1u << 8, false}, {1u << 1, false}};
    for (const auto &c : cases) {
        in_child([&] {
            SCOPED_TRACE(testing::Message() << "held 0x" << std::hex << c.held);
            bring_up();
            to_serve();
            pad(0, 1u << 0);
            frame(); // launched
            ASSERT_EQ(game.state, STATE_PLAY);
            advance(300); // past any laser cool-down
            pad(c.held, 0);
            frame();
            EXPECT_EQ(game.laser_count > 0, c.fires);
        });
    }
}

TEST(LoopController, StickSteersWithTheDeadZoneOnlyWhileActive) {
    const struct {
        int state;
        int16_t axis0;
        float moved; // px in one 34 ms frame
    } cases[] = {
        {LINK_ACTIVE, 10000, 4.0f * 640.0f * 0.034f},
        {LINK_ACTIVE, -5100, -2.0f * 640.0f * 0.034f},
        {LINK_ACTIVE, 200, 0.0f},
        {LINK_ACTIVE, -200, 0.0f},
        {LINK_IDLE, 10000, 0.0f},
        {LINK_NO_BRIDGE, -10000, 0.0f},
    };
    for (const auto &c : cases) {
        in_child([&] {
            SCOPED_TRACE(testing::Message() << "state " << c.state << " axis " << c.axis0);
            bring_up();
            to_serve();
            const float x0 = game.paddle_x;
            set_link(c.state, CONTROLLER_GAMEPAD, 0, 0, c.axis0);
            frame();
            EXPECT_NEAR(game.paddle_x - x0, c.moved, 0.01f);
        });
    }
}

TEST(LoopController, RcStickLaunchesOnceThenFiresAndMustComeBackUp) {
    in_child([] {
        bring_up();
        to_serve();
        rc(0);
        frame();
        rc(-7499); // not yet three quarters down
        frame();
        EXPECT_EQ(game.state, STATE_SERVE);
        rc(-7500);
        frame();
        ASSERT_EQ(game.state, STATE_PLAY) << "launched at the crossing";
        advance(300);
        frame();
        EXPECT_GT(game.laser_count, 0) << "held down it fires";

        // Pause from the goggle keys; the stick still down must not resume.
        goggle_press(KEY_BACK);
        ASSERT_EQ(game.paused, 1);
        frame();
        frame();
        EXPECT_EQ(game.paused, 1) << "a stick held down launches only once";
        rc(0);
        frame();
        EXPECT_EQ(game.paused, 1);
        rc(-10000);
        frame();
        EXPECT_EQ(game.paused, 0) << "back up and down again is a new launch, which resumes";
    });
}

TEST(LoopController, AStickAlreadyDownDoesNotLaunch) {
    const struct {
        const char *what;
        std::function<void()> before; // the frame before the RC stick is seen down
    } cases[] = {
        {"link not active", [] { set_link(LINK_IDLE, CONTROLLER_RC, 0, 0, 0, -10000); }},
        {"link in error", [] { set_link(LINK_ERROR, CONTROLLER_RC, 0, 0, 0, -10000); }},
        {"gamepad before", [] { pad(0); }},
    };
    for (const auto &c : cases) {
        in_child([&] {
            SCOPED_TRACE(c.what);
            bring_up();
            to_serve();
            c.before();
            frame();
            rc(-10000);
            frame();
            frame();
            EXPECT_EQ(game.state, STATE_SERVE);
            rc(0);
            frame();
            rc(-10000);
            frame();
            EXPECT_EQ(game.state, STATE_PLAY);
        });
    }
}

TEST(LoopController, RcCannotPause) {
    in_child([] {
        bring_up();
        to_serve();
        rc(0, 0, 0xFFFF);
        frame();
        EXPECT_EQ(game.paused, 0);
        EXPECT_EQ(game.state, STATE_SERVE);
    });
}

// ---- controller log lines ---------------------------------------------------------

TEST(LoopControllerLog, OneLinePerChangeOfStateActivityOrType) {
    in_child([] {
        bring_up();
        const struct {
            int state, type, had_signal;
            const char *line; // nullptr: no line
        } steps[] = {
            {LINK_ERROR, CONTROLLER_RC, 0, nullptr}, // a link that failed to open never logs
            {LINK_ERROR, CONTROLLER_RC, 0, nullptr},
            {LINK_IDLE, CONTROLLER_RC, 0, "controller: IDLE"},
            {LINK_IDLE, CONTROLLER_RC, 0, nullptr},
            {LINK_ACTIVE, CONTROLLER_GAMEPAD, 1, "controller: ACTIVE gamepad"},
            {LINK_ACTIVE, CONTROLLER_GAMEPAD, 1, nullptr},
            {LINK_ACTIVE, CONTROLLER_RC, 1, "controller: ACTIVE rc"},
            {LINK_IDLE, CONTROLLER_RC, 1, "controller: IDLE (signal lost)"},
            {LINK_IDLE, CONTROLLER_GAMEPAD, 1, nullptr}, // the type only counts while active
            {LINK_NO_BRIDGE, CONTROLLER_RC, 1, "controller: NO_BRIDGE"},
            {LINK_IDLE, CONTROLLER_RC, 1, "controller: IDLE (signal lost)"},
            {LINK_ERROR, CONTROLLER_RC, 1, "controller: ERROR"},
        };
        for (size_t i = 0; i < std::size(steps); ++i) {
            set_link(steps[i].state, steps[i].type, 0, 0, 0, 0, steps[i].had_signal);
            testing::internal::CaptureStderr();
            frame();
            const std::vector<std::string> lines = controller_lines(testing::internal::GetCapturedStderr());
            if (steps[i].line == nullptr) {
                EXPECT_TRUE(lines.empty()) << "step " << i << ": " << (lines.empty() ? "" : lines[0]);
            } else {
                EXPECT_EQ(lines, std::vector<std::string>{steps[i].line}) << "step " << i;
            }
        }
    });
}

// The same lines from a real link and a test bridge on loopback.
TEST(LoopControllerLog, LinesFromARealBridgeInOrder) {
    in_child([] {
        bring_up();
        standin_use_real_network(true);
        test_bridge::Socket bridge;
        ASSERT_TRUE(bridge.ok());
        ASSERT_EQ(controller_open(&app_link), 0);
        app_link.port = bridge.port;
        const uint16_t link_port = test_bridge::local_port(app_link.fd);
        uint16_t seq = 1;
        const auto send = [&](uint8_t flags) {
            test_bridge::Frame f;
            f.flags = flags;
            f.seq = seq++;
            f.stamp_ms = static_cast<uint32_t>(now_ms());
            ASSERT_TRUE(bridge.send(link_port, test_bridge::encode(f)));
            ASSERT_TRUE(test_bridge::wait_readable(app_link.fd));
        };

        testing::internal::CaptureStderr();
        frame(); // IDLE
        advance(34);
        send(2);
        frame(); // ACTIVE gamepad
        for (int i = 0; i < 3; ++i) {
            advance(34);
            send(2);
            frame();
        }
        advance(34);
        send(0);
        frame(); // ACTIVE rc
        for (int i = 0; i < 40; ++i) { // silence: IDLE (signal lost), then NO_BRIDGE
            advance(34);
            frame();
        }
        const std::vector<std::string> lines = controller_lines(testing::internal::GetCapturedStderr());
        const std::vector<std::string> expected = {"controller: IDLE", "controller: ACTIVE gamepad",
                                                   "controller: ACTIVE rc", "controller: IDLE (signal lost)",
                                                   "controller: NO_BRIDGE"};
        EXPECT_EQ(lines, expected);
        controller_close(&app_link);
    });
}

// One turn of the loop: the poll when 40 ms have passed since the last one,
// the frame when 33 ms have passed since the last one, and the wait until the
// next of the two is due (what a host without a blocking loop sleeps for).
TEST(LoopTurn, RunsWhatIsDueAndSaysWhenTheNextStepIs) {
    in_child([] {
        bring_up();
        struct Turn {
            int at_ms; // since the start
            bool polls, draws;
            int32_t due_in;
        };
        const Turn turns[] = {
            {0, true, false, 33},   // the first turn always polls; the first frame is 33 ms away
            {20, false, false, 13}, // nothing due yet
            {33, false, true, 7},   // the frame; the poll is due at 40
            {39, false, false, 1},
            {40, true, false, 26},  // the poll; the next frame at 66
            {70, false, true, 10},  // a late frame: the next one 33 ms after it, the poll at 80
            {200, true, true, 33},  // a stall: both run once, not once per missed interval
        };
        int frames_before = loop_state.frame_count;
        for (const Turn &t : turns) {
            advance_to(loop_start + t.at_ms);
            const int32_t now = now_ms();
            const int32_t polled_before = loop_state.last_poll_ms;
            const int32_t due = loop_turn(&app_canvas, &app_font, &app_link, now, loop_start);
            EXPECT_EQ(loop_state.last_poll_ms != polled_before, t.polls) << "at " << t.at_ms << " ms";
            EXPECT_EQ(loop_state.frame_count != frames_before, t.draws) << "at " << t.at_ms << " ms";
            EXPECT_EQ(due, t.due_in) << "at " << t.at_ms << " ms";
            frames_before = loop_state.frame_count;
        }
    });
}

} // namespace
