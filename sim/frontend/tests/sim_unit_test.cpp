// The simulator's own pieces: its command line, the keys it puts on the
// stand-in ADC (read back by the game's own key decoder), autoplay's aim, and
// the square wave the buzzer is played as.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/frontend/sim.h"
#include "sim/frontend/sim_audio.h"
#include "sim/frontend/sim_autoplay.h"
#include "sim/frontend/sim_keys.h"
#include "sim/frontend/sim_record.h"
#include "sim/frontend/sim_run_internal.h"
#include "sim/standin.h"
#include "sim/standin_clock.h"
#include "src/game/game.h"
#include "src/input/keys.h"
#include "tools/bridge/bridge_script.h"

namespace {

// ---- command line -------------------------------------------------------------

int parse(const std::vector<const char *> &args, SimOptions *o, std::string *error, const char *home = "/home/p",
          const char *xdg = nullptr) {
    // Puts a program name in front, since option parsing skips argv[0] and the cases should list
    // only real arguments. The two folders are handed over as parameters, so no test depends on
    // the environment it runs in.
    std::vector<const char *> argv{"brikfall-sim"};
    argv.insert(argv.end(), args.begin(), args.end());
    return sim_parse_options(static_cast<int>(argv.size()), argv.data(), home, xdg, o, error);
}

// One SimOptions goes through several parses in a row, so a value left over from an earlier
// command line would show up in a later expectation. The data folder checks it: after --data
// /tmp/d, a parse without arguments must be back at a default folder.
TEST(SimOptions, DefaultsAndEveryOption) {
    SimOptions o;
    std::string error;
    ASSERT_EQ(parse({}, &o, &error), 0) << error;
    EXPECT_EQ(o.panel, 720);
    EXPECT_EQ(o.mode, SIM_MODE_NORMAL);
    EXPECT_EQ(o.data_dir, "/home/p/.local/share/brikfall");
    EXPECT_FALSE(o.headless);
    EXPECT_EQ(o.max_game_ms, 600000u);
    EXPECT_TRUE(o.record.empty());
    EXPECT_EQ(o.gif_every_ms, 0u);

    // The shots are given latest first, 5000 then 100, so the order expected below can only come
    // from sorting. --gif is accepted because --headless is there too. Whatever follows the bare
    // -- goes to the game unread: --seconds, an unknown argument before it, is no error here.
    ASSERT_EQ(parse({"--panel", "1080", "--mode", "av", "--data", "/tmp/d", "--rc", "--no-bridge", "--headless",
                     "--autoplay", "--quiet", "--input", "s.script", "--shot", "5000:b.png", "--shot", "100:a.png",
                     "--frames", "250:out", "--gif", "100:demo.gif", "--record", "me.script", "--max-game-time",
                     "90s", "--check-display", "--", "--seconds", "7", "--probe"},
                    &o, &error),
              0)
        << error;
    EXPECT_EQ(o.panel, 1080);
    EXPECT_EQ(o.mode, SIM_MODE_AV);
    EXPECT_EQ(o.data_dir, "/tmp/d");
    EXPECT_TRUE(o.rc && o.no_bridge && o.headless && o.autoplay && o.quiet);
    EXPECT_EQ(o.input, "s.script");
    ASSERT_EQ(o.shots.size(), 2u); // in time order
    EXPECT_EQ(o.shots[0].at_ms, 100u);
    EXPECT_EQ(o.shots[0].path, "a.png");
    EXPECT_EQ(o.shots[1].path, "b.png");
    EXPECT_EQ(o.frames_every_ms, 250u);
    EXPECT_EQ(o.frames_dir, "out");
    EXPECT_EQ(o.gif_every_ms, 100u);
    EXPECT_EQ(o.gif_path, "demo.gif");
    EXPECT_EQ(o.record, "me.script");
    // The s suffix means seconds: 90s becomes 90 * 1000 = 90000 ms. A bare number, as in the 2500
    // below, is already milliseconds.
    EXPECT_EQ(o.max_game_ms, 90000u);
    EXPECT_TRUE(o.check_display);
    EXPECT_EQ(o.game_args, (std::vector<std::string>{"--seconds", "7", "--probe"}));

    // An absolute XDG folder wins over the home folder, and only the program's own folder name is
    // added to it, without .local/share.
    ASSERT_EQ(parse({}, &o, &error, "/home/p", "/xdg"), 0);
    EXPECT_EQ(o.data_dir, "/xdg/brikfall");
    ASSERT_EQ(parse({}, &o, &error, "/home/p", "relative"), 0); // a relative XDG_DATA_HOME is to be ignored
    EXPECT_EQ(o.data_dir, "/home/p/.local/share/brikfall");
    ASSERT_EQ(parse({"--max-game-time", "2500"}, &o, &error), SIM_PARSE_RUN) << error;
    EXPECT_EQ(o.max_game_ms, 2500u);
    // Zero is a valid limit and is kept as 0, not replaced by the default of 600000.
    ASSERT_EQ(parse({"--max-game-time", "0"}, &o, &error), SIM_PARSE_RUN) << error;
    EXPECT_EQ(o.max_game_ms, 0u);
    EXPECT_EQ(parse({"--help"}, &o, &error), SIM_PARSE_HELP);
    // The bad panel size after --version does not turn the result into an error: the version
    // request settles it first.
    EXPECT_EQ(parse({"--version", "--panel", "4k"}, &o, &error), SIM_PARSE_VERSION);
}

// The error is the complete message, compared for equality, so changing the wording of a message
// means changing its case here as well.
struct BadArgs {
    std::vector<const char *> args;
    const char *error;
};

TEST(SimOptions, BadCommandLinesSayWhy) {
    const std::vector<BadArgs> cases = {
        {{"--panel", "900"}, "--panel: '900' is not 720 or 1080"},
        {{"--panel"}, "--panel needs a value"},
        {{"--mode", "NORMAL"}, "--mode: 'NORMAL' is not normal, hdmi, av or none"},
        {{"--shot", "abc.png"}, "--shot: 'abc.png' is not MS:FILE.png"},
        {{"--shot", "-5:a.png"}, "--shot: '-5:a.png' is not MS:FILE.png"},
        {{"--shot", "100:"}, "--shot: '100:' is not MS:FILE.png"},
        {{"--frames", "0:dir"}, "--frames: '0:dir' is not MS:DIR with MS above 0"},
        {{"--data", ""}, "--data: the folder name is empty"},
        {{"--seconds", "5"}, "unknown argument '--seconds' (game arguments go after --)"},
        {{"--headless", "--gif", "10:a.gif"}, "--gif: '10:a.gif' is not MS:FILE.gif with MS 20 or more"},
        {{"--gif", "100:a.gif"}, "--gif needs --headless (in the window, writing its frames would hold up the game)"},
        {{"--record", ""}, "--record: the file name is empty"},
        {{"--input", ""}, "--input: the file name is empty"},
        {{"--max-game-time", "10m"}, "--max-game-time: '10m' is not MS or Ns (e.g. 600000 or 600s)"},
        {{"--max-game-time", "-1"}, "--max-game-time: '-1' is not MS or Ns (e.g. 600000 or 600s)"},
    };
    for (const BadArgs &c : cases) {
        // Options and error text are new for each case, so a message left by the previous case
        // cannot satisfy this one.
        SimOptions o;
        std::string error;
        EXPECT_EQ(parse(c.args, &o, &error), 2) << c.error;
        EXPECT_EQ(error, c.error);
    }
    SimOptions o;
    std::string error;
    // Null stands for an unset variable. With neither folder known there is no default for the
    // best score, so even an empty command line fails with 2.
    EXPECT_EQ(parse({}, &o, &error, nullptr, nullptr), 2);
    EXPECT_EQ(error, "neither $XDG_DATA_HOME nor $HOME is set: say where the best score goes with --data DIR");
}

// Whether a headless run's game ends by itself decides whether the simulator
// stops it at its own limit, and its stop line says neither --seconds nor the
// script ended the run: so --seconds is read by the game's own rule.
TEST(SimOptions, TheGamesArgumentsAreReadByTheGamesRule) {
    // `ends` is whether a game started with these arguments stops without the simulator's limit.
    // Arguments the game rejects count as ending too, because it then exits at once.
    const struct {
        std::vector<std::string> args;
        bool ends;
    } cases[] = {
        {{}, false},
        {{"--seconds", "5"}, true},
        {{"--seconds", "0"}, false},
        {{"--seconds", "-5"}, false},
        {{"--seconds", "soon"}, false},
        {{"--seconds", "4294967296"}, true}, // more than 3600 is 3600, not an int that wrapped to 0
        {{"--seconds", "99999999999999999999"}, true},
        {{"--seconds", "5", "--seconds", "0"}, false}, // the last one counts
        {{"--probe"}, true},
        {{"--seconds"}, true}, // a usage error: the game ends at once
        {{"--bogus"}, true},
    };
    for (const auto &c : cases) {
        // Joins the arguments into one string so that a failure shows the whole command line and
        // not just true against false.
        std::string shown;
        for (const std::string &a : c.args) shown += " " + a;
        EXPECT_EQ(sim_game_ends_itself(c.args), c.ends) << "nrxbrikfall" << shown;
    }
}

// ---- keys -------------------------------------------------------------------------

class SimKeys : public ::testing::Test {
protected:
    // The held keys live outside the fixture, so they are cleared before and after each test; a
    // key left down would be read by the next one. The poll counter is not reset and keeps growing
    // from test to test, which works because the tests rely on how far it advances, not on its
    // value.
    void SetUp() override {
        standin_reset();
        standin_clock_manual(true); // keys_read's settling wait takes no time
        ASSERT_EQ(keys_open(), 0);
        sim_keys_clear();
    }
    void TearDown() override {
        sim_keys_clear();
        standin_reset();
    }
};

// The game's key polls so far, as the main loop counts them.
int polls = 0;

// One poll of the game, once the simulator has put the keys on the ADC.
int read_key() {
    // apply is told how many polls were finished before this one, so the counter goes up only
    // after it. That number is how the key code learns that a pressed key has been read often
    // enough to be let go.
    sim_keys_apply(polls);
    ++polls;
    return keys_read();
}

// Two reads come before each release on purpose. After them the release takes effect at once and
// the third read gives KEY_NONE; with a single read the key would still be held back for one more
// poll.
TEST_F(SimKeys, EveryKeyReadsBackAsItsCodeThroughTheGamesDecoder) {
    for (int code = 0; code < SIM_KEY_CODES; ++code) {
        sim_keys_down(code);
        EXPECT_EQ(read_key(), code) << "key " << code << " at " << sim_key_millivolts(code) << " mV";
        EXPECT_EQ(read_key(), code);
        sim_keys_up(code);
        EXPECT_EQ(read_key(), KEY_NONE);
    }
}

// Held keys form a stack in order of pressing, with the top one on the ADC. Pressing a held key
// again moves it to the top instead of adding it twice: LEFT, PLAY, LEFT leaves PLAY below LEFT,
// so one release of LEFT brings PLAY back.
TEST_F(SimKeys, TheKeyPressedLastWinsAndReleasingItShowsTheOneBefore) {
    sim_keys_down(KEY_LEFT);
    sim_keys_down(KEY_PLAY);
    EXPECT_EQ(read_key(), KEY_PLAY);
    sim_keys_down(KEY_LEFT); // pressed again: last once more
    EXPECT_EQ(read_key(), KEY_LEFT);
    // This second read is needed: it completes LEFT's two polls, so the release on the next line
    // shows PLAY straight away.
    EXPECT_EQ(read_key(), KEY_LEFT);
    sim_keys_up(KEY_LEFT);
    EXPECT_EQ(read_key(), KEY_PLAY);
    sim_keys_up(9);  // no such key
    sim_keys_down(-1);
    // Codes outside the key range are ignored both when released and when pressed, so PLAY is
    // still on top.
    EXPECT_EQ(sim_keys_current(), KEY_PLAY);
    sim_keys_clear();
    EXPECT_EQ(read_key(), KEY_NONE);
}

// A key let go of before two polls have read it stays on the ADC until they
// have: the game's debounce needs two equal readings. Each step is one of
// the simulator's turns: the changes, then apply, then (when `poll`) a poll.
TEST_F(SimKeys, AQuickTapStaysDownUntilTwoPollsHaveReadIt) {
    // Within a step the presses are made before the releases, so the same key in `down` and `up`
    // is a tap that begins and ends inside one turn. In a step without a poll, `reads` is unused
    // and its 0 does not mean MIDDLE.
    struct Step {
        std::vector<int> down, up;
        bool poll;
        int reads; // what the poll reads (when poll)
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
    };
    const int N = KEY_NONE, M = 0 /* MIDDLE */, L = KEY_LEFT;
    // A tap on held key L shows M for two polls and then L again, as L was never let go. In the
    // last case M is let go unread and then covered by L: it gives up its remaining polls and does
    // not come back once L is gone, so the final read is N.
    const std::vector<Case> cases = {
        {"pressed and let go before any poll", {{{M}, {M}, false, 0}, {{}, {}, true, M}, {{}, {}, true, M}, {{}, {}, true, N}}},
        {"let go after one poll", {{{M}, {}, true, M}, {{}, {M}, true, M}, {{}, {}, true, N}}},
        {"let go between turns without a poll",
         {{{M}, {}, false, 0}, {{}, {}, true, M}, {{}, {M}, false, 0}, {{}, {}, true, M}, {{}, {}, true, N}}},
        {"read twice already: let go at once", {{{M}, {}, true, M}, {{}, {}, true, M}, {{}, {M}, true, N}}},
        {"pressed again while held back", {{{M}, {M}, true, M}, {{M}, {}, true, M}, {{}, {}, true, M}}},
        {"a quick tap on a held key",
         {{{L}, {}, true, L}, {{}, {}, true, L}, {{M}, {M}, true, M}, {{}, {}, true, M}, {{}, {}, true, L}}},
        {"covered by a newer press: let go at once", {{{M}, {M}, false, 0}, {{L}, {}, true, L}, {{}, {L}, true, L}, {{}, {}, true, N}}},
    };
    for (const Case &c : cases) {
        // Needed between cases because one of them ends with M still pressed.
        sim_keys_clear();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step &st = c.steps[i];
            for (int k : st.down) sim_keys_down(k);
            for (int k : st.up) sim_keys_up(k);
            if (st.poll) {
                EXPECT_EQ(read_key(), st.reads) << c.what << ", step " << i;
            } else {
                // A turn without a poll still puts the keys out but leaves the counter alone, so
                // the next apply sees the same number again and no release is let through early.
                sim_keys_apply(polls);
            }
        }
    }
}

