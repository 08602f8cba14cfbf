// Scripts of timed events: what a good script turns into, and the message a
// bad line gets.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ostream>

#include "tools/bridge/bridge_script.h"

namespace {

using namespace std::string_literals;

// Turns an event into a line such as "5000 stick 0 -6000": time, verb, first argument, then the
// second argument for the stick verbs and the text if there is one. Tests compare these lines, so
// a failure shows readable events.
std::string describe(const ScriptEvent &e) {
    // Indexed by e.verb, so the order must match the values of the verb enum. There is no tap
    // here: the runner hands a tap out as a down and an up.
    static const char *const names[] = {"key-down", "key-up", "pad-down", "pad-up", "stick",
                                        "rc-stick", "controller", "shot", "quit"};
    // Appended piece by piece: `" " + std::to_string(...)` inserts in front
    // of a temporary, which GCC 12 at -O3 flags as an overlapping memcpy (a
    // false -Wrestrict).
    std::string s = std::to_string(e.time_ms);
    s.append(" ").append(names[e.verb]).append(" ").append(std::to_string(e.a));
    if (e.verb == SCRIPT_STICK || e.verb == SCRIPT_RC_STICK) s.append(" ").append(std::to_string(e.b));
    if (!e.text.empty()) s.append(" ").append(e.text);
    return s;
}

// For scripts that are expected to parse. A failure is recorded with the parser's message but does
// not stop the test. The name "t.script" given here is the one that shows up in the script's
// notes.
Script parse_ok(const std::string &text, ScriptUser user = SCRIPT_FOR_SIMULATOR) {
    Script s;
    std::string error;
    EXPECT_TRUE(script_parse(text, "t.script", user, &s, &error)) << error;
    return s;
}

// Plays a script in 1 ms steps; `state_at` gives the game's state at a time.
template <class StateAt>
std::vector<std::string> play(const Script &s, uint32_t until_ms, StateAt state_at) {
    ScriptRunner r;
    script_runner_start(&r, &s);
    std::vector<std::string> out;
    // Runs up to and including until_ms. That time must not lie before the last event, since the
    // runner is expected to be done afterwards.
    for (uint32_t t = 0; t <= until_ms; ++t) {
        // A fresh list each millisecond, so every event is described once, in the order in which
        // the runner hands it out.
        std::vector<ScriptEvent> due;
        script_runner_take(&r, t, state_at(t), &due);
        for (const ScriptEvent &e : due) out.push_back(describe(e));
    }
    EXPECT_TRUE(script_runner_done(&r));
    return out;
}

std::vector<std::string> play(const Script &s, uint32_t until_ms) {
    // Gives -1 as the game's state throughout, which is enough for scripts that have no state
    // lines.
    return play(s, until_ms, [](uint32_t) { return -1; });
}

TEST(ScriptRun, EventsFallDueInTimeOrder) {
    // "+100" counts from the line before, so the release falls at 1300. A tap without a length
    // lasts 120 ms: key 4 goes down at 2100 and up at 2220, inside the longer tap of LEFT from
    // 2000 to 2300. The ends of taps are thus sorted in by time and not by the order of their
    // lines.
    const Script s = parse_ok(
        "# start a game\n"
        "1200 press MIDDLE\n"
        "+100 release middle   # names are not case-sensitive\n"
        "\n"
        "2000 tap LEFT 300\n"
        "2100 tap 4\n"
        "5000 pad A down\n"
        "5000 stick 0 -6000\n"
        "+0   pad select tap 50\n"
        "6000 rc-stick 3 -9000\n"
        "6500 controller off\n"
        "7000 controller gamepad\n"
        "8000 shot out/frame.png\n"
        "9000 quit\n");
    // Names have become numbers: MIDDLE is 0, LEFT 2, the pad's A 0 and SELECT 8. For a controller
    // line, -1 stands for off and 1 for a gamepad.
    const std::vector<std::string> want = {
        "1200 key-down 0", "1300 key-up 0",   "2000 key-down 2",    "2100 key-down 4",
        "2220 key-up 4",   "2300 key-up 2",   "5000 pad-down 0",    "5000 stick 0 -6000",
        "5000 pad-down 8", "5050 pad-up 8",   "6000 rc-stick 3 -9000", "6500 controller -1",
        "7000 controller 1", "8000 shot 0 out/frame.png", "9000 quit 0",
    };
    EXPECT_EQ(play(s, 10000), want);
    EXPECT_TRUE(s.has_keys);
    EXPECT_TRUE(s.has_controller);
    EXPECT_TRUE(s.has_quit);
}

TEST(ScriptRun, TheEndOfATapComesBeforeALineOfTheSameTime) {
    // Both fall at 200. With the order reversed, a tap followed at once by a press of the same key
    // would leave the key up, as the end of the tap would undo the press.
    EXPECT_EQ(play(parse_ok("100 tap MIDDLE 100\n200 press LEFT\n"), 300),
              (std::vector<std::string>{"100 key-down 0", "200 key-up 0", "200 key-down 2"}));
}

TEST(ScriptRun, StateLinesWaitForTheGame) {
    // The game: title until 1000, serve until 2500, play until 4000, then game over.
    auto game = [](uint32_t t) { return t < 1000 ? 0 : t < 2500 ? 1 : t < 4000 ? 2 : 4; };
    // The states are numbered from 0 in the order TITLE, SERVE, PLAY, LEVEL_CLEAR, GAME_OVER; this
    // game never passes through 3. An offset counts from when the state is reached: serve begins
    // at 1000, so SERVE+300 is 1300, and the "+100" after it is 1400.
    const Script s = parse_ok(
        "TITLE+500 tap MIDDLE\n"     // the title is there at once
        "SERVE+300 tap MIDDLE\n"     // 300 ms after the serve screen shows
        "+100 press RIGHT\n"
        "serve release RIGHT\n"      // the game is in serve already: at once
        "GAME_OVER shot over.png\n"
        "+0 quit\n");
    // The release of RIGHT comes at 1400 together with its press, because serve has been showing
    // since 1000 and the line has nothing left to wait for. The tap begun at 1300 ends at 1420,
    // between later lines. GAME_OVER is met at 4000, and "+0" puts the quit at the same time.
    EXPECT_EQ(play(s, 6000, game),
              (std::vector<std::string>{"500 key-down 0", "620 key-up 0", "1300 key-down 0", "1400 key-down 3",
                                        "1400 key-up 3", "1420 key-up 0", "4000 shot 0 over.png", "4000 quit 0"}));
}

TEST(ScriptRun, AStateLineThatIsNeverMetHoldsTheRest) {
    const Script s = parse_ok("GAME_OVER tap MIDDLE\n10 quit\n");
    ScriptRunner r;
    script_runner_start(&r, &s);
    std::vector<ScriptEvent> due;
    // State 2 is play, so GAME_OVER never comes. The quit is long past its 10 ms but stays back as
    // well: a line is not run before the lines above it.
    for (uint32_t t = 0; t < 1000; ++t) script_runner_take(&r, t, 2, &due);
    EXPECT_TRUE(due.empty());
    EXPECT_FALSE(script_runner_done(&r));
    // -1 means that no event can be timed by the clock. It is also the answer of a finished
    // script, so script_runner_done is needed to tell the two apart.
    EXPECT_EQ(script_runner_due_in(&r, 1000), -1);
}

TEST(ScriptRun, DueInCountsToTheNextTimedEvent) {
    const Script s = parse_ok("100 tap MIDDLE 50\n+500 quit\n");
    ScriptRunner r;
    script_runner_start(&r, &s);
    EXPECT_EQ(script_runner_due_in(&r, 0), 100);
    std::vector<ScriptEvent> due;
    // Taken 20 ms late. The tap's end is still reckoned from the line's own time, 100 + 50 = 150,
    // and not from 120, so a slow caller does not stretch the tap.
    script_runner_take(&r, 120, -1, &due);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(script_runner_due_in(&r, 120), 30); // the end of the tap at 150
    script_runner_take(&r, 150, -1, &due);
    // "+500" counts from the 100 of the line before, not from the end of its tap: 600 - 150 = 450.
    EXPECT_EQ(script_runner_due_in(&r, 150), 450);
    // The quit was due at 600 and is handed out at the next call, however late; nothing is
    // skipped.
    script_runner_take(&r, 700, -1, &due);
    EXPECT_EQ(script_runner_due_in(&r, 700), -1);
    EXPECT_TRUE(script_runner_done(&r));
}

// Frame lines wait for the game's own count of frames and key polls, not for
// the clock: one turn of a game that runs 34 ms frames and 40 ms polls, here
// at the times it reaches each count (a slow game gets there later).
TEST(ScriptRun, FrameLinesWaitForTheGamesFramesAndPolls) {
    const Script s = parse_ok(
        "frame 0 poll 0 press MIDDLE  # 0 ms\n"
        "frame 2 poll 1 release MIDDLE\n"
        "frame 2 poll 2 tap LEFT 30\n" // its end is timed
        "frame 5 poll 5 pad A down\n"
        "+0 pad A up\n"
        "700 quit\n");
    // A turn every 2 ms; frames every 34 ms and polls every 40 ms, each once
    // `slow` times as far apart.
    for (uint32_t slow : {1u, 3u}) {
        ScriptRunner r;
        script_runner_start(&r, &s);
        std::vector<std::string> out;
        // Steps of 2 ms are fine enough for exact times, because every time expected below is
        // even.
        for (uint32_t t = 0; t <= 2000; t += 2) {
            // `true` says that the two counts after it are known. Both grow from 0 by whole
            // division, so with slow = 1 frame 2 is reached at 68 ms and poll 2 at 80 ms.
            const ScriptTurn turn{t, -1, true, t / (34 * slow), t / (40 * slow)};
            std::vector<ScriptEvent> due;
            script_runner_take(&r, turn, &due);
            for (const ScriptEvent &e : due) out.push_back(describe(e));
        }
        EXPECT_TRUE(script_runner_done(&r));
        const uint32_t f = 34 * slow, p = 40 * slow;
        // A line runs once both its frame and its poll are reached, hence the larger of the two
        // times. With slow = 1 the release comes at max(68, 40) = 68 and the tap at max(68, 80) =
        // 80; with slow = 3 at 204 and 240. The tap's 30 ms are clock time and do not stretch, so
        // it ends at 110 and 270. Poll 5 is at 200 or 600, both before the quit at 700.
        const std::vector<std::string> want = {
            "0 key-down 0",
            std::to_string(std::max(2 * f, 1 * p)) + " key-up 0",
            std::to_string(std::max(2 * f, 2 * p)) + " key-down 2",
            std::to_string(std::max(2 * f, 2 * p) + 30) + " key-up 2",
            std::to_string(5 * p) + " pad-down 0",
            std::to_string(5 * p) + " pad-up 0",
            std::to_string(std::max(700u, 5 * p)) + " quit 0",
        };
        EXPECT_EQ(out, want) << "frames every " << f << " ms";
    }
    // Where the counts are not known (the bridge), a frame line never runs.
    ScriptRunner r;
    script_runner_start(&r, &s);
    std::vector<ScriptEvent> due;
    // This form of the call passes a time and a state but no counts. Even "frame 0 poll 0" then
    // stays unmet, and everything behind it waits too.
    for (uint32_t t = 0; t < 5000; t += 10) script_runner_take(&r, t, -1, &due);
    EXPECT_TRUE(due.empty());
}

// One bad script and the exact message it must give. The text is a std::string and not a char
// pointer so that it can hold a NUL byte.
struct BadLine {
    std::string text;
    // The same line can be fine for one user and wrong for the other: the bridge takes controller
    // lines with plain times, while the simulator also has keys, shots, game states, frames and a
    // deadline.
    ScriptUser user;
    const char *error;
};

// Test names and failure messages show the expected error, not raw bytes.
void PrintTo(const BadLine &c, std::ostream *os) { *os << '"' << c.error << '"'; }

class ScriptErrors : public ::testing::TestWithParam<BadLine> {};

TEST_P(ScriptErrors, NameFileLineAndReason) {
    const BadLine &c = GetParam();
    Script s;
    std::string error;
    EXPECT_FALSE(script_parse(c.text, "play.script", c.user, &s, &error));
    EXPECT_EQ(error, c.error);
    // A script is taken whole or not at all: even when good lines come before the bad one, none of
    // their events remain.
    EXPECT_TRUE(s.events.empty());
}

// Neither of the two counts in a frame line may go back, so frame 8 poll 8 after frame 9 poll 7 is
// refused although its poll is higher. Texts that contain a NUL carry the `s` suffix; without it
// the string would end at the NUL. The last argument names the cases line0, line1 and so on by
// their index, because a test name may hold only letters, digits and underscores while the
// messages are full of other characters. Inserting a case renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptErrors,
    ::testing::Values(
        BadLine{"100 press MIDDLE\n200 jump\n", SCRIPT_FOR_SIMULATOR,
                "play.script:2: unknown verb 'jump' (press release tap pad stick rc-stick controller shot quit)"},
        BadLine{"1.5 press MIDDLE\n", SCRIPT_FOR_SIMULATOR, "play.script:1: time '1.5' is not 0..100000000 ms"},
        BadLine{"-5 press MIDDLE\n", SCRIPT_FOR_SIMULATOR,
                "play.script:1: time '-5' is not MS, +MS, STATE[+MS] (TITLE SERVE PLAY LEVEL_CLEAR GAME_OVER) or "
                "frame F poll P"},
        BadLine{"frame 3 press MIDDLE\n", SCRIPT_FOR_SIMULATOR,
                "play.script:1: expected: frame F poll P VERB ... (F and P 0..100000000)"},
        BadLine{"frame 3 poll x press MIDDLE\n", SCRIPT_FOR_SIMULATOR,
                "play.script:1: expected: frame F poll P VERB ... (F and P 0..100000000)"},
        BadLine{"frame 3 poll 2\n", SCRIPT_FOR_SIMULATOR, "play.script:1: a time needs a verb after it"},
        BadLine{"frame 9 poll 7 press LEFT\nframe 9 poll 6 release LEFT\n", SCRIPT_FOR_SIMULATOR,
                "play.script:2: frame 9 poll 6 is before an earlier line's frame 9 poll 7"},
        BadLine{"frame 9 poll 7 press LEFT\nframe 8 poll 8 release LEFT\n", SCRIPT_FOR_SIMULATOR,
                "play.script:2: frame 8 poll 8 is before an earlier line's frame 9 poll 7"},
        BadLine{"frame 1 poll 1 pad A down\n", SCRIPT_FOR_BRIDGE,
                "play.script:1: 'frame' waits for the game's frames; the bridge does not see the game"},
        BadLine{"+x quit\n", SCRIPT_FOR_SIMULATOR, "play.script:1: time '+x' is not +MS"},
        BadLine{"PLAY+x quit\n", SCRIPT_FOR_SIMULATOR, "play.script:1: time 'PLAY+x' is not PLAY+MS"},
        BadLine{"1300 press MIDDLE\n+10 release MIDDLE\n# fine\n1200 quit\n", SCRIPT_FOR_SIMULATOR,
                "play.script:4: time 1200 is before an earlier line's 1300"},
        BadLine{"100\n", SCRIPT_FOR_SIMULATOR, "play.script:1: a time needs a verb after it"},
        BadLine{"100 press UP\n", SCRIPT_FOR_SIMULATOR,
                "play.script:1: unknown key 'UP' (MIDDLE LEFT RIGHT PLAY BACK or 0..7)"},
        BadLine{"100 press 8\n", SCRIPT_FOR_SIMULATOR,
                "play.script:1: unknown key '8' (MIDDLE LEFT RIGHT PLAY BACK or 0..7)"},
        BadLine{"100 press\n", SCRIPT_FOR_SIMULATOR, "play.script:1: expected: TIME press KEY"},
        BadLine{"100 tap LEFT 0\n", SCRIPT_FOR_SIMULATOR, "play.script:1: tap length '0' is not 1..60000 ms"},
        BadLine{"100 pad Z down\n", SCRIPT_FOR_SIMULATOR,
                "play.script:1: unknown button 'Z' (A B X Y L1 R1 L2 R2 SELECT START L3 R3 MODE or 0..15)"},
        BadLine{"100 pad A pressed\n", SCRIPT_FOR_SIMULATOR, "play.script:1: expected: TIME pad BUTTON down|up|tap [MS]"},
        BadLine{"100 stick 12 0\n", SCRIPT_FOR_SIMULATOR, "play.script:1: axis '12' is not 0..11"},
        BadLine{"100 rc-stick 3 -10001\n", SCRIPT_FOR_SIMULATOR,
                "play.script:1: axis value '-10001' is not -10000..10000"},
        BadLine{"100 stick 0\n", SCRIPT_FOR_SIMULATOR, "play.script:1: expected: TIME stick AXIS VALUE"},
        BadLine{"100 controller joystick\n", SCRIPT_FOR_SIMULATOR,
                "play.script:1: expected: TIME controller gamepad|rc|off"},
        BadLine{"100 quit now\n", SCRIPT_FOR_SIMULATOR, "play.script:1: expected: TIME quit"},
        BadLine{"100 pad A down\n200 press MIDDLE\n", SCRIPT_FOR_BRIDGE,
                "play.script:2: 'press' is a goggle key line; the bridge relays only controller lines"},
        BadLine{"100 shot a.png\n", SCRIPT_FOR_BRIDGE,
                "play.script:1: 'shot' is a simulator line; the bridge has no screen"},
        BadLine{"GAME_OVER+100 pad A tap\n", SCRIPT_FOR_BRIDGE,
                "play.script:1: 'GAME_OVER+100' waits for a game state; the bridge does not see the game"},
        BadLine{"deadline 5000\n", SCRIPT_FOR_BRIDGE,
                "play.script:1: 'deadline' is a simulator line; the bridge's lines wait for nothing but time"},
        BadLine{"deadline 0\n", SCRIPT_FOR_SIMULATOR, "play.script:1: expected: deadline MS (1..100000000)"},
        BadLine{"deadline\n", SCRIPT_FOR_SIMULATOR, "play.script:1: expected: deadline MS (1..100000000)"},
        BadLine{"deadline 9000\n100 quit\ndeadline 5000\n", SCRIPT_FOR_SIMULATOR,
                "play.script:3: a second deadline (the first is on line 1)"},
        BadLine{"100 deadline\n", SCRIPT_FOR_SIMULATOR, "play.script:1: a deadline line has no time: deadline MS"},
        // A number is digits; a sign only where the range has negative ones.
        BadLine{"100 press -0\n", SCRIPT_FOR_SIMULATOR,
                "play.script:1: unknown key '-0' (MIDDLE LEFT RIGHT PLAY BACK or 0..7)"},
        BadLine{"100 pad -0 down\n", SCRIPT_FOR_SIMULATOR,
                "play.script:1: unknown button '-0' (A B X Y L1 R1 L2 R2 SELECT START L3 R3 MODE or 0..15)"},
        BadLine{"100 stick -0 500\n", SCRIPT_FOR_SIMULATOR, "play.script:1: axis '-0' is not 0..11"},
        // Raw bytes come out escaped, and a NUL cuts neither the word nor the message.
        BadLine{"100 press 5\0x\n"s, SCRIPT_FOR_SIMULATOR,
                "play.script:1: unknown key '5\\x00x' (MIDDLE LEFT RIGHT PLAY BACK or 0..7)"},
        BadLine{"100 pr\0ess MIDDLE\n"s, SCRIPT_FOR_SIMULATOR,
                "play.script:1: unknown verb 'pr\\x00ess' (press release tap pad stick rc-stick controller shot quit)"},
        BadLine{"100 press \x1b]0;owned\x07\x1b[2J\n", SCRIPT_FOR_SIMULATOR,
                "play.script:1: unknown key '\\x1b]0;owned\\x07\\x1b[2J' (MIDDLE LEFT RIGHT PLAY BACK or 0..7)"},
        BadLine{"100 shot out/a\x1b[2J.png\n", SCRIPT_FOR_SIMULATOR,
                "play.script:1: the shot's file name 'out/a\\x1b[2J.png' holds a control byte"},
        // '#' starts a comment wherever it stands: a file name cannot hold one.
        BadLine{"100 shot take#2.png\n", SCRIPT_FOR_SIMULATOR,
                "play.script:1: '#' starts a comment, so the shot would go to 'take', not 'take#2.png': a file name "
                "cannot hold a '#'"}),
    [](const ::testing::TestParamInfo<BadLine> &i) { return "line" + std::to_string(i.index); });

