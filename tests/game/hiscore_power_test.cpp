// Power cuts during a best-score save, in the situations the plain case does
// not show: the very first save (no file yet), a save over a temporary file
// left by an earlier cut, and a save that runs out of space half way through
// its write. The save is cut after each of its operations in turn (a forked
// child ends at that operation, sim/fake_record.h); the file afterwards holds
// exactly the previous content or exactly the new number, never an empty or
// partial one, a later load reads one of the two, and the next save works.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "sim/fake_record.h"
#include "src/game/hiscore.h"
#include "src/game/hiscore_internal.h"
#include "tests/game/best_score_folder.h"
#include "tests/game/game_fixture.h"

namespace {

class HiscorePowerCut : public BestScoreFolderTest {
protected:
    static void put(const std::string &path, const std::optional<std::string> &text) {
        unlink(path.c_str());
        if (text) std::ofstream(path, std::ios::binary) << *text;
    }
};

struct Situation {
    const char *name;
    std::optional<std::string> old_file; // nullopt: no file
    std::optional<std::string> old_tmp;  // a temporary file left behind, or none
    long space_bytes;                    // -1: unlimited
    int best;
    bool save_can_succeed;
};

TEST_F(HiscorePowerCut, AfterEveryOperationTheOldOrTheNewNumberIsLeft) {
    const Situation situations[] = {
        {"first save ever", std::nullopt, std::nullopt, -1, 200, true},
        {"over a temporary file of an earlier cut", "100\n", "garbage longer than any number", -1, 200, true},
        {"the largest score over a negative one", "-5\n", std::nullopt, -1, 2147483647, true},
        {"storage full after two bytes of the write", "100\n", std::nullopt, 2, 500, false},
    };
    constexpr int CUT_STATUS = 77;
    for (const Situation &s : situations) {
        SCOPED_TRACE(s.name);
        const std::string fresh = std::to_string(s.best) + "\n";
        int old_best = 0;
        if (s.old_file) hiscore_parse(s.old_file->data(), s.old_file->size(), &old_best);

        // How many operations the save takes in this situation.
        put(file(), s.old_file);
        put(tmp_file(), s.old_tmp);
        fake_record_reset();
        fake_record().space_bytes = s.space_bytes;
        game.best = s.best;
        hiscore_save();
        const int steps = fake_record().operations;
        ASSERT_GE(steps, s.save_can_succeed ? 5 : 2);
        EXPECT_EQ(get(file()), s.save_can_succeed ? std::optional<std::string>(fresh) : s.old_file);

        bool saw_new = false;
        for (int cut = 1; cut <= steps; ++cut) {
            SCOPED_TRACE(testing::Message() << "power cut after operation " << cut << " of " << steps);
            put(file(), s.old_file);
            put(tmp_file(), s.old_tmp);
            fflush(nullptr);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                put(tmp_file(getpid()), s.old_tmp); // the child's own name
                fake_record_reset();
                fake_record().space_bytes = s.space_bytes;
                fake_record().power_cut_after = cut;
                fake_record().power_cut_status = CUT_STATUS;
                game.best = s.best;
                hiscore_save();
                _exit(0); // the save ended before the cut: a fault of the test
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), CUT_STATUS);

            const std::optional<std::string> left = get(file());
            const bool is_old = left == s.old_file;
            const bool is_new = s.save_can_succeed && left == std::optional<std::string>(fresh);
            EXPECT_TRUE(is_old || is_new) << "the file holds \"" << left.value_or("<none>") << "\"";
            EXPECT_FALSE(saw_new && is_old) << "a later cut went back to the old number";
            saw_new = saw_new || (is_new && !is_old);

            fake_record_reset();
            hiscore_load();
            EXPECT_EQ(game.best, is_new && !is_old ? s.best : old_best);
            // Power is back: the next qualifying game over saves normally.
            game.best = 4242;
            hiscore_save();
            EXPECT_EQ(get(file()), std::optional<std::string>("4242\n"));
            EXPECT_FALSE(get(tmp_file()).has_value()) << "the temporary file is gone after a good save";
        }
        EXPECT_EQ(saw_new, s.save_can_succeed) << "the last cuts come after the rename";
    }
}

} // namespace