// ---- recording ----------------------------------------------------------------------

// Plays recorded lines as a replay would, on the keys and on a controller.
Script recorded(const std::string &lines) {
    // Every event must carry frame 43 and poll 21, so callers have to record their lines at that
    // position. The checks are EXPECT and not ASSERT because a fatal gtest assertion can't be used
    // in a function that returns a value; after a failed parse the caller still gets the script as
    // it is.
    Script s;
    std::string error;
    EXPECT_TRUE(script_parse(lines, "rec.script", SCRIPT_FOR_SIMULATOR, &s, &error)) << error << "\n" << lines;
    for (const ScriptEvent &e : s.events) {
        EXPECT_EQ(e.when, SCRIPT_AT_TURN) << lines;
        EXPECT_EQ(e.frame, 43u) << lines;
        EXPECT_EQ(e.poll, 21u) << lines;
    }
    return s;
}

// Codes are listed in order of pressing, the last one being the key on top. The braces zero the
// count, which then serves as the write index.
SimKeysHeld held(std::initializer_list<int> codes) {
    SimKeysHeld k{};
    for (int c : codes) k.codes[k.count++] = c;
    return k;
}

struct KeyChange {
    SimKeysHeld from, to;
};

// A round trip: press `from`, record the change to `to` as script lines, parse these and replay
// them, then compare what is held. Going from LEFT, RIGHT to RIGHT, LEFT has the same keys on both
// sides, so only the order shows that LEFT must be pressed again.
TEST_F(SimKeys, RecordedKeyLinesTurnOneHeldSetIntoTheNext) {
    const std::vector<KeyChange> cases = {
        {held({}), held({})},
        {held({}), held({KEY_LEFT})},
        {held({KEY_LEFT}), held({})},
        {held({KEY_LEFT}), held({KEY_LEFT, KEY_RIGHT})},
        {held({KEY_LEFT, KEY_RIGHT}), held({KEY_RIGHT, KEY_LEFT})}, // LEFT pressed again: on top
        {held({KEY_LEFT, KEY_PLAY, KEY_RIGHT}), held({KEY_PLAY})},
        {held({0, 2, 3}), held({0, 3, 2, 7})},
    };
    for (const KeyChange &c : cases) {
        sim_keys_clear();
        for (int i = 0; i < c.from.count; ++i) sim_keys_down(c.from.codes[i]);
        const std::string lines = sim_record_key_lines(SimRecordAt{43, 21, 1462}, c.from, c.to);
        // Key lines are expected to hold presses and releases only; any event that is not a press
        // is replayed as a release.
        for (const ScriptEvent &e : recorded(lines).events) {
            if (e.verb == SCRIPT_KEY_DOWN) sim_keys_down(e.a);
            else sim_keys_up(e.a);
        }
        // Two polls later every release has taken effect.
        sim_keys_apply(polls);
        // Stands for two polls without reading the ADC. The apply before it puts the keys out at
        // the old count, and the one after it sees a count two higher, which lets go of keys that
        // were held back. Without this, released keys could still be in the held set.
        polls += 2;
        sim_keys_apply(polls);
        SimKeysHeld now{};
        now.count = sim_keys_held(now.codes);
        // Fatal, because the loop below compares position by position and only makes sense for
        // equal lengths. Order counts, as it decides which key shows after a release.
        ASSERT_EQ(now.count, c.to.count) << lines;
        for (int i = 0; i < now.count; ++i) EXPECT_EQ(now.codes[i], c.to.codes[i]) << lines;
    }
    // Pins the exact text of a line: code 0 is written as MIDDLE, the time is only a trailing
    // comment, and LEFT, held on both sides, gets no line.
    EXPECT_EQ(sim_record_key_lines(SimRecordAt{7, 5, 240}, held({KEY_LEFT}), held({KEY_LEFT, 0})),
              "frame 7 poll 5 press MIDDLE  # 240 ms\n");
}

