// One runner for the tests' child processes: a function (the whole program,
// a piece of it) or another program, forked with its standard output and
// standard error on pipes, and, when asked, a third pipe of its own (the
// stand-ins' journal). Every pipe is read as data arrives, so that a child
// that fills one pipe while the test reads another never stalls; the
// reader may look at what came so far after each read (to act on a line).
// Used by the app suite's whole runs, the simulator's and the bridge's
// program tests and the bench's allocation count.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace child {

struct Options {
    bool merge = false; // standard error into the standard output's pipe, interleaved
    bool extra = false; // a third pipe, whose write end the child's function gets
};

// A running child: its id and the read ends of its pipes (-1 for none):
// standard output, standard error, the extra pipe.
struct Child {
    pid_t pid = -1;
    int fd[3] = {-1, -1, -1};
};

// What a child wrote, pipe by pipe (err stays empty when merged).
struct Output {
    std::string out, err, extra;
};

// Starts body in a forked child. body gets the write end of the extra pipe
// (or -1) and returns the child's exit status; the child flushes its streams
// and ends with it, never returning into the test. A child that could not
// be made comes back with pid -1 and no pipes.
inline Child start(const std::function<int(int extra_fd)> &body, Options o = {}) {
    const int count = o.merge ? 1 : 2;
    int p[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    const auto close_all = [&] {
        for (auto &pair : p)
            for (int &fd : pair)
                if (fd >= 0) close(fd), fd = -1;
    };
    for (int i = 0; i < 3; ++i) {
        if ((i < count || (i == 2 && o.extra)) && pipe(p[i]) != 0) {
            close_all();
            return {};
        }
    }
    fflush(nullptr); // nothing buffered before the fork is written twice
    const pid_t pid = fork();
    if (pid < 0) {
        close_all();
        return {};
    }
    if (pid == 0) {
        dup2(p[0][1], 1);
        dup2(o.merge ? p[0][1] : p[1][1], 2);
        const int extra = p[2][1];
        for (auto &pair : p) {
            if (pair[0] >= 0) close(pair[0]);
            if (pair[1] >= 0 && pair[1] != extra) close(pair[1]);
        }
        const int status = body(extra);
        fflush(nullptr);
        _exit(status);
    }
    Child c;
    c.pid = pid;
    for (int i = 0; i < 3; ++i) {
        if (p[i][1] >= 0) close(p[i][1]);
        c.fd[i] = p[i][0];
    }
    return c;
}

// A body that runs another program: argv[0] looked up on PATH, in dir
// (unless empty) with env_set ("NAME=value") added to its environment and
// env_unset removed. Status 126 when dir is not there, 127 when the program
// does not run (with a line on standard error).
inline std::function<int(int)> program(const std::vector<std::string> &argv, const std::string &dir = "",
                                       const std::vector<std::string> &env_set = {},
                                       const std::vector<std::string> &env_unset = {}) {
    return [=](int) {
        if (!dir.empty() && chdir(dir.c_str()) != 0) return 126;
        for (const std::string &n : env_unset) unsetenv(n.c_str());
        for (const std::string &kv : env_set) putenv(strdup(kv.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        fprintf(stderr, "cannot run %s: %s\n", args[0], strerror(errno));
        return 127;
    };
}

// Reads every pipe of the child to its end, calling on_data (when given)
// after each read with everything so far, then waits for it. Returns the
// raw wait status (see exit_status); -1 for a child that never started.
inline int finish(Child &c, Output *got, const std::function<void(const Output &)> &on_data = {}) {
    Output local;
    Output &o = got != nullptr ? *got : local;
    if (c.pid < 0) return -1;
    pollfd fds[3];
    for (int i = 0; i < 3; ++i) fds[i] = {c.fd[i], POLLIN, 0};
    int open_fds = 0;
    for (const int fd : c.fd) open_fds += fd >= 0;
    std::string *to[3] = {&o.out, &o.err, &o.extra};
    while (open_fds > 0) {
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 3; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
                continue;
            }
            to[i]->append(buf, static_cast<size_t>(n));
            if (on_data) on_data(o);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (fds[i].fd >= 0) close(fds[i].fd);
        c.fd[i] = -1;
    }
    int wstatus = 0;
    while (waitpid(c.pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    c.pid = -1;
    return wstatus;
}

// The exit status, or 128 + the signal's number for a child it killed.
inline int exit_status(int wstatus) {
    if (wstatus < 0) return -1;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

} // namespace child
