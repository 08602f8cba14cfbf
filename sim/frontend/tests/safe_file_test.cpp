// The simulator's output files (shots and frames, the GIF) in a folder that
// someone else may have prepared: a name held by anything but a regular
// file is refused and left as it was, a link at the name is replaced and
// never written through, and whatever is planted at the temporary's name is
// passed over, never followed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sim/frontend/gif_writer.h"
#include "sim/frontend/png_writer.h"
#include "sim/frontend/safe_file.h"

namespace {

namespace fs = std::filesystem;

// mkdtemp writes the unique name over the X's in the string itself, so tmpl is the real path
// afterwards. An empty string means the folder could not be made.
std::string fresh_folder() {
    std::string tmpl = (fs::path(::testing::TempDir()) / "brikfall-safe-file-XXXXXX").string();
    return mkdtemp(tmpl.data()) != nullptr ? tmpl : "";
}

std::string read_all(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// lstat reports a link as S_IFLNK instead of following it to its target. A name that does not
// exist gives 0, which equals none of the types the tests expect.
mode_t type_of(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// The two writers of pictures, each writing a small picture to `path`.
struct Writer {
    const char *name;
    std::function<bool(const std::string &path, std::string *why)> write;
    // The bytes a finished file must begin with.
    const char *magic;
};

const std::vector<Writer> &writers() {
    // Static, so the lambdas below can use it without capturing it and it outlives this call. It
    // is one page of 720 rows, each 1920 words long.
    static const std::vector<uint32_t> page(1920 * 720, 0xFF203040u);
    static const std::vector<Writer> all = {
        {"png",
         [](const std::string &path, std::string *why) {
             // Only the 64 by 32 corner of the page is written, while the stride stays that of the
             // whole row.
             return png_write_page(path.c_str(), page.data(), 1920, 64, 32, why);
         },
         "\x89PNG"},
        {"gif",
         [](const std::string &path, std::string *why) {
             GifOut g;
             if (!gif_open(&g, path, 100, why)) return false;
             // A frame that fails still has the GIF closed, with false in place of true, and the
             // write counts as failed whatever the close returns.
             if (!gif_add_frame(&g, page.data(), 1920, 1280, 720, why)) {
                 gif_close(&g, false, why);
                 return false;
             }
             return gif_close(&g, true, why);
         },
         "GIF89a"},
    };
    return all;
}

// Makes one kind of thing at `path`; false when this machine does not let
// the test make it.
struct Occupant {
    const char *what;
    // Gets the folder as well as the path, since a link to a FIFO needs a second name beside it.
    std::function<bool(const std::string &dir, const std::string &path)> make;
    mode_t type;        // what lstat says of the name, before and after
    const char *refusal;
};

// Binding a Unix socket creates its node in the file system, so bind also fails when the name is
// taken.
bool make_socket(const std::string &path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    // The path must be shorter than sun_path: copy() adds no terminator, and the zeroed rest of
    // the array has to supply it.
    if (fd < 0 || path.size() >= sizeof a.sun_path) return false;
    path.copy(a.sun_path, path.size());
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd); // the socket file stays
    return ok;
}

TEST(SafeFile, ANameHeldByAnythingButARegularFileIsRefusedAndLeftAsItWas) {
    const std::vector<Occupant> occupants = {
        {"a folder", [](const std::string &, const std::string &p) { return mkdir(p.c_str(), 0755) == 0; }, S_IFDIR,
         "not a regular file (a folder); not replaced"},
        {"a FIFO", [](const std::string &, const std::string &p) { return mkfifo(p.c_str(), 0644) == 0; }, S_IFIFO,
         "not a regular file (a FIFO); not replaced"},
        {"a socket", [](const std::string &, const std::string &p) { return make_socket(p); }, S_IFSOCK,
         "not a regular file (a socket); not replaced"},
        // A device node of its own (as root): the rename would replace it.
        {"a character device",
         [](const std::string &, const std::string &p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         S_IFCHR, "not a regular file (a character device); not replaced"},
        {"a link to a device", [](const std::string &, const std::string &p) { return symlink("/dev/null", p.c_str()) == 0; },
         S_IFLNK, "not a regular file (a link to a character device); not replaced"},
        {"a link to a FIFO",
         [](const std::string &dir, const std::string &p) {
             // The link's target is relative and resolves in the link's own folder, so it finds
             // the FIFO made just before.
             return mkfifo((dir + "/fifo").c_str(), 0644) == 0 && symlink("fifo", p.c_str()) == 0;
         },
         S_IFLNK, "not a regular file (a link to a FIFO); not replaced"},
    };
    for (const Writer &w : writers())
        for (const Occupant &o : occupants) {
            SCOPED_TRACE(std::string(w.name) + " over " + o.what);
            const std::string dir = fresh_folder();
            const std::string path = dir + "/out";
            if (!o.make(dir, path)) {
                fs::remove_all(dir);
                continue; // mknod needs root
            }
            // Taken after make, so it holds "out" and, for the link to a FIFO, "fifo" too. Equal
            // listings then show that nothing was added and nothing was removed.
            const std::set<std::string> before = names_in(dir);
            std::string why;
            EXPECT_FALSE(w.write(path, &why));
            EXPECT_EQ(why, o.refusal);
            EXPECT_EQ(type_of(path), o.type);
            EXPECT_EQ(names_in(dir), before) << "a temporary left behind";
            fs::remove_all(dir);
        }
}

TEST(SafeFile, ALinkAtTheNameIsReplacedNeverWrittenThrough) {
    struct Before {
        const char *what;
        // Returns void because ASSERT_EQ needs that. A failed assertion leaves only the lambda,
        // and the test carries on with the failure recorded.
        std::function<void(const std::string &dir, const std::string &path)> make;
    };
    const std::vector<Before> cases = {
        {"nothing", [](const std::string &, const std::string &) {}},
        {"an older file", [](const std::string &, const std::string &p) { std::ofstream(p) << "old"; }},
        {"a link to a file",
         [](const std::string &dir, const std::string &p) { ASSERT_EQ(symlink((dir + "/victim").c_str(), p.c_str()), 0); }},
        {"a link to nothing",
         [](const std::string &dir, const std::string &p) { ASSERT_EQ(symlink((dir + "/made").c_str(), p.c_str()), 0); }},
    };
    for (const Writer &w : writers())
        for (const Before &c : cases) {
            SCOPED_TRACE(std::string(w.name) + " over " + c.what);
            const std::string dir = fresh_folder();
            const std::string path = dir + "/out";
            // Written in every case and before make, so the link to a file has a target with known
            // contents to lose.
            std::ofstream(dir + "/victim") << "precious";
            c.make(dir, path);
            std::string why;
            ASSERT_TRUE(w.write(path, &why)) << why;
            // type_of does not follow links, so S_IFREG means the link itself is gone, not merely
            // that it leads to a regular file.
            EXPECT_EQ(type_of(path), S_IFREG);
            // rfind with position 0 tests only the start of the file: 0 when the magic is there,
            // npos when it is not.
            EXPECT_EQ(read_all(path).rfind(w.magic, 0), 0u);
            EXPECT_EQ(read_all(dir + "/victim"), "precious");
            // Writing through the link to nothing would have created this file.
            EXPECT_FALSE(fs::exists(dir + "/made"));
            // The exact set also catches a temporary that was not removed.
            EXPECT_EQ(names_in(dir), (std::set<std::string>{"out", "victim"}));
            fs::remove_all(dir);
        }
}

TEST(SafeFile, WhatIsPlantedAtTheTemporaryNameIsPassedOverNeverFollowed) {
    struct Planted {
        const char *what;
        std::function<void(const std::string &dir, const std::string &tmp)> make;
        // What lstat must still say of the planted name after the write.
        mode_t type;
    };
    const std::vector<Planted> cases = {
        {"a link to a file",
         [](const std::string &dir, const std::string &t) { ASSERT_EQ(symlink((dir + "/victim").c_str(), t.c_str()), 0); },
         S_IFLNK},
        {"a link to nothing",
         [](const std::string &dir, const std::string &t) { ASSERT_EQ(symlink((dir + "/made").c_str(), t.c_str()), 0); },
         S_IFLNK},
        {"a folder", [](const std::string &, const std::string &t) { ASSERT_EQ(mkdir(t.c_str(), 0755), 0); }, S_IFDIR},
        {"a leftover", [](const std::string &, const std::string &t) { std::ofstream(t) << "leftover"; }, S_IFREG},
    };
    for (const Writer &w : writers())
        for (const Planted &c : cases) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.what + " at the temporary's name");
            const std::string dir = fresh_folder();
            const std::string path = dir + "/out";
            // The first name a writer tries: the one that can be guessed.
            const std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
            std::ofstream(dir + "/victim") << "precious";
            c.make(dir, tmp);
            // Only a regular file has its contents kept for comparison; for a link or a folder the
            // string stays empty and is not used.
            const std::string planted = type_of(tmp) == S_IFREG ? read_all(tmp) : "";
            std::string why;
            // The write has to succeed, not just refuse: with its first name taken, the writer
            // must go on to another one.
            ASSERT_TRUE(w.write(path, &why)) << why;
            EXPECT_EQ(read_all(path).rfind(w.magic, 0), 0u);
            EXPECT_EQ(read_all(dir + "/victim"), "precious");
            EXPECT_FALSE(fs::exists(dir + "/made"));
            EXPECT_EQ(type_of(tmp), c.type);
            // For a leftover file the type proves little, since a file written over it would be
            // S_IFREG too. Its contents must also be unchanged.
            if (c.type == S_IFREG) {
                EXPECT_EQ(read_all(tmp), planted);
            }
            // The planted entry stays, and the temporary the writer really used is gone.
            EXPECT_EQ(names_in(dir), (std::set<std::string>{"out", "victim", fs::path(tmp).filename().string()}));
            fs::remove_all(dir);
        }
}

// The GIF is open for the whole run: a node put at its name meanwhile is
// found at the end, before the rename, and left as it was.
TEST(SafeFile, ANodePutAtTheNameWhileTheFileIsWrittenIsNotReplaced) {
    const std::string dir = fresh_folder();
    const std::string path = dir + "/run.gif";
    static const std::vector<uint32_t> page(1920 * 720, 0xFF102030u);
    GifOut g;
    std::string why;
    ASSERT_TRUE(gif_open(&g, path, 100, &why)) << why;
    ASSERT_TRUE(gif_add_frame(&g, page.data(), 1920, 1280, 720, &why)) << why;
    // mkfifo fails on a name that exists, so this also shows that the open GIF has put nothing at
    // its final name yet.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    // Closed with true, as a run that went well would do, so the refusal comes from the FIFO
    // alone.
    EXPECT_FALSE(gif_close(&g, true, &why));
    EXPECT_EQ(why, "not a regular file (a FIFO); not replaced");
    EXPECT_EQ(type_of(path), S_IFIFO);
    // The FIFO is the one entry left, so the refused close has removed its temporary as well.
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"run.gif"})) << "a temporary left behind";
    fs::remove_all(dir);
}