BridgeInput pad_state(bool live, int type, std::initializer_list<int> down, std::initializer_list<int> presses,
                      std::initializer_list<std::pair<int, int>> axes) {
    // Buttons are given by number and become bits, so {8} sets 1 << 8 = 256. Press counters are
    // given by position from button 0, which is why a count for button 8 needs eight zeros before
    // it. Axes are pairs of index and value; those not named stay as the reset left them.
    BridgeInput in;
    bridge_input_reset(&in, type);
    in.live = live;
    for (int b : down) in.buttons = static_cast<uint16_t>(in.buttons | 1u << b);
    int i = 0;
    for (int p : presses) in.press_counters[i++] = static_cast<uint8_t>(p);
    for (const auto &[a, v] : axes) in.axes[a] = static_cast<int16_t>(v);
    return in;
}

struct ControllerChange {
    const char *what;
    BridgeInput from, to;
};

// The press counters carry what the button bits cannot. With A held on both sides and its counter
// going from 1 to 3, the bits are equal, yet the lines must release and press A twice to end with
// the same count and A down.
TEST(SimRecord, ControllerLinesReproduceWhatTheBridgeSends) {
    const BridgeInput none = pad_state(false, BRIDGE_TYPE_GAMEPAD, {}, {}, {});
    const BridgeInput pad = pad_state(true, BRIDGE_TYPE_GAMEPAD, {}, {}, {});
    const std::vector<ControllerChange> cases = {
        {"connects with A held", none, pad_state(true, BRIDGE_TYPE_GAMEPAD, {0}, {1}, {{0, -6000}})},
        {"A pressed and let go between two turns", pad, pad_state(true, BRIDGE_TYPE_GAMEPAD, {}, {1}, {})},
        {"A held, let go and pressed twice again",
         pad_state(true, BRIDGE_TYPE_GAMEPAD, {0}, {1}, {}), pad_state(true, BRIDGE_TYPE_GAMEPAD, {0}, {3}, {})},
        {"SELECT let go, stick back", pad_state(true, BRIDGE_TYPE_GAMEPAD, {8}, {0, 0, 0, 0, 0, 0, 0, 0, 1}, {{0, 300}}),
         pad_state(true, BRIDGE_TYPE_GAMEPAD, {}, {0, 0, 0, 0, 0, 0, 0, 0, 1}, {})},
        {"becomes an RC transmitter", pad_state(true, BRIDGE_TYPE_GAMEPAD, {}, {}, {{0, 500}}),
         pad_state(true, BRIDGE_TYPE_RC, {}, {}, {{3, -9000}})},
        {"goes away", pad_state(true, BRIDGE_TYPE_RC, {}, {}, {{3, -9000}}), pad_state(false, BRIDGE_TYPE_RC, {}, {}, {})},
    };
    for (const ControllerChange &c : cases) {
        const std::string lines = sim_record_controller_lines(SimRecordAt{43, 21, 1462}, c.from, c.to);
        // The replay starts from the old state, so the lines have to contain just the changes.
        BridgeInput in = c.from;
        for (const ScriptEvent &e : recorded(lines).events) script_apply_controller(e, &in);
        EXPECT_EQ(in.live, c.to.live) << c.what << "\n" << lines;
        // Once the controller is gone, its type, buttons, axes and counters are not compared.
        if (!c.to.live) continue;
        EXPECT_EQ(in.type, c.to.type) << c.what << "\n" << lines;
        EXPECT_EQ(in.buttons, c.to.buttons) << c.what << "\n" << lines;
        for (int a = 0; a < BRIDGE_AXES; ++a) EXPECT_EQ(in.axes[a], c.to.axes[a]) << c.what << " axis " << a;
        for (int b = 0; b < BRIDGE_BUTTONS; ++b)
            EXPECT_EQ(in.press_counters[b], c.to.press_counters[b]) << c.what << " button " << b << "\n" << lines;
    }
    // An unchanged state records nothing, whether a controller is connected or not.
    EXPECT_EQ(sim_record_controller_lines(SimRecordAt{9, 9, 9}, pad, pad), "");
    EXPECT_EQ(sim_record_controller_lines(SimRecordAt{9, 9, 9}, none, none), "");
}