TEST(ScriptParse, ADeadlineIsKeptApartFromTheLines) {
    const Script s = parse_ok("TITLE+100 tap MIDDLE\n# a safety net\ndeadline 30000   # half a minute\nGAME_OVER quit\n");
    EXPECT_EQ(s.deadline_ms, 30000u);
    EXPECT_EQ(s.deadline_line, 3);
    // The deadline is not an event, and the tap is stored as a single one; the runner splits it
    // into down and up when it plays.
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[1].line, 4);
    // 0 means that the script has no deadline. It cannot be confused with a written one, since
    // "deadline 0" is an error.
    EXPECT_EQ(parse_ok("100 quit\n").deadline_ms, 0u);
}

TEST(ScriptParse, ACommentAfterABlankLeavesTheShotsNameWhole) {
    // The comment may follow a blank or a tab, and neither ends up in the file name. For a key, a
    // '#' directly after the word is fine as well: "MIDDLE# glued" is read as MIDDLE, key 0. In a
    // shot's name the same thing is an error, because the name would be cut silently.
    const Script s = parse_ok("100 shot out/a.png   # the title\n200 shot b.png\t#\n300 press MIDDLE# glued\n");
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events[0].text, "out/a.png");
    EXPECT_EQ(s.events[1].text, "b.png");
    EXPECT_EQ(s.events[2].a, 0);
}

