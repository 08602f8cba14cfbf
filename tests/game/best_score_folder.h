// A fresh best-score folder for a case: /record/ is mapped into a new
// temporary folder holding norax-x/data, which goes, with whatever the case
// left in it, when the case ends.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "src/game/hiscore.h"
#include "src/game/hiscore_internal.h"
#include "tests/game/game_fixture.h"

class BestScoreFolderTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        char tmpl[] = "/tmp/brikfall-record-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ASSERT_EQ(mkdir((root_ + "/norax-x").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(data().c_str(), 0755), 0);
        standin_set_record_dir(root_.c_str());
    }
    void TearDown() override {
        EXPECT_EQ(system(("rm -rf " + root_).c_str()), 0);
        GameTest::TearDown();
    }

    std::string data() const { return root_ + "/norax-x/data"; }
    std::string file() const { return data() + "/brikfall.hi"; }
    // The temporary file a save of the process `pid` writes (this one's by
    // default).
    std::string tmp_file(pid_t pid = getpid()) const {
        char seam[128];
        EXPECT_TRUE(hiscore_tmp_path(static_cast<long>(pid), 0, seam, sizeof seam));
        return root_ + "/" + (seam + sizeof "/record/" - 1);
    }

    // What the file holds, or nothing when it cannot be read.
    static std::optional<std::string> get(const std::string &path) {
        std::ifstream f(path, std::ios::binary);
        if (!f) return std::nullopt;
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    std::string root_;
};