// ---- autoplay -----------------------------------------------------------------------

struct Landing {
    // Position and speed of a ball, and the x at which it should reach the paddle's height.
    float x, y, vx, vy, want;
};

// The falling balls drop 300 px at 300 px/s, which takes one second, so vx is also the distance
// travelled sideways. 1100 + 100 = 1200 is 71 past the right wall at 1129 and folds back to 1129 -
// 71 = 1058; 200 - 100 = 100 is 51 past the left wall at 151 and folds to 202. Two bounces shift
// the point by twice the field's width.
TEST(SimAutoplay, LandingPointFollowsTheWalls) {
    // Used only in the failure message: the expected points hold for a drop of 300, so another
    // number printed there means the paddle's height has moved.
    const float h = BALL_REST_Y - 333.0f; // 300 px above the paddle
    const std::vector<Landing> cases = {
        {640.0f, 333.0f, 0.0f, 300.0f, 640.0f},             // straight down
        {640.0f, 333.0f, 100.0f, 300.0f, 740.0f},           // one second, 100 px right
        {1100.0f, 333.0f, 100.0f, 300.0f, 1058.0f},         // off the right wall (1129)
        {200.0f, 333.0f, -100.0f, 300.0f, 202.0f},          // off the left wall (151)
        {640.0f, 333.0f, 2000.0f, 300.0f, 640.0f + 2000.0f - 2 * (BALL_MAX_X - BALL_MIN_X)}, // there and back
        {640.0f, 333.0f, 50.0f, -300.0f, 640.0f},           // rising: where it is
    };
    for (const Landing &c : cases) {
        EXPECT_NEAR(autoplay_landing_x(c.x, c.y, c.vx, c.vy), c.want, 0.01f) << c.x << " " << c.vx << " " << h;
    }
}