TEST(ScriptParse, APressInTheLineThatConnectsTheControllerGetsANote) {
    // The parse succeeds; a note is advice and not an error. Only the first line gets one, as the
    // controller is already connected when the second tap comes.
    Script s = parse_ok("500 pad A tap\n+100 pad A tap\n", SCRIPT_FOR_BRIDGE);
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_EQ(s.notes[0], "t.script:1: 'pad A tap' connects the controller, and the game takes its first frame as where "
                          "the buttons stand: it sees A held, not pressed (connect it with a 'controller gamepad' "
                          "line before)");
    // No note when something else connects the controller first, be it a controller line or a
    // stick line. "pad A up" connects it too, but with no button held there is no press to lose.
    EXPECT_TRUE(parse_ok("0 controller gamepad\n500 pad A tap\n").notes.empty());
    EXPECT_TRUE(parse_ok("0 stick 0 500\n500 pad START down\n").notes.empty());
    EXPECT_TRUE(parse_ok("0 pad A up\n").notes.empty());
    // Turning the controller off makes the next pad line a connecting one again, so the press at
    // 200 gets the note.
    EXPECT_EQ(parse_ok("0 controller rc\n100 controller off\n200 pad B down\n").notes.size(), 1u);
}

TEST(ScriptLoad, UnreadableFileSaysSo) {
    Script s;
    std::string error;
    // No line number in the message, since no line was read: just the path and the system's
    // reason.
    EXPECT_FALSE(script_load("/nonexistent/play.script", SCRIPT_FOR_BRIDGE, &s, &error));
    EXPECT_EQ(error, "/nonexistent/play.script: cannot read: No such file or directory");
}

