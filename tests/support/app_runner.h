// Runs the whole program (app_main) with the stand-in backend in a forked
// child, so that every static record starts fresh and a crash fails one case,
// not the suite. Standard error and standard output of the child are captured.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sim/standin.h"
#include "src/app/app.h"

struct AppRun {
    int status;        // exit status, or 128 + signal number when killed
    std::string err;   // everything the program wrote to standard error
    std::string out;   // everything written to standard output (by `after`)
};

// setup runs in the child after standin_reset() and before app_main; after
// runs in the child once app_main has returned, and may print to stdout what
// the test wants to look at (ioctl records, files ...).
inline AppRun run_app(const std::vector<std::string> &args, const std::function<void()> &setup = {},
                      const std::function<void(int status)> &after = {}) {
    int err_pipe[2], out_pipe[2];
    if (pipe(err_pipe) != 0 || pipe(out_pipe) != 0) return {-1, "pipe failed", ""};
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err_pipe[1], 2);
        dup2(out_pipe[1], 1);
        close(err_pipe[0]);
        close(out_pipe[0]);
        close(err_pipe[1]);
        close(out_pipe[1]);
        standin_reset();
        if (setup) setup();
        std::vector<const char *> argv;
        argv.push_back("nrxbrikfall");
        for (const std::string &a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        const int status = app_main(static_cast<int>(args.size() + 1), argv.data());
        if (after) after(status);
        fflush(stdout);
        fflush(stderr);
        _exit(status);
    }
    close(err_pipe[1]);
    close(out_pipe[1]);
    // Both pipes are read as data arrives: reading one to its end first
    // would stall a child that fills the other one meanwhile.
    std::string err, out;
    {
        int fds[2] = {err_pipe[0], out_pipe[0]};
        bool open_fd[2] = {true, true};
        while (open_fd[0] || open_fd[1]) {
            fd_set set;
            FD_ZERO(&set);
            int maxfd = -1;
            for (int i = 0; i < 2; ++i)
                if (open_fd[i]) {
                    FD_SET(fds[i], &set);
                    if (fds[i] > maxfd) maxfd = fds[i];
                }
            if (select(maxfd + 1, &set, nullptr, nullptr, nullptr) < 0) break;
            for (int i = 0; i < 2; ++i) {
                if (!open_fd[i] || !FD_ISSET(fds[i], &set)) continue;
                char buf[4096];
                const ssize_t n = read(fds[i], buf, sizeof buf);
                if (n <= 0) {
                    open_fd[i] = false;
                } else {
                    (i == 0 ? err : out).append(buf, static_cast<size_t>(n));
                }
            }
        }
    }
    close(err_pipe[0]);
    close(out_pipe[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return {status, err, out};
}