// The falling ball has 200 px to go at 400 px/s, half a second, so it lands at ball_x + vx / 2
// unless it meets a wall. The rising ball at 900 comes first in the list as a decoy: following it
// would steer right in the first check below, where LEFT is expected.
Game play_field(float paddle_x, float ball_x, float vx) {
    Game g {};
    g.state = STATE_PLAY;
    g.paddle_x = paddle_x;
    g.paddle_width = PADDLE_NARROW;
    g.ball_count = 2;
    g.balls[0] = Ball{900.0f, 200.0f, 0.0f, -400.0f, 0}; // rising: not the one to follow
    g.balls[1] = Ball{ball_x, 433.0f, vx, 400.0f, 0};
    return g;
}

// One Autoplay serves all the steps, with the time passed to it moving forward by 10 ms each.
TEST(SimAutoplay, SteersToWhereTheFallingBallLands) {
    Autoplay a;
    autoplay_reset(&a);
    EXPECT_EQ(autoplay_step(&a, play_field(640.0f, 400.0f, 0.0f), 0), KEY_LEFT);
    EXPECT_EQ(autoplay_step(&a, play_field(640.0f, 900.0f, 0.0f), 10), KEY_RIGHT);
    // Lands at 640 + 200 * 0.5 = 740: go right although the ball is left of the paddle now.
    EXPECT_EQ(autoplay_step(&a, play_field(700.0f, 640.0f, 200.0f), 20), KEY_RIGHT);
    // The paddle is 5 px off the landing point, which is near enough: it fires and does not steer.
    EXPECT_EQ(autoplay_step(&a, play_field(645.0f, 640.0f, 0.0f), 30), 0); // lined up: MIDDLE (fire)
}