// A folder would read as an empty script (a run that does nothing it was
// asked), a FIFO would hang the open until something writes to it.
TEST(ScriptLoad, OnlyARegularFileIsAScript) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/brikfall-script-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string fifo = dir + "/play.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // A socket cannot even be opened (ENXIO); it is still named for what it is.
    const std::string sock = dir + "/play.sock";
    const int sfd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds. The address was zeroed, so the path is
    // always terminated.
    sock.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(sfd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // Closing the descriptor does not remove the socket's file, so the path still names a socket
    // when script_load looks at it.
    close(sfd);
    // A folder, a FIFO, a socket and a character device must all be refused with the same words,
    // without hanging on the FIFO and without an error from open for the socket.
    for (const std::string &path : {dir, fifo, sock, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        Script s;
        std::string error;
        EXPECT_FALSE(script_load(path, SCRIPT_FOR_BRIDGE, &s, &error));
        EXPECT_EQ(error, path + ": not a regular file");
        EXPECT_TRUE(s.events.empty());
    }
    // A link to a regular file is that file.
    std::ofstream(dir + "/real.script") << "100 pad A tap\n";
    ASSERT_EQ(symlink((dir + "/real.script").c_str(), (dir + "/link.script").c_str()), 0);
    Script s;
    std::string error;
    EXPECT_TRUE(script_load(dir + "/link.script", SCRIPT_FOR_BRIDGE, &s, &error)) << error;
    EXPECT_FALSE(s.events.empty());
    // Removes the files, the link and the folder together. The path comes from the fixed prefix
    // above and mkdtemp's letters and digits, so it needs no quoting in the shell.
    EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

TEST(ScriptApply, ControllerLinesDriveTheInputState) {
    Script s;
    std::string error;
    // The events are applied by hand, one by one and in order, so the times in the script play no
    // part here.
    ASSERT_TRUE(script_parse("0 pad A down\n10 stick 0 -6000\n20 rc-stick 3 -9000\n30 controller off\n"
                             "40 controller gamepad\n50 press MIDDLE\n",
                             "c", SCRIPT_FOR_SIMULATOR, &s, &error))
        << error;
    BridgeInput in;
    // Starts as an RC transmitter so that the switch to a gamepad by the first pad line can be
    // seen.
    bridge_input_reset(&in, BRIDGE_TYPE_RC);

    ASSERT_TRUE(script_apply_controller(s.events[0], &in)); // a pad line connects a gamepad
    EXPECT_TRUE(in.live);
    EXPECT_EQ(in.type, BRIDGE_TYPE_GAMEPAD);
    EXPECT_EQ(in.buttons, 0x0001);
    // The down counts as one press of button 0. The counter is separate from the bit in `buttons`,
    // which only says that A is held now.
    EXPECT_EQ(in.press_counters[0], 1);

    ASSERT_TRUE(script_apply_controller(s.events[1], &in));
    EXPECT_EQ(in.axes[0], -6000);

    // A stick line that does not fit the current type changes the type; no controller line is
    // needed between the two.
    ASSERT_TRUE(script_apply_controller(s.events[2], &in)); // rc-stick: now an RC transmitter
    EXPECT_EQ(in.type, BRIDGE_TYPE_RC);
    EXPECT_EQ(in.axes[3], -9000);

    ASSERT_TRUE(script_apply_controller(s.events[3], &in)); // gone: nothing held, presses kept
    EXPECT_FALSE(in.live);
    EXPECT_EQ(in.buttons, 0);
    // Axis 0 was set by the gamepad's stick line and is back at its centre once the controller is
    // off.
    EXPECT_EQ(in.axes[0], 0);
    EXPECT_EQ(in.press_counters[0], 1);

    // Coming back needs no button or stick: the controller line alone makes the input live again,
    // as a gamepad.
    ASSERT_TRUE(script_apply_controller(s.events[4], &in));
    EXPECT_TRUE(in.live);
    EXPECT_EQ(in.type, BRIDGE_TYPE_GAMEPAD);

    // The result says whether the event was one for the controller. On false the caller knows that
    // it has to deal with the event itself.
    EXPECT_FALSE(script_apply_controller(s.events[5], &in)); // a goggle key is not the controller's
}

} // namespace
