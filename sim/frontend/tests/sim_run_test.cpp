// brikfall-sim run headless as a program: whole scripted games on the goggle
// keys and through the controller bridge, the shots and the best-score file
// they leave, the video-mode refusals, what stops a run that nothing ends,
// recordings played back, GIFs, and its messages for bad input.
#include <arpa/inet.h>
#include <dirent.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "sim/frontend/tests/sim_test_support.h"
#include "tests/support/bridge_port_lock.h"

namespace {

using simtest::Image;
using simtest::Result;

const std::string SIM = SIM_PROGRAM;
const std::string SCRIPTS = SIM_SCRIPTS;
const std::string BRIDGE = BRIDGE_PROGRAM;

// Runs the simulator headless in `dir`. A headless run keeps the game's link
// and its bridge on the private loopback of the stand-in devices, so runs of
// other tests (or programs) on this machine cannot reach it.
Result sim(const std::string &dir, std::vector<std::string> args) {
    args.insert(args.begin(), {SIM, "--headless", "--data", dir + "/data"});
    return simtest::run(args, dir);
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
    mkdir((dir + "/out").c_str(), 0755); // the frames' folder is made, the one it is in must be there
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
    const char *line;    // the game's own
    const char *english; // the simulator's, after it
};

TEST(SimHeadless, TheGateRefusesEveryModeButNormalAndTheSimulatorSaysSoInEnglish) {
    const std::vector<Refusal> cases = {
        {"hdmi", "ODMOWA: tryb gogli=2, apka wymaga=1 (0=? 1=NORMAL 2=HDMI 3=AV)\n",
         "sim: the game refused to start: the goggles report their HDMI mode (--mode hdmi), and it starts only in "
         "their normal mode (--mode normal)\n"},
        {"av", "ODMOWA: tryb gogli=3, apka wymaga=1 (0=? 1=NORMAL 2=HDMI 3=AV)\n",
         "sim: the game refused to start: the goggles report their AV mode (--mode av), and it starts only in their "
         "normal mode (--mode normal)\n"},
        {"none", "mode_gate: brak transportu i2c \xE2\x80\x94 ODMOWA\n",
         "sim: the game refused to start: the goggles have no remote I2C device to report their video mode (--mode "
         "none), and it starts only in their normal mode (--mode normal)\n"},
    };
    for (const Refusal &c : cases) {
        const std::string dir = simtest::fresh_dir(std::string("mode-") + c.mode);
        const Result r = sim(dir, {"--no-bridge", "--mode", c.mode, "--", "--seconds", "1"});
        EXPECT_EQ(r.status, 2) << c.mode << "\n" << r.output;
        EXPECT_EQ(simtest::in_order(r.output, {c.line, c.english, "sim: nrxbrikfall ended with status 2\n"}), "")
            << r.output;
        EXPECT_EQ(r.output.find("nrxbrikfall v1.5.4 start"), std::string::npos) << r.output;
    }
    // The game's own usage error is not a refusal.
    const std::string dir = simtest::fresh_dir("mode-usage");
    const Result r = sim(dir, {"--no-bridge", "--mode", "hdmi", "--", "--bogus"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output.find("refused"), std::string::npos) << r.output;
}

TEST(SimHeadless, BadInputGetsAReason) {
    const std::string dir = simtest::fresh_dir("bad-input");
    std::ofstream(dir + "/bad.script") << "100 tap MIDDLE\n200 jump\n";
    std::ofstream(dir + "/keys.script") << "100 tap MIDDLE\n";

    Result r = sim(dir, {"--input", "bad.script"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output,
              "sim: bad.script:2: unknown verb 'jump' (press release tap pad stick rc-stick controller shot quit)\n");

    r = sim(dir, {"--input", "missing.script"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "sim: missing.script: cannot read: No such file or directory\n");

    // The whole line reaches the terminal, its raw bytes escaped.
    std::ofstream(dir + "/raw.script", std::ios::binary) << std::string("100 press \x1b[2J\0!\n", 17);
    r = sim(dir, {"--input", "raw.script"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "sim: raw.script:1: unknown key '\\x1b[2J\\x00!' (MIDDLE LEFT RIGHT PLAY BACK or 0..7)\n");

    // A socket cannot be opened at all (ENXIO); it is named for what it is too.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = dir + "/sock.script";
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    sock_path.copy(addr.sun_path, sock_path.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(sock);
    r = sim(dir, {"--input", "sock.script"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "sim: sock.script: not a regular file\n");

    // A folder read as an empty script would run nothing and end with 0; a
    // FIFO would hang the open.
    ASSERT_EQ(mkdir((dir + "/folder.script").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.script").c_str(), 0644), 0);
    for (const char *name : {"folder.script", "fifo.script"}) {
        r = sim(dir, {"--input", name});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.output, std::string("sim: ") + name + ": not a regular file\n");
    }

    r = sim(dir, {"--autoplay", "--input", "keys.script"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "sim: --autoplay presses the goggle keys itself; keys.script has key lines\n");

    // An option error is its line and where to look, not the whole usage.
    r = sim(dir, {"--panel", "4k"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "sim: --panel: '4k' is not 720 or 1080\nsim: try 'brikfall-sim --help'\n");
    // Its raw bytes escaped, as a script's are (before: ESC ] ... BEL set
    // the terminal's title).
    r = sim(dir, {"--panel", "\x1b]0;x\x07"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "sim: --panel: '\\x1b]0;x\\x07' is not 720 or 1080\nsim: try 'brikfall-sim --help'\n");
    r = sim(dir, {"--shot", "100:\x1b[2J.png", "--mode", "\x9b\xc2\x9b\x1b[31m"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "sim: --mode: '\\x9b\\xc2\\x9b\\x1b[31m' is not normal, hdmi, av or none\n"
                        "sim: try 'brikfall-sim --help'\n");
    r = sim(dir, {"--mode", "caf\xc3\xa9"}); // a letter stays one
    EXPECT_EQ(r.output, "sim: --mode: 'caf\xc3\xa9' is not normal, hdmi, av or none\nsim: try 'brikfall-sim --help'\n");
    r = simtest::run({BRIDGE, "--port", "\x1b[2J\x07"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "brikfall-bridge: --port: '\\x1b[2J\\x07' is not 1..65535\n"
                        "brikfall-bridge: try 'brikfall-bridge --help'\n");
    r = simtest::run({BRIDGE, "\x1b]0;x\x07"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "brikfall-bridge: unknown argument '\\x1b]0;x\\x07'\n"
                        "brikfall-bridge: try 'brikfall-bridge --help'\n");
    // A file name of the command line in a line about the run.
    r = sim(dir, {"--input", "\x1b[2Jmissing.script"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "sim: \\x1b[2Jmissing.script: cannot read: No such file or directory\n");

    // Without a bridge a controller line could not reach the game.
    std::ofstream(dir + "/pad.script") << "TITLE+500 tap MIDDLE\n\nSERVE+300 pad A tap\n+200 quit\n";
    r = sim(dir, {"--no-bridge", "--input", "pad.script"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "sim: pad.script:3: 'pad' needs the controller bridge, and --no-bridge runs none\n");
    // With the bridge the press in the line that connects the gamepad is
    // never seen as a press (the ball is not launched), and the simulator
    // says so before the run.
    r = sim(dir, {"--input", "pad.script"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("SERVE -> PLAY"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.rfind("sim: pad.script:3: 'pad A tap' connects the controller, and the game takes its first "
                             "frame as where the buttons stand: it sees A held, not pressed (connect it with a "
                             "'controller gamepad' line before)\n", 0),
              0u)
        << r.output;

    r = sim(dir, {"--no-bridge", "--", "--bogus"}); // the game's own usage error
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("Usage: nrxbrikfall [--seconds N] [--probe]\n"), std::string::npos) << r.output;
}

// The scripts the README and the manual show, as a reader would copy them:
// fenced blocks with a quit line.
std::vector<std::string> manual_scripts(const std::string &markdown) {
    std::vector<std::string> found;
    std::istringstream in(markdown);
    std::string line, block;
    bool inside = false, plain = false; // in a block; one with no language named
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) {
            if (inside && plain && std::regex_search(block, std::regex("(^|\n)\\S+ +quit( |\n)")) &&
                block.find("\n...\n") == std::string::npos)
                found.push_back(block);
            plain = !inside && line == "```";
            inside = !inside;
            block.clear();
        } else if (inside) {
            block += line + "\n";
        }
    }
    return found;
}

TEST(SimHeadless, TheScriptsOfTheReadmeAndTheManualRunToTheirEnd) {
    int scripts = 0;
    for (const char *doc : {"README.md", "docs/simulator.md"}) {
        const std::string text = simtest::read_file(std::string(SIM_SOURCE_ROOT) + "/" + doc);
        ASSERT_FALSE(text.empty()) << doc;
        for (const std::string &script : manual_scripts(text)) {
            const std::string dir = simtest::fresh_dir("manual-script");
            std::ofstream(dir + "/play.script") << script;
            const Result r = sim(dir, {"--input", "play.script"});
            EXPECT_EQ(r.status, 0) << doc << ":\n" << script << r.output;
            EXPECT_NE(r.output.find(" ms: quit (play.script:"), std::string::npos) << doc << ":\n" << script << r.output;
            scripts++;
        }
    }
    EXPECT_GE(scripts, 2);
}

TEST(SimHeadless, VersionAndHelpAnswerAndExit) {
    const std::string dir = simtest::fresh_dir("version");
    Result r = simtest::run({SIM, "--version", "--bogus"}, dir);
    EXPECT_EQ(r.status, 0);
    // The simulator's version is the game's.
    const Result game = sim(dir, {"--no-bridge", "--", "--probe"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(game.output, m, std::regex("nrxbrikfall v(\\S+) start\n"))) << game.output;
    EXPECT_EQ(r.output, "brikfall-sim " + m[1].str() + "\n");
    r = simtest::run({SIM, "--help"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.rfind("Usage: brikfall-sim [options] [-- game arguments]\n", 0), 0u) << r.output;
}

struct Unended {
    const char *what;
    const char *script;                 // "" none
    std::vector<std::string> args;
    std::string stop;                   // the line that says why the run stopped
};

TEST(SimHeadless, ARunThatNothingEndsStopsAtTheGameTimeLimitOrTheDeadline) {
    const std::vector<Unended> cases = {
        {"no script, the default limit", "", {},
         "ms: stopped at the game-time limit of a headless run (600 s; --max-game-time sets it): neither --seconds "
         "nor the script ended it\n"},
        {"a screen that never comes", "TITLE+100 tap MIDDLE\nGAME_OVER quit\n", {"--max-game-time", "5s"},
         " ms: stopped at the game-time limit of a headless run (5 s; --max-game-time sets it): neither "
         "--seconds nor the script ended it; line 2 of unended.script (quit) was still waiting for GAME_OVER\n"},
        {"the script's deadline", "deadline 3000\nTITLE+100 tap MIDDLE\nGAME_OVER+100 quit\n", {"--", "--seconds", "20"},
         " ms: stopped at the deadline of unended.script (line 1); line 3 of unended.script (quit) was still "
         "waiting for GAME_OVER\n"},
        {"a deadline beyond the limit", "GAME_OVER quit\ndeadline 900000\n", {"--max-game-time", "2500"},
         " ms: stopped at the game-time limit of a headless run (2500 ms; --max-game-time sets it)"},
    };
    for (const Unended &c : cases) {
        const std::string dir = simtest::fresh_dir("unended");
        std::vector<std::string> args = {"--no-bridge"};
        if (c.script[0] != '\0') {
            std::ofstream(dir + "/unended.script") << c.script;
            args.insert(args.end(), {"--input", "unended.script"});
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = sim(dir, args);
        EXPECT_EQ(r.status, 3) << c.what << "\n" << r.output;
        EXPECT_EQ(simtest::in_order(r.output, {c.stop, "nrxbrikfall: exit after "}), "") << c.what << "\n" << r.output;
        EXPECT_EQ(r.output.find("the game ended before line"), std::string::npos) << r.output;
    }
}

TEST(SimHeadless, AShotThatCannotBeWrittenSaysWhyAndFailsTheRun) {
    const std::string dir = simtest::fresh_dir("bad-shots");
    std::ofstream(dir + "/file.txt") << "not a folder\n";
    // Found before the game starts: a folder that is not there is not made.
    Result r = sim(dir, {"--no-bridge", "--shot", "500:missing/a.png", "--", "--seconds", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "sim: shot missing/a.png: No such file or directory\n");
    EXPECT_FALSE(simtest::exists(dir + "/missing"));
    std::ofstream(dir + "/shot.script") << "100 shot file.txt/b.png\n";
    r = sim(dir, {"--no-bridge", "--input", "shot.script", "--", "--seconds", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "sim: shot file.txt/b.png: Not a directory\n");
    r = sim(dir, {"--no-bridge", "--frames", "100:missing/frames", "--", "--seconds", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "sim: frames missing/frames: No such file or directory\n");

    // Found as the game runs: the run goes on to its end and then fails.
    mkdir((dir + "/frames").c_str(), 0755);
    mkdir((dir + "/frames/frame-0000300.png").c_str(), 0755);
    r = sim(dir, {"--no-bridge", "--frames", "100:frames", "--shot", "700:fine.png", "--shot", "5000:late.png", "--",
                  "--seconds", "1"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(simtest::in_order(r.output, {"sim: frame frames/frame-0000300.png: not a regular file (a folder); not "
                                           "replaced; no more frames are written\n",
                                           "ms: shot fine.png\n", "nrxbrikfall: exit after ",
                                           "sim: shot late.png at 5000 ms not taken: the game ended at "}),
              "")
        << r.output;
    EXPECT_TRUE(simtest::exists(dir + "/fine.png"));
    EXPECT_TRUE(simtest::exists(dir + "/frames/frame-0000200.png"));
    EXPECT_FALSE(simtest::exists(dir + "/frames/frame-0000400.png"));
}

// A name that holds a device node (here through a link: the same refusal)
// would be replaced by the rename, or written into by a plain open: each
// writer refuses it before the game starts and leaves it as it was.
TEST(SimHeadless, EachWriterRefusesANameThatIsNotARegularFile) {
    struct Case {
        std::vector<std::string> args;
        const char *line;
    };
    const std::vector<Case> cases = {
        {{"--shot", "500:out"}, "sim: shot out: not a regular file (a link to a character device); not replaced\n"},
        {{"--input", "shot.script"},
         "sim: shot out: not a regular file (a link to a character device); not replaced\n"},
        {{"--gif", "100:out"}, "sim: gif out: not a regular file (a link to a character device); not replaced\n"},
        {{"--record", "out"}, "sim: record out: not a regular file (a link to a character device); not replaced\n"},
    };
    for (const Case &c : cases) {
        const std::string dir = simtest::fresh_dir("not-regular");
        ASSERT_EQ(symlink("/dev/null", (dir + "/out").c_str()), 0);
        std::ofstream(dir + "/shot.script") << "300 shot out\n";
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--no-bridge");
        args.insert(args.end(), {"--", "--seconds", "1"});
        const Result r = sim(dir, args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.output, c.line) << c.args[0];
        struct stat st {};
        EXPECT_TRUE(lstat((dir + "/out").c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << c.args[0];
    }
}

// The state lines and the shots of two runs.
struct TwoRuns;
struct ShotRun {
    Result result;
    std::vector<Image> shots;
};

ShotRun run_with_shots(const std::string &dir, std::vector<std::string> args, const std::vector<int> &at_ms) {
    ShotRun run;
    for (int t : at_ms) args.insert(args.begin(), {"--shot", std::to_string(t) + ":shot-" + std::to_string(t) + ".png"});
    run.result = sim(dir, args);
    for (int t : at_ms) {
        Image img;
        EXPECT_TRUE(simtest::read_png(dir + "/shot-" + std::to_string(t) + ".png", &img)) << dir << " " << t;
        run.shots.push_back(img);
    }
    return run;
}

struct Recording {
    const char *what;
    std::vector<std::string> args; // of the recorded run
    std::vector<int> shots_ms;
};

TEST(SimHeadless, ARecordedRunPlaysBackFrameForFrame) {
    const std::vector<Recording> cases = {
        {"autoplay on the goggle keys", {"--no-bridge", "--autoplay", "--", "--seconds", "12"}, {2000, 6000, 11000}},
        {"a gamepad through the bridge", {"--input", SCRIPTS + "/gamepad.script"}, {1500, 2400, 2900}},
    };
    for (const Recording &c : cases) {
        const std::string dir = simtest::fresh_dir("record");
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--record", "played.script"});
        const ShotRun original = run_with_shots(dir, args, c.shots_ms);
        ASSERT_EQ(original.result.status, 0) << c.what << "\n" << original.result.output;
        ASSERT_NE(original.result.output.find(" lines recorded in played.script\n"), std::string::npos)
            << original.result.output;
        const std::string recording = simtest::read_file(dir + "/played.script");

        const std::string again = simtest::fresh_dir("replay");
        std::ofstream(again + "/played.script") << recording;
        const ShotRun replay = run_with_shots(again, {"--input", "played.script"}, c.shots_ms);
        ASSERT_EQ(replay.result.status, 0) << c.what << "\n" << replay.result.output;
        EXPECT_EQ(state_lines(replay.result.output), state_lines(original.result.output)) << c.what;
        for (size_t i = 0; i < c.shots_ms.size(); ++i)
            EXPECT_EQ(simtest::difference(replay.shots[i], original.shots[i]), 0.0)
                << c.what << ": the frame at " << c.shots_ms[i] << " ms differs\n" << recording;
    }
}

// A key that changes while the game is inside a poll's 9 ms settle wait (a
// tap that starts or ends there) is recorded and replayed so that the replay
// plays the same game. A tap on the serve at every millisecond of 61 in a
// row: with polls 40 ms apart, some of them end inside a settle wait, some
// just before one, some just after. Every recording replays to the same
// screens and the same end.
TEST(SimHeadless, ATapAtAnyMillisecondRecordsAndReplaysFrameForFrame) {
    constexpr int first = 300, last = 360;
    const std::vector<int> shots_ms = {1500, 4000};
    struct Offset {
        int serve_ms;
        std::string dir;
        simtest::Child child;
    };
    // Headless runs on the manual clock take a tenth of a second each: a few
    // at a time, each in a folder of its own.
    auto run_all = [&](std::vector<Offset> &runs, const std::function<std::vector<std::string>(const Offset &)> &args,
                       std::vector<Result> *results) {
        results->assign(runs.size(), Result{});
        constexpr size_t at_once = 4;
        for (size_t from = 0; from < runs.size(); from += at_once) {
            const size_t to = std::min(runs.size(), from + at_once);
            for (size_t i = from; i < to; ++i) {
                std::vector<std::string> a = {SIM, "--headless", "--data", runs[i].dir + "/data"};
                for (int t : shots_ms) a.insert(a.end(), {"--shot", std::to_string(t) + ":" + args(runs[i])[0] +
                                                                        "-" + std::to_string(t) + ".png"});
                const std::vector<std::string> rest = args(runs[i]);
                a.insert(a.end(), rest.begin() + 1, rest.end());
                runs[i].child = simtest::start(a, runs[i].dir);
            }
            for (size_t i = from; i < to; ++i) (*results)[i] = simtest::finish(runs[i].child);
        }
    };
    std::vector<Offset> runs;
    for (int ms = first; ms <= last; ++ms) {
        Offset o{ms, simtest::fresh_dir("tap-sweep/serve-" + std::to_string(ms)), {}};
        ASSERT_FALSE(o.dir.empty());
        std::ofstream(o.dir + "/tap.script") << "TITLE+400 tap MIDDLE\nSERVE+" << ms << " tap MIDDLE\n+4000 quit\n";
        runs.push_back(o);
    }
    std::vector<Result> originals, replays;
    run_all(runs, [](const Offset &) { return std::vector<std::string>{"original", "--input", "tap.script",
                                                                       "--record", "played.script"}; },
            &originals);
    run_all(runs, [](const Offset &) { return std::vector<std::string>{"replay", "--input", "played.script"}; },
            &replays);

    for (size_t i = 0; i < runs.size(); ++i) {
        const std::string what = "SERVE+" + std::to_string(runs[i].serve_ms);
        const std::string recording = simtest::read_file(runs[i].dir + "/played.script");
        ASSERT_EQ(originals[i].status, 0) << what << "\n" << originals[i].output;
        ASSERT_EQ(replays[i].status, 0) << what << "\n" << replays[i].output;
        // Both taps were taken: the game served and launched.
        EXPECT_EQ(simtest::in_order(originals[i].output, {"TITLE -> SERVE", "SERVE -> PLAY"}), "")
            << what << "\n" << originals[i].output;
        // The same game to its last millisecond.
        const std::string end = "nrxbrikfall: exit after ";
        const size_t original_end = originals[i].output.find(end), replay_end = replays[i].output.find(end);
        ASSERT_NE(original_end, std::string::npos) << originals[i].output;
        ASSERT_NE(replay_end, std::string::npos) << replays[i].output;
        EXPECT_EQ(state_lines(replays[i].output), state_lines(originals[i].output)) << what << "\n" << recording;
        EXPECT_EQ(replays[i].output.substr(replay_end, replays[i].output.find('\n', replay_end) - replay_end),
                  originals[i].output.substr(original_end, originals[i].output.find('\n', original_end) - original_end))
            << what << "\n" << recording;
        for (int t : shots_ms) {
            Image a, b;
            const std::string name = "-" + std::to_string(t) + ".png";
            ASSERT_TRUE(simtest::read_png(runs[i].dir + "/original" + name, &a)) << what << " " << t;
            ASSERT_TRUE(simtest::read_png(runs[i].dir + "/replay" + name, &b)) << what << " " << t;
            EXPECT_EQ(simtest::difference(a, b), 0.0) << what << ": the frame at " << t << " ms differs\n"
                                                      << recording;
        }
    }
}

TEST(SimHeadless, AGifHasAFrameEveryMsAndDecodes) {
    const std::string dir = simtest::fresh_dir("gif");
    const Result r = sim(dir, {"--no-bridge", "--autoplay", "--gif", "100:demo.gif", "--", "--seconds", "3"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.output, m, std::regex("sim: (\\d+) GIF frames, one every 100 ms, in demo.gif")))
        << r.output;
    const int said = std::stoi(m[1].str());
    EXPECT_GE(said, 30);
    EXPECT_LE(said, 31);
    DIR *listing = opendir(dir.c_str());
    ASSERT_NE(listing, nullptr);
    while (const dirent *e = readdir(listing)) {
        const std::string name = e->d_name;
        EXPECT_FALSE(name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) << "left behind: " << name;
    }
    closedir(listing);

    int err = 0;
    GifFileType *gif = DGifOpenFileName((dir + "/demo.gif").c_str(), &err);
    ASSERT_NE(gif, nullptr) << GifErrorString(err);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    EXPECT_EQ(gif->ImageCount, said);
    EXPECT_EQ(gif->SWidth, 640);
    EXPECT_EQ(gif->SHeight, 360);
    for (int i = 0; i < gif->ImageCount; ++i) {
        GraphicsControlBlock gcb{};
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK) << "frame " << i;
        EXPECT_EQ(gcb.DelayTime, 10) << "frame " << i;
    }
    // The first frame is whole; the others hold what changed.
    const SavedImage &first = gif->SavedImages[0];
    EXPECT_EQ(first.ImageDesc.Width, 640);
    EXPECT_EQ(first.ImageDesc.Height, 360);
    DGifCloseFile(gif, &err);

    // A GIF is a headless run's.
    const Result window = simtest::run({SIM, "--gif", "100:x.gif"}, dir);
    EXPECT_EQ(window.status, 2);
}

TEST(SimWithoutDisplay, AStaleOrMissingDisplayIsNamedAndNothingStarts) {
    ASSERT_FALSE(simtest::exists("/tmp/.X11-unix/X4242")) << "an X server answers on :4242";
    const std::string dir = simtest::fresh_dir("no-display");
    const std::string data = dir + "/data";
    Result r = simtest::run({SIM, "--no-bridge", "--data", data, "--", "--seconds", "1"}, dir, {"DISPLAY=:4242"},
                            {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("sim: no display: SDL could not open $DISPLAY=\":4242\" ("), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("); use --headless\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("nrxbrikfall"), std::string::npos) << "the game started: " << r.output;

    // --check-display says its one line and nothing else, whatever the
    // libraries under SDL think of the environment (no $XDG_RUNTIME_DIR here).
    r = simtest::run({SIM, "--check-display"}, dir, {},
                     {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "sim: no display: neither $DISPLAY nor $WAYLAND_DISPLAY is set (SDL fell back to its "
                        "offscreen driver, which shows nothing)\n");
    r = simtest::run({SIM, "--check-display"}, dir, {"DISPLAY=:4242"},
                     {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_EQ(r.output.rfind("sim: no display: SDL could not open $DISPLAY=\":4242\" (", 0), 0u) << r.output;
}

// The game takes a key only when two polls 40 ms apart read it; the
// simulator keeps a quick tap down until they have, so a tap shorter than a
// poll (a quick finger, `xdotool key`) still starts the game.
TEST(SimHeadless, AQuickTapStartsTheGame) {
    const std::string dir = simtest::fresh_dir("quick-tap");
    const struct {
        const char *what;
        const char *tap;
    } cases[] = {
        {"a 30 ms tap", "TITLE+1000 tap MIDDLE 30\n"},
        {"a 1 ms tap", "TITLE+1000 tap MIDDLE 1\n"},
        {"press and release in one turn", "TITLE+1000 press MIDDLE\n+0 release MIDDLE\n"},
    };
    for (const auto &c : cases) {
        std::ofstream(dir + "/tap.script") << c.tap << "+1000 quit\n";
        const Result r = sim(dir, {"--no-bridge", "--input", "tap.script"});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find(" ms: TITLE -> SERVE (level 1, lives 3, score 0)\n"), std::string::npos)
            << c.what << "\n" << r.output;
    }
}

// ---- the real bridge port -------------------------------------------------------

// A UDP socket on 127.0.0.1:26356 for the length of a test, or none when
// another program holds the port.
struct RealPort {
    int fd = -1;
    RealPort() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        const sockaddr_in a = loopback(26356);
        if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~RealPort() {
        if (fd >= 0) close(fd);
    }
    static sockaddr_in loopback(uint16_t port) {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
};

// Whether a bridge answers a subscription on 127.0.0.1:26356 within a second.
// Whether a bridge answers a subscription on the real port (within a
// deadline that only catches a hang).
bool a_bridge_answers() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const sockaddr_in to = RealPort::loopback(26356);
    bool answered = false;
    for (int i = 0; i < 600 && !answered && fd >= 0; ++i) {
        sendto(fd, "NXSB", 4, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        char buf[128];
        answered = poll(&p, 1, 100) == 1 && recv(fd, buf, sizeof buf, 0) == 64;
    }
    if (fd >= 0) close(fd);
    return answered;
}

// A run without a window opens no socket of the machine's network, so it
// binds nothing and sends nothing to the real bridge port: its own bridge, if
// it runs one, is on the private loopback of the stand-in devices, where the
// game finds it at 26356. Seen with strace (other programs' games on this
// machine may well send to the port meanwhile), with the port held by
// another program for the length of the test: the run neither minds nor
// notices.
TEST(SimHeadless, ARunWithoutAWindowNeverTouchesTheRealBridgePort) {
    const BridgePortLock port_turn; // tests/support/bridge_port_lock.h
    ASSERT_TRUE(port_turn.held()) << port_turn.error();
    const RealPort port;
    const std::string dir = simtest::fresh_dir("private-port");
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {"a script through its own bridge", {"--input", SCRIPTS + "/gamepad.script"},
         {"controller: IDLE\n", "subscribed\n", "controller: ACTIVE gamepad\n", " ms: paused\n"}},
        {"no bridge", {"--no-bridge", "--", "--seconds", "2"}, {"controller: IDLE\n", "controller: NO_BRIDGE\n"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {"strace", "-f", "-qq", "-e", "trace=socket,bind,connect,sendto,sendmsg",
                                         "-o", dir + "/calls", SIM, "--headless", "--data", dir + "/data"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Result r = simtest::run(argv, dir);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.output;
        EXPECT_EQ(simtest::in_order(r.output, c.lines), "") << c.what << "\n" << r.output;
        EXPECT_EQ(r.output.find("cannot run the controller bridge"), std::string::npos) << c.what << "\n" << r.output;
        const std::string calls = simtest::read_file(dir + "/calls");
        EXPECT_NE(calls.find("socket("), std::string::npos) << c.what << ": strace saw no call at all";
        EXPECT_EQ(calls.find("AF_INET"), std::string::npos) << c.what << ": the run used the network:\n" << calls;
    }
}

// The docs promise the same game every run: a bridge that another program
// runs on the real port, relaying a busy gamepad, changes nothing in a
// headless run without a bridge of its own.
TEST(SimHeadless, ReplaysOfOneScriptAreTheSameWhileABridgeRunsOnTheRealBridgePort) {
    const BridgePortLock port_turn; // tests/support/bridge_port_lock.h
    ASSERT_TRUE(port_turn.held()) << port_turn.error();
    const std::string dir = simtest::fresh_dir("foreign-bridge");
    const char *const shots[] = {"title.png", "play.png", "over.png", "title-again.png"};
    const std::vector<std::string> args = {"--no-bridge", "--input", SCRIPTS + "/full_game.script"};
    const std::string alone = dir + "/alone", beside = dir + "/beside";
    ASSERT_EQ(system(("mkdir -p '" + alone + "' '" + beside + "'").c_str()), 0);
    const Result first = sim(alone, args);
    ASSERT_EQ(first.status, 0) << first.output;

    // A gamepad that presses A and SELECT and swings its stick all along.
    std::string pad = "0 controller gamepad\n";
    for (int t = 100; t < 120000; t += 200)
        pad += std::to_string(t) + (t % 400 == 100 ? " pad A tap 50\n" : " pad SELECT tap 50\n") +
               std::to_string(t) + " stick 0 " + std::to_string(t % 1000 < 500 ? 9000 : -9000) + "\n";
    std::ofstream(dir + "/pad.script") << pad;
    const simtest::Child bridge = simtest::start({BRIDGE, "--script", dir + "/pad.script"}, dir);
    std::string said;
    if (!simtest::wait_for_output(bridge, &said, "bridge: on 127.0.0.1:26356,")) {
        kill(bridge.pid, SIGTERM);
        const Result b = simtest::finish(bridge, said);
        // Another program than a test holds the port (the tests take turns).
        GTEST_SKIP() << "the bridge could not start on 127.0.0.1:26356: " << b.output;
    }
    ASSERT_TRUE(a_bridge_answers()) << "the bridge does not answer";
    const Result second = sim(beside, args);
    const bool still_there = a_bridge_answers();
    kill(bridge.pid, SIGTERM);
    const Result bridge_run = simtest::finish(bridge, said);
    ASSERT_TRUE(still_there) << "the bridge stopped during the run\n" << bridge_run.output;

    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(second.output, first.output);
    EXPECT_EQ(second.output.find("controller: ACTIVE"), std::string::npos) << second.output;
    for (const char *name : shots) {
        Image a, b;
        ASSERT_TRUE(simtest::read_png(alone + "/" + name, &a)) << name;
        ASSERT_TRUE(simtest::read_png(beside + "/" + name, &b)) << name;
        EXPECT_EQ(simtest::difference(a, b), 0.0) << name;
    }
}

} // namespace