// The keys are sampled every 40 ms, so index i is the key at i * 40 ms after the first step. The
// clock starts at 1000, which shows that the wait is counted from when the title is first seen and
// not from time zero.
TEST(SimAutoplay, TapsToStartAfterShowingTheTitle) {
    Autoplay a;
    autoplay_reset(&a);
    Game g {};
    g.state = STATE_TITLE;
    std::vector<int> keys;
    for (uint32_t t = 0; t <= AUTOPLAY_TITLE_WAIT_MS + 400; t += 40) keys.push_back(autoplay_step(&a, g, 1000 + t));
    // Nothing while the title is shown, then MIDDLE down for 120 ms, up for 200.
    for (size_t i = 0; i * 40 < AUTOPLAY_TITLE_WAIT_MS; ++i) EXPECT_EQ(keys[i], KEY_NONE) << i;
    // Index of the first press. Two samples later, at 80 ms, the key is still down; three later,
    // at 120 ms, it is up; eight later, at 120 + 200 = 320 ms, the next tap begins. The extra 400
    // ms in the loop above makes room for these.
    const size_t at = AUTOPLAY_TITLE_WAIT_MS / 40;
    EXPECT_EQ(keys[at], 0);
    EXPECT_EQ(keys[at + 2], 0);
    EXPECT_EQ(keys[at + 3], KEY_NONE);
    EXPECT_EQ(keys[at + 8], 0); // the next tap, 320 ms after the first
}