// Any name a folder can hold is a name the file can have: beside a name of
// 249 to 255 bytes, NAME.PID.tmp would be too long for the folder entry
// (ENAMETOOLONG before); the temporary's name is the file's, cut short.
TEST(SafeFile, TheLongestNamesWork) {
    for (const Writer &w : writers()) {
        for (const size_t length : {249u, 250u, 255u}) {
            SCOPED_TRACE(testing::Message() << w.name << ", a name of " << length << " bytes");
            const std::string dir = fresh_folder();
            std::string name(length - 4, 'n');
            name += std::string(".") + w.name;
            const std::string path = dir + "/" + name;
            std::string why;
            EXPECT_TRUE(w.write(path, &why)) << why;
            EXPECT_EQ(read_all(path).compare(0, strlen(w.magic), w.magic), 0);
            EXPECT_EQ(names_in(dir), (std::set<std::string>{name})) << "a temporary left behind";
            fs::remove_all(dir);
        }
    }
}

// The folder swapped for a link to another one while a GIF is written: the
// rename would put the file into the folder as it was (moved away), not at
// the name asked for, and the run used to report success. Now the write
// fails, and neither folder keeps a file or a temporary.
TEST(SafeFile, AFolderSwappedWhileTheFileIsWrittenFailsTheWrite) {
    const std::string top = fresh_folder();
    const std::string out = top + "/out", moved = top + "/out.moved", other = top + "/other";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    static const std::vector<uint32_t> page(1920 * 720, 0xFF102030u);
    GifOut g;
    std::string why;
    ASSERT_TRUE(gif_open(&g, out + "/run.gif", 100, &why)) << why;
    ASSERT_TRUE(gif_add_frame(&g, page.data(), 1920, 1280, 720, &why)) << why;
    ASSERT_EQ(rename(out.c_str(), moved.c_str()), 0);
    ASSERT_EQ(symlink(other.c_str(), out.c_str()), 0);
    EXPECT_FALSE(gif_close(&g, true, &why)) << "reported written";
    EXPECT_EQ(why, "the folder " + out + " was moved or replaced while the file was written; not saved");
    EXPECT_EQ(names_in(moved), std::set<std::string>{}) << "the file or its temporary in the old folder";
    EXPECT_EQ(names_in(other), std::set<std::string>{});
    fs::remove_all(top);
}

} // namespace
