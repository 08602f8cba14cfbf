// The best-score file: loading, saving at game over, and what a save leaves
// behind when the storage is read-only, full, or loses power half way.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/fake_record.h"
#include "src/game/hiscore.h"
#include "src/game/hiscore_internal.h"
#include "tests/game/best_score_folder.h"
#include "tests/game/game_fixture.h"

namespace {

class HiscoreTest : public BestScoreFolderTest {
protected:
    void write_file(const std::string &text) const {
        std::ofstream f(file(), std::ios::binary | std::ios::trunc);
        f << text;
    }
    bool exists(const std::string &path) const { return access(path.c_str(), F_OK) == 0; }
    std::string read_file() const {
        std::ifstream f(file(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    // The game ends: the last ball of the last life falls out.
    void end_game_with(int score) {
        start_play();
        game.lives = 1;
        game.score = score;
        add_ball(640, 759, 0, 400);
        game_update(KEY_NONE, 0.01f, 0.0f, monotonic_ms());
        ASSERT_EQ(game.state, STATE_GAME_OVER);
    }
};

TEST_F(HiscoreTest, NoFileGivesZeroAndTheFirstGameOverWritesIt) {
    game.best = 55;
    hiscore_load();
    EXPECT_EQ(game.best, 0);
    end_game_with(0);
    EXPECT_EQ(read_file(), "0\n");
    EXPECT_FALSE(exists(tmp_file()));
}

struct LoadCase {
    const char *name;
    std::string text;
    int best;
};

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

class HiscoreLoadTest : public HiscoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(HiscoreLoadTest, ReadsOneNumberLikeScanf) {
    write_file(GetParam().text);
    game.best = 31337;
    hiscore_load();
    EXPECT_EQ(game.best, GetParam().best);
}

INSTANTIATE_TEST_SUITE_P(
    Hiscore, HiscoreLoadTest,
    ::testing::Values(LoadCase{"WithNewline", "1234\n", 1234}, LoadCase{"WithoutNewline", "1234", 1234},
                      LoadCase{"LeadingSpace", " \t\r\n  42\n", 42}, LoadCase{"TrailingJunk", "12abc", 12},
                      LoadCase{"Plus", "+8\n", 8}, LoadCase{"Negative", "-17\n", -17},
                      LoadCase{"LargestInt", "2147483647\n", INT_MAX},
                      LoadCase{"SmallestInt", "-2147483648\n", INT_MIN},
                      LoadCase{"OneTooLarge", "2147483648\n", 0}, LoadCase{"OneTooSmall", "-2147483649\n", 0},
                      LoadCase{"FarTooLarge", "99999999999999999999999\n", 0},
                      LoadCase{"LeadingZeros", "000000000000000000000001234\n", 1234},
                      LoadCase{"Empty", "", 0}, LoadCase{"OnlySpace", "  \n", 0}, LoadCase{"Garbage", "abc\n", 0},
                      LoadCase{"SignAlone", "-\n", 0}, LoadCase{"SpaceAfterSign", "- 5\n", 0},
                      LoadCase{"Hex", "0x1F\n", 0}, LoadCase{"NulByte", std::string("\0" "77", 3), 0},
                      // Longer than one read: the number straddles the pieces.
                      LoadCase{"AfterLongSpace", std::string(100, ' ') + "9876\n", 9876},
                      LoadCase{"HugeDigitRun", std::string(100000, '7'), 0}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST_F(HiscoreTest, UnreadableFileGivesZero) {
    ASSERT_EQ(mkdir(file().c_str(), 0755), 0); // a directory where the file should be
    game.best = 99;
    hiscore_load();
    EXPECT_EQ(game.best, 0);
    rmdir(file().c_str());
}

TEST_F(HiscoreTest, GameBelowTheBestLeavesTheFileAlone) {
    write_file("5000");
    hiscore_load();
    const int loaded = fake_record().operations;
    end_game_with(4999);
    EXPECT_EQ(game.best, 5000);
    EXPECT_EQ(read_file(), "5000");
    EXPECT_EQ(fake_record().operations, loaded) << "nothing touched the folder";
}

TEST_F(HiscoreTest, GameAtOrAboveTheBestIsWritten) {
    write_file("5000\n");
    hiscore_load();
    const int loaded = fake_record().operations;
    end_game_with(5000);
    EXPECT_EQ(read_file(), "5000\n") << "a tie rewrites the same number";
    EXPECT_GT(fake_record().operations, loaded);
    end_game_with(123456);
    EXPECT_EQ(game.best, 123456);
    EXPECT_EQ(read_file(), "123456\n");
    EXPECT_FALSE(exists(tmp_file()));
}

TEST_F(HiscoreTest, SaveReplacesAStaleTemporaryFile) {
    write_file("10\n");
    {
        std::ofstream f(tmp_file());
        f << "garbage that is longer than the number";
    }
    game.best = 20;
    hiscore_save();
    EXPECT_EQ(read_file(), "20\n");
    EXPECT_FALSE(exists(tmp_file()));
}

TEST_F(HiscoreTest, ReadOnlyStorageIsSilentAndKeepsTheBest) {
    write_file("100\n");
    fake_record().readonly_errno = EROFS;
    testing::internal::CaptureStderr();
    end_game_with(500);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(game.best, 500);
    EXPECT_EQ(read_file(), "100\n");
    hiscore_load();
    EXPECT_EQ(game.best, 100);
}

class HiscoreSpaceTest : public HiscoreTest, public ::testing::WithParamInterface<long> {};

// The storage fills up after 0, 1 or 3 of the four bytes of "500\n".
TEST_P(HiscoreSpaceTest, OutOfSpaceIsSilentAndKeepsTheOldFile) {
    write_file("100\n");
    fake_record().space_bytes = GetParam();
    testing::internal::CaptureStderr();
    end_game_with(500);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(game.best, 500);
    EXPECT_EQ(read_file(), "100\n");
    EXPECT_FALSE(exists(tmp_file())) << "the partial temporary file is removed";

    // Space again: the next qualifying game over saves.
    fake_record().space_bytes = -1;
    end_game_with(600);
    EXPECT_EQ(read_file(), "600\n");
}

INSTANTIATE_TEST_SUITE_P(Hiscore, HiscoreSpaceTest, ::testing::Values(0L, 1L, 3L));

// A write that returns 0 stored nothing and says no more; trying again would
// loop for as long as the storage keeps doing it. It is a failed save: the
// old file stays, the temporary one goes. (Storage that would have taken the
// bytes at the fourth try shows a save that kept trying.)
TEST_F(HiscoreTest, AWriteThatStoresNothingIsAFailedSave) {
    for (const int zero_writes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << zero_writes << " writes of 0 bytes");
        write_file("100\n");
        fake_record().zero_writes = zero_writes;
        end_game_with(500);
        EXPECT_EQ(game.best, 500);
        EXPECT_EQ(read_file(), "100\n");
        EXPECT_FALSE(exists(tmp_file()));
        fake_record().zero_writes = 0;
    }
}

TEST_F(HiscoreTest, MissingFolderIsSilent) {
    standin_set_record_dir((root_ + "/nowhere").c_str());
    testing::internal::CaptureStderr();
    game.best = 77;
    hiscore_save();
    hiscore_load();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(game.best, 0);
}

// A power cut after each operation of a save, in a forked child: the file
// holds the old number until the rename, the new one after it, and never
// anything else. A later load reads one of the two and a later save works.
TEST_F(HiscoreTest, PowerCutAtAnyStepLeavesTheOldOrTheNewNumber) {
    write_file("100\n");
    game.best = 200;
    hiscore_save();
    const int steps = fake_record().operations;
    // The folder opened and closed (the look for leftovers of dead savers),
    // then open, write, fsync, close, rename (and the folder sync).
    ASSERT_GE(steps, 7);
    constexpr int RENAME_STEP = 7;

    constexpr int CUT_STATUS = 77;
    for (int cut = 1; cut <= steps; ++cut) {
        SCOPED_TRACE(testing::Message() << "power cut after operation " << cut);
        write_file("100\n");
        unlink(tmp_file().c_str());
        fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            fake_record_reset();
            fake_record().power_cut_after = cut;
            fake_record().power_cut_status = CUT_STATUS;
            game.best = 200;
            hiscore_save();
            _exit(0); // the save ended before the cut: a fault of the test
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), CUT_STATUS);
        EXPECT_EQ(read_file(), cut < RENAME_STEP ? "100\n" : "200\n");

        hiscore_load();
        EXPECT_EQ(game.best, cut < RENAME_STEP ? 100 : 200);
        game.best = 300;
        hiscore_save();
        EXPECT_EQ(read_file(), "300\n");
        EXPECT_FALSE(exists(tmp_file()));
    }
}

TEST_F(HiscoreTest, ParseHelper) {
    int v = -1;
    EXPECT_TRUE(hiscore_parse("  -0", 4, &v));
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(hiscore_parse("1234", 0, &v)) << "the length is respected";
    EXPECT_TRUE(hiscore_parse("1234", 2, &v));
    EXPECT_EQ(v, 12);
}

} // namespace