// ---- sound --------------------------------------------------------------------------

std::vector<float> wave(uint32_t period, uint32_t duty, bool on, int samples = 48000) {
    // The buffer is filled with 1.0 first, so a fill that left samples untouched would not pass
    // for silence. Period and duty are in nanoseconds, and the default of 48000 samples at 48 kHz
    // is exactly one second.
    SimSquare s{0.0};
    std::vector<float> out(static_cast<size_t>(samples), 1.0f);
    sim_square_fill(&s, period, duty, on, 48000, out.data(), samples);
    return out;
}

// Counts steps from below zero to above it. Over one second of sound that is the frequency in Hz.
int rising_edges(const std::vector<float> &w) {
    int n = 0;
    for (size_t i = 1; i < w.size(); ++i) n += w[i - 1] < 0.0f && w[i] > 0.0f ? 1 : 0;
    return n;
}

// The tolerance of 2 leaves room for a period cut to whole nanoseconds (1700 Hz gives 588235) and
// for a cycle cut off at either end of the buffer.
TEST(SimAudio, PlaysTheProgrammedPeriod) {
    for (uint32_t hz : {400u, 1500u, 1700u}) {
        const uint32_t period = 1000000000u / hz;
        const std::vector<float> w = wave(period, period / 2, true);
        EXPECT_NEAR(rising_edges(w), static_cast<int>(hz), 2) << hz << " Hz";
        double sum = 0;
        for (float v : w) sum += v;
        EXPECT_NEAR(sum / static_cast<double>(w.size()), 0.0, 0.01) << "no constant offset";
    }
}

// One period is 120 samples, of which 30 are high. For the mean to be zero all the same, the high
// level has to be three times as far from zero as the low one: 0.25 * 3 = 0.75 * 1.
TEST(SimAudio, ADutyCycleBelowHalfIsHighForItsShare) {
    const std::vector<float> w = wave(2500000, 625000, true); // 400 Hz, 25 %
    size_t high = 0;
    double sum = 0;
    for (float v : w) {
        high += v > 0.0f ? 1 : 0;
        sum += v;
    }
    EXPECT_NEAR(static_cast<double>(high) / static_cast<double>(w.size()), 0.25, 0.01);
    EXPECT_NEAR(sum / static_cast<double>(w.size()), 0.0, 0.01);
}

// Being switched off, a duty of 0, a period of 0 and a pitch above half the sample rate must each
// give exact zeros, not merely a quiet wave. The zero period also must not end in a division by
// it.
TEST(SimAudio, SilentUnlessEnabledWithADutyCycle) {
    for (const auto &w : {wave(2500000, 1250000, false), wave(2500000, 0, true), wave(0, 0, true),
                          wave(10000, 5000, true) /* 100 kHz cannot be played at 48 kHz */}) {
        for (float v : w) ASSERT_EQ(v, 0.0f);
    }
}

} // namespace
