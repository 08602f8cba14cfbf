// The best-score folder when something else is in it: links planted where the
// save writes, a FIFO, folder or device where the file should be, and a second
// game saving at the same time. The game runs as root, so a save must never
// write through a link, and a load must never block or read anything but a
// regular file.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/fake_record.h"
#include "src/game/hiscore.h"
#include "src/game/hiscore_internal.h"
#include "tests/game/best_score_folder.h"
#include "tests/game/game_fixture.h"

namespace {

class HiscoreHostile : public BestScoreFolderTest {
protected:
    // Somewhere outside the folder that a link could aim the save at.
    std::string victim() const { return root_ + "/victim"; }

    static bool is_regular_file(const std::string &path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    static bool is_link(const std::string &path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
};

// A link at the fixed temporary name of earlier versions, at this process's
// own temporary name, and at the best file itself; aimed at a file that holds
// something precious, or at a name that does not exist yet (a create through
// it would make a new file anywhere). The save writes a regular file, and
// what the link points at stays exactly as it was.
TEST_F(HiscoreHostile, ASaveNeverWritesThroughALink) {
    struct Case {
        const char *name;
        bool at_old_fixed_name;
        bool at_own_name;
        bool at_best_file;
        bool victim_exists;
    };
    const Case cases[] = {
        {"at brikfall.hi.tmp, to a file", true, false, false, true},
        {"at brikfall.hi.tmp, to no file", true, false, false, false},
        {"at the own temporary name, to a file", false, true, false, true},
        {"at the own temporary name, to no file", false, true, false, false},
        {"at brikfall.hi, to a file", false, false, true, true},
        {"at every name at once", true, true, true, true},
    };
    const std::string precious = "root:x:0:0:root:/root:/bin/sh\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(victim().c_str());
        unlink(file().c_str());
        unlink(tmp_file().c_str());
        unlink((file() + ".tmp").c_str());
        if (c.victim_exists) std::ofstream(victim(), std::ios::binary) << precious;
        if (!c.at_best_file) std::ofstream(file(), std::ios::binary) << "10\n";
        if (c.at_old_fixed_name) {
            ASSERT_EQ(symlink(victim().c_str(), (file() + ".tmp").c_str()), 0);
        }
        if (c.at_own_name) {
            ASSERT_EQ(symlink(victim().c_str(), tmp_file().c_str()), 0);
        }
        if (c.at_best_file) {
            ASSERT_EQ(symlink(victim().c_str(), file().c_str()), 0);
        }

        game.best = 4321;
        hiscore_save();

        EXPECT_EQ(get(victim()), c.victim_exists ? std::optional<std::string>(precious) : std::nullopt);
        EXPECT_TRUE(is_regular_file(file())) << "the best file is a regular file of its own";
        EXPECT_EQ(get(file()), std::optional<std::string>("4321\n"));
        EXPECT_FALSE(is_link(tmp_file()) || is_regular_file(tmp_file())) << "the own temporary name is gone";
        // The old fixed name is no longer used: a link there is left alone.
        EXPECT_EQ(is_link(file() + ".tmp"), c.at_old_fixed_name);
        hiscore_load();
        EXPECT_EQ(game.best, 4321);
    }
}

// What is at the best file's path instead of a file: the load returns at once
// with best 0, whatever could be read from it, and a later save puts a
// regular file in place of it where it can.
TEST_F(HiscoreHostile, ALoadReadsOnlyARegularFileAndNeverBlocks) {
    struct Case {
        const char *name;
        void (*make)(const std::string &path);
    };
    const Case cases[] = {
        {"a FIFO nobody writes to", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"a folder", [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
        {"a link to a character device", [](const std::string &p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf " + file()).c_str()), 0);
        c.make(file());
        game.best = 99;
        hiscore_load(); // a blocking open here would hang the test
        EXPECT_EQ(game.best, 0);
    }

    // A FIFO that does hold a number (a writer keeps it open) is still not a
    // best-score file.
    ASSERT_EQ(system(("rm -rf " + file()).c_str()), 0);
    ASSERT_EQ(mkfifo(file().c_str(), 0644), 0);
    const int writer = open(file().c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "777\n", 4), 4);
    game.best = 99;
    hiscore_load();
    EXPECT_EQ(game.best, 0);
    close(writer);

    // The save replaces the FIFO with the file.
    game.best = 55;
    hiscore_save();
    EXPECT_TRUE(is_regular_file(file()));
    hiscore_load();
    EXPECT_EQ(game.best, 55);
}

// Nothing but a regular file is even opened: a device's open runs its driver
// (a watchdog that arms on open, a modem that dials), a FIFO's wakes a writer.
// The kernel reports every open of a file to a watch on it (inotify's
// IN_OPEN; finding a file with O_PATH is not an open), so a node of its own
// in the test's folder (a copy of /dev/null's numbers, nobody else's) shows
// whether the load opened it. Before, the load opened first and looked after.
// A link to a regular file is opened and read as before.
TEST_F(HiscoreHostile, ALoadOpensNoDeviceNodeOrFifoAtAll) {
    const std::string node = root_ + "/node";
    struct Case {
        const char *name;
        bool device;        // a character device node, else a FIFO
        bool through_link;  // brikfall.hi is a link to it, else it is the node
    };
    const Case cases[] = {
        {"a link to a character device", true, true},
        {"a character device", true, false},
        {"a link to a FIFO", false, true},
        {"a FIFO", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf " + file() + " " + node).c_str()), 0);
        const std::string at = c.through_link ? node : file();
        if (c.device) {
            if (mknod(at.c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0) {
                GTEST_SKIP() << "mknod: not root";
            }
        } else {
            ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
        }
        if (c.through_link) {
            ASSERT_EQ(symlink(node.c_str(), file().c_str()), 0);
        }
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, at.c_str(), IN_OPEN), 0);
        game.best = 99;
        hiscore_load();
        EXPECT_EQ(game.best, 0);
        alignas(inotify_event) char events[4096];
        EXPECT_EQ(read(watch, events, sizeof events), -1) << "the load opened it";
        close(watch);
    }

    // The control: the same watch sees the open of a regular file behind a
    // link, which loads.
    ASSERT_EQ(system(("rm -rf " + file() + " " + node).c_str()), 0);
    std::ofstream(node, std::ios::binary) << "4321\n";
    ASSERT_EQ(symlink(node.c_str(), file().c_str()), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, node.c_str(), IN_OPEN), 0);
    hiscore_load();
    EXPECT_EQ(game.best, 4321);
    alignas(inotify_event) char events[4096];
    EXPECT_GT(read(watch, events, sizeof events), 0) << "the watch sees an open";
    close(watch);
}

// Two games save over and over at the same time while a third process loads:
// every load finds one complete number, the old one or one of the two new
// ones, never an empty file or part of a number. (With one temporary name
// shared by all, a save truncated the other's file just before it was renamed
// into place.)
TEST_F(HiscoreHostile, TwoSaversAndALoaderNeverSeeAnEmptyOrPartialNumber) {
    constexpr int SAVES = 400;
    const int values[] = {123456789, 98765};
    std::ofstream(file(), std::ios::binary) << "5\n";
    fflush(nullptr);

    pid_t savers[2];
    for (int i = 0; i < 2; ++i) {
        savers[i] = fork();
        ASSERT_GE(savers[i], 0);
        if (savers[i] == 0) {
            fake_record_reset();
            for (int n = 0; n < SAVES; ++n) {
                game.best = values[i];
                hiscore_save();
            }
            _exit(0);
        }
    }

    int loads = 0, bad = 0;
    std::string bad_text;
    for (bool running = true; running;) {
        int done = 0;
        for (pid_t p : savers) done += waitpid(p, nullptr, WNOHANG) == p || kill(p, 0) != 0 ? 1 : 0;
        running = done < 2;
        // As the game loads it, and byte for byte.
        game.best = -1;
        hiscore_load();
        const std::optional<std::string> text = get(file());
        ++loads;
        const bool value_ok = game.best == 5 || game.best == values[0] || game.best == values[1];
        const bool text_ok = text == "5\n" || text == std::to_string(values[0]) + "\n" ||
                             text == std::to_string(values[1]) + "\n";
        if (!value_ok || !text_ok) {
            if (bad++ == 0) bad_text = text.value_or("<none>") + " (loaded " + std::to_string(game.best) + ")";
        }
    }
    for (pid_t p : savers) waitpid(p, nullptr, 0);
    EXPECT_EQ(bad, 0) << bad << " of " << loads << " loads were wrong, the first: \"" << bad_text << "\"";
    EXPECT_GT(loads, 10);
    // Nothing but the best file is left in the folder.
    EXPECT_EQ(system(("test \"$(ls -A " + data() + ")\" = brikfall.hi").c_str()), 0);
}

// A pseudo-terminal's slave planted at the best file's path, loaded by a
// game that leads its session without a controlling terminal (as a game
// started by a service manager does): the open must not make it the game's
// controlling terminal, or whoever holds the master could signal the game
// (^C, ^Z, a hang-up). It reads as no best score.
TEST_F(HiscoreHostile, APlantedTerminalNeverBecomesTheControllingTerminal) {
    const int probe = posix_openpt(O_RDWR | O_NOCTTY);
    if (probe < 0) GTEST_SKIP() << "no pseudo-terminals here";
    close(probe);
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setsid() < 0) _exit(10);
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(11);
        const char *slave = ptsname(master);
        if (slave == nullptr || symlink(slave, file().c_str()) != 0) _exit(12);
        if (open("/dev/tty", O_RDWR | O_NOCTTY) >= 0) _exit(13); // a terminal already: the case proves nothing
        game.best = 99;
        hiscore_load();
        if (game.best != 0) _exit(14);
        const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
        _exit(tty >= 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the load gave the game a controlling terminal; 1x: set-up step x failed";
}

// However large the file, the load reads a few KiB of it: start-up takes the
// same time with a 2 GB file there as with a 3-byte one. A number that has
// not ended within them was not written by a game and reads as none; one
// that ends within them reads as ever.
TEST_F(HiscoreHostile, ALoadReadsABoundedPrefixOfAnyFile) {
    struct Case {
        const char *name;
        std::string text;    // the start of the file
        off_t size;          // the file's size; beyond the text a hole (zero bytes)
        int best;
    };
    const std::string lots_of_spaces(1 << 20, ' ');
    const Case cases[] = {
        {"a number", "12\n", 3, 12},
        {"a number after 4000 blanks", std::string(4000, ' ') + "77\n", 4003, 77},
        {"a megabyte of blanks, then a number", lots_of_spaces + "5\n", (1 << 20) + 2, 0},
        {"64 KiB of the digit 0", std::string(1 << 16, '0'), 1 << 16, 0},
        {"2 GB, mostly a hole", "0000000000", 2047ll * 1024 * 1024, 0},
        // At the bound: 4097 bytes are read. A number still running at the
        // 4097th byte reads as none; one ended by it (its newline the 4097th
        // byte, or the file's end before) reads as ever.
        {"4090 blanks, then 1234567890", std::string(4090, ' ') + "1234567890", 4100, 0},
        {"4091 blanks, then 123456 and a newline", std::string(4091, ' ') + "123456\n", 4098, 0},
        {"4090 blanks, then 123456 and a newline", std::string(4090, ' ') + "123456\n", 4097, 123456},
        {"4090 blanks, then 123456 and a newline, then more", std::string(4090, ' ') + "123456\n99", 4099, 123456},
        {"4090 blanks, then 123456", std::string(4090, ' ') + "123456", 4096, 123456},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(file().c_str());
        {
            std::ofstream f(file(), std::ios::binary);
            f << c.text;
        }
        ASSERT_EQ(truncate(file().c_str(), c.size), 0);
        fake_record().bytes_read = 0;
        game.best = -1;
        hiscore_load();
        EXPECT_EQ(game.best, c.best);
        EXPECT_LE(fake_record().bytes_read, static_cast<long>(HISCORE_READ_LIMIT) + 1);
    }
    unlink(file().c_str());
}

// Saving processes that died (a power cut, kill -9) leave their temporary
// files behind. A save removes those of processes that no longer run, by
// name, whatever they are (a link goes, never what it points to); a folder
// it cannot remove stays; one of a process that runs is that process's, and
// names that only look like one are not the game's.
TEST_F(HiscoreHostile, ASaveRemovesTheLeftoversOfDeadSaversOnly) {
    fflush(nullptr);
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const pid_t alive = getppid();
    const std::string d = std::to_string(dead), a = std::to_string(alive);
    std::ofstream(victim(), std::ios::binary) << "precious\n";

    struct Entry {
        std::string name;
        enum { FILE, LINK, FOLDER } kind;
        bool stays;
    };
    const Entry entries[] = {
        {"brikfall.hi." + d + ".tmp", Entry::FILE, false},
        {"brikfall.hi." + d + ".3.tmp", Entry::FILE, false},
        {"brikfall.hi." + d + ".tmp.saved", Entry::FILE, true},
        {"brikfall.hi.0" + d + ".tmp", Entry::FILE, true},
        {"brikfall.hi.-" + d + ".tmp", Entry::FILE, true},
        {"brikfall.hix." + d + ".tmp", Entry::FILE, true},
        {"brikfall.hi." + a + ".tmp", Entry::FILE, true},
        {"brikfall.hi." + a + ".2.tmp", Entry::FILE, true},
        {"brikfall.hi.99999999999999999999.tmp", Entry::FILE, true},
    };
    const Entry dead_link = {"brikfall.hi." + d + ".1.tmp", Entry::LINK, false};
    const Entry dead_folder = {"brikfall.hi." + d + ".2.tmp", Entry::FOLDER, true};
    std::vector<Entry> all(std::begin(entries), std::end(entries));
    all.push_back(dead_link);
    all.push_back(dead_folder);
    for (const Entry &e : all) {
        const std::string path = data() + "/" + e.name;
        if (e.kind == Entry::FILE) {
            std::ofstream(path, std::ios::binary) << "1\n";
        } else if (e.kind == Entry::LINK) {
            ASSERT_EQ(symlink(victim().c_str(), path.c_str()), 0);
        } else {
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        }
    }

    game.best = 321;
    hiscore_save();
    EXPECT_EQ(get(file()), std::optional<std::string>("321\n"));
    for (const Entry &e : all) {
        struct stat st {};
        EXPECT_EQ(lstat((data() + "/" + e.name).c_str(), &st) == 0, e.stays) << e.name;
    }
    EXPECT_EQ(get(victim()), std::optional<std::string>("precious\n"));
}

// The leftover of a saver that still runs, but as another user: kill(pid, 0)
// answers EPERM, not ESRCH, and the file is that process's own. The save is
// made by a child that has become nobody (65534), since the test runs as
// root and kill answers root for anyone; the process whose temporary it is
// is this one, root's. A dead saver's leftover goes, as a control.
TEST_F(HiscoreHostile, ALeftoverOfASaverRunningAsAnotherUserIsKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    fflush(nullptr);
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string others = data() + "/brikfall.hi." + std::to_string(getpid()) + ".tmp";
    const std::string gone = data() + "/brikfall.hi." + std::to_string(dead) + ".tmp";
    std::ofstream(others, std::ios::binary) << "1\n";
    std::ofstream(gone, std::ios::binary) << "1\n";
    for (const std::string &dir : {root_, root_ + "/norax-x"}) ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod(data().c_str(), 0777), 0);

    const pid_t saver = fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        errno = 0;
        if (kill(getppid(), 0) == 0 || errno != EPERM) _exit(11); // the premise
        game.best = 654;
        hiscore_save();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "10: no setuid; 11: kill did not answer EPERM";
    EXPECT_EQ(get(file()), std::optional<std::string>("654\n"));
    EXPECT_TRUE(is_regular_file(others)) << "another user's saver's file was removed";
    EXPECT_FALSE(is_regular_file(gone)) << "the dead saver's leftover stayed";
}

// Something the save cannot remove at its own temporary name (a folder
// planted there): the save goes to another name of its own and still
// happens, and leaves no temporary file of its own behind.
TEST_F(HiscoreHostile, AFolderAtTheOwnTemporaryNameDoesNotLoseTheSave) {
    ASSERT_EQ(mkdir(tmp_file().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tmp_file() + "/inside").c_str(), 0755), 0);
    std::ofstream(file(), std::ios::binary) << "10\n";
    game.best = 4321;
    hiscore_save();
    EXPECT_EQ(get(file()), std::optional<std::string>("4321\n"));
    EXPECT_TRUE(is_regular_file(file()));
    struct stat st {};
    EXPECT_TRUE(lstat(tmp_file().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << "the folder is left as it was";
    EXPECT_EQ(system(("test \"$(ls -A " + data() + " | sort | tr '\\n' ' ')\" = \"brikfall.hi " +
                      tmp_file().substr(data().size() + 1) + " \"")
                         .c_str()),
              0)
        << "nothing else left in the folder";
    hiscore_load();
    EXPECT_EQ(game.best, 4321);
}

} // namespace
