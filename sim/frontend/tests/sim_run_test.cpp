// brikfall-sim run headless as a program: whole scripted games on the goggle
// keys and through the controller bridge, the shots and the best-score file
// they leave, the video-mode refusals, and its messages for bad input.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <regex>

#include "sim/frontend/tests/sim_test_support.h"

namespace {

using simtest::Image;
using simtest::Result;

const std::string SIM = SIM_PROGRAM;
const std::string SCRIPTS = SIM_SCRIPTS;

// Runs the simulator headless in `dir`. The game's link always talks to the
// bridge port 26356, so a run whose bridge finds the port taken (by another
// test on this machine for a moment) is tried again.
Result sim(const std::string &dir, std::vector<std::string> args, bool retry_port = true) {
    args.insert(args.begin(), {SIM, "--headless", "--data", dir + "/data"});
    Result r;
    for (int attempt = 0; attempt < 20; ++attempt) {
        r = simtest::run(args, dir);
        if (!retry_port || r.output.find("is another bridge running?") == std::string::npos) break;
        sleep(1);
    }
    return r;
}

std::string state_lines(const std::string &out) {
    std::string s;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.find(" -> ") != std::string::npos) s += line + "\n";
    return s;
}

TEST(SimHeadless, AScriptedGameFromTheTitleToGameOverAndBack) {
    const std::string dir = simtest::fresh_dir("full-game");
    const Result r = sim(dir, {"--input", SCRIPTS + "/full_game.script"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string missing = simtest::in_order(
        r.output, {"mode: LT8668 B7=0x01 AD=0x00 AC=0x00\n", "nrxbrikfall v1.5.4 start\n",
                   "fb0: stride=7680 smem=24883200 yres=720 yvirt=3240 yoff=0\n", "active=0 first-back=1080\n",
                   "controller: IDLE\n", "shot title.png\n", " ms: TITLE -> SERVE (level 1, lives 3, score 0)\n",
                   " ms: SERVE -> PLAY\n", "shot play.png\n", " ms: PLAY -> SERVE (level 1, lives 2, score ",
                   " ms: SERVE -> PLAY\n", " ms: PLAY -> SERVE (level 1, lives 1, score ", " ms: SERVE -> PLAY\n",
                   " ms: PLAY -> GAME_OVER (score ", "shot over.png\n", " ms: GAME_OVER -> TITLE\n",
                   "shot title-again.png\n", " ms: quit (", "nrxbrikfall: exit after "});
    EXPECT_EQ(missing, "") << r.output;

    // The best score on file is the final score, and a newline.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.output, m, std::regex("GAME_OVER \\(score (\\d+), best (\\d+)\\)"))) << r.output;
    EXPECT_EQ(simtest::read_file(dir + "/data/norax-x/data/brikfall.hi"), m[1].str() + "\n");

    // Four screens, four different pictures of the panel's size.
    const char *const names[] = {"title.png", "play.png", "over.png", "title-again.png"};
    Image shots[4];
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(simtest::read_png(dir + "/" + names[i], &shots[i])) << names[i] << " does not decode";
        EXPECT_EQ(shots[i].width, 1280);
        EXPECT_EQ(shots[i].height, 720);
        EXPECT_GT(simtest::lit(shots[i]), 0.01) << names[i] << " is black";
    }
    for (int i = 0; i + 1 < 4; ++i)
        EXPECT_GT(simtest::difference(shots[i], shots[i + 1]), 0.02) << names[i] << " and " << names[i + 1];

    // On the manual clock a run is the same every time.
    const std::string again_dir = simtest::fresh_dir("full-game-again");
    const Result again = sim(again_dir, {"--input", SCRIPTS + "/full_game.script"});
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(state_lines(again.output), state_lines(r.output));
    Image over_again;
    ASSERT_TRUE(simtest::read_png(again_dir + "/over.png", &over_again));
    EXPECT_EQ(simtest::difference(over_again, shots[2]), 0.0);
}

TEST(SimHeadless, AGamepadThroughTheBridgeLaunchesOnAAndPausesOnSelect) {
    const std::string dir = simtest::fresh_dir("gamepad");
    const Result r = sim(dir, {"--input", SCRIPTS + "/gamepad.script"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(simtest::in_order(r.output, {"controller: IDLE\n", "subscribed\n", "controller: ACTIVE gamepad\n",
                                           " ms: TITLE -> SERVE", " ms: SERVE -> PLAY\n", " ms: paused\n",
                                           " ms: resumed\n", "nrxbrikfall: exit after "}),
              "")
        << r.output;
}

TEST(SimHeadless, AnRcTransmitterThroughTheBridgeLaunchesWithTheStickDown) {
    const std::string dir = simtest::fresh_dir("rc");
    const Result r = sim(dir, {"--input", SCRIPTS + "/rc.script"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(simtest::in_order(r.output, {"controller: IDLE\n", "controller: ACTIVE rc\n", " ms: TITLE -> SERVE",
                                           " ms: SERVE -> PLAY\n", "nrxbrikfall: exit after "}),
              "")
        << r.output;
    EXPECT_EQ(r.output.find("paused"), std::string::npos) << r.output;
}

TEST(SimHeadless, HoldingPlayForThreeSecondsEndsTheGame) {
    const std::string dir = simtest::fresh_dir("play-hold");
    std::ofstream(dir + "/hold.script") << "500 press PLAY\n20000 quit\n";
    const Result r = sim(dir, {"--no-bridge", "--input", "hold.script"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.output, m, std::regex("nrxbrikfall: exit after (\\d+) ms"))) << r.output;
    const int ms = std::stoi(m[1].str());
    EXPECT_GE(ms, 3500);
    EXPECT_LT(ms, 4200);
    EXPECT_EQ(r.output.find(" ms: quit"), std::string::npos) << "the hold, not the script, ended it";
}

TEST(SimHeadless, FramesAndTheBigPanel) {
    const std::string dir = simtest::fresh_dir("frames");
    const Result r = sim(dir, {"--no-bridge", "--panel", "1080", "--frames", "500:out/frames", "--", "--seconds", "2"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("sim: 4 frames in out/frames/ (frame-0000500.png .. frame-0002000.png)"),
              std::string::npos)
        << r.output;
    for (const char *f : {"frame-0000500.png", "frame-0001000.png", "frame-0001500.png", "frame-0002000.png"}) {
        Image img;
        ASSERT_TRUE(simtest::read_png(dir + "/out/frames/" + f, &img)) << f;
        EXPECT_EQ(img.width, 1920);
        EXPECT_EQ(img.height, 1080);
    }
}

struct Refusal {
    const char *mode;
    const char *line;
};

TEST(SimHeadless, TheGateRefusesEveryModeButNormal) {
    const std::vector<Refusal> cases = {
        {"hdmi", "ODMOWA: tryb gogli=2, apka wymaga=1 (0=? 1=NORMAL 2=HDMI 3=AV)\n"},
        {"av", "ODMOWA: tryb gogli=3, apka wymaga=1 (0=? 1=NORMAL 2=HDMI 3=AV)\n"},
        {"none", "mode_gate: brak transportu i2c \xE2\x80\x94 ODMOWA\n"},
    };
    for (const Refusal &c : cases) {
        const std::string dir = simtest::fresh_dir(std::string("mode-") + c.mode);
        const Result r = sim(dir, {"--no-bridge", "--mode", c.mode, "--", "--seconds", "1"});
        EXPECT_EQ(r.status, 2) << c.mode << "\n" << r.output;
        EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("nrxbrikfall v1.5.4 start"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("sim: nrxbrikfall ended with status 2"), std::string::npos) << r.output;
    }
}

TEST(SimHeadless, BadInputGetsAReason) {
    const std::string dir = simtest::fresh_dir("bad-input");
    std::ofstream(dir + "/bad.script") << "100 tap MIDDLE\n200 jump\n";
    std::ofstream(dir + "/keys.script") << "100 tap MIDDLE\n";

    Result r = sim(dir, {"--input", "bad.script"}, false);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output,
              "sim: bad.script:2: unknown verb 'jump' (press release tap pad stick rc-stick controller shot quit)\n");

    r = sim(dir, {"--input", "missing.script"}, false);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "sim: missing.script: cannot read: No such file or directory\n");

    r = sim(dir, {"--autoplay", "--input", "keys.script"}, false);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "sim: --autoplay presses the goggle keys itself; keys.script has key lines\n");

    r = sim(dir, {"--panel", "4k"}, false);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output.rfind("brikfall-sim: --panel: '4k' is not 720 or 1080\n\nUsage: brikfall-sim", 0), 0u)
        << r.output;

    r = sim(dir, {"--no-bridge", "--", "--bogus"}, false); // the game's own usage error
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("Usage: nrxbrikfall [--seconds N] [--probe]\n"), std::string::npos) << r.output;
}

TEST(SimHeadless, ABridgePortInUseIsReported) {
    // Hold the port for the length of the test (if another program on this
    // machine holds it already, that serves as well).
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(26356);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool held = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (!held && errno != EADDRINUSE) GTEST_SKIP() << "cannot bind 127.0.0.1:26356: " << strerror(errno);

    const std::string dir = simtest::fresh_dir("port-in-use");
    Result r = sim(dir, {"--input", SCRIPTS + "/gamepad.script"}, false);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("sim: cannot run the controller bridge on 127.0.0.1:26356: Address already in use (is "
                            "another bridge running?); the controller lines of " +
                            SCRIPTS + "/gamepad.script cannot be relayed\n"),
              std::string::npos)
        << r.output;

    r = sim(dir, {"--", "--seconds", "1"}, false);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("sim: cannot run the controller bridge on 127.0.0.1:26356: Address already in use (is "
                            "another bridge running?); running without the gamepad (the game's link talks to "
                            "whatever holds that port)\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("nrxbrikfall: exit after"), std::string::npos) << r.output;
    close(fd);
}

} // namespace
