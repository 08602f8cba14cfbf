// Runs the whole program (app_main) with the stand-in backend in a forked
// child, so that every static record starts fresh and a crash fails one case,
// not the suite. Standard error and standard output of the child are captured.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/standin.h"
#include "src/app/app_main.h"
#include "tests/support/child.h"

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
    child::Child c = child::start([&](int) {
        standin_reset();
        if (setup) setup();
        std::vector<const char *> argv;
        argv.push_back("nrxbrikfall");
        for (const std::string &a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        const int status = app_main(static_cast<int>(args.size() + 1), argv.data());
        if (after) after(status);
        return status;
    });
    if (c.pid < 0) return {-1, "fork or pipe failed", ""};
    child::Output o;
    const int status = child::exit_status(child::finish(c, &o));
    return {status, o.err, o.out};
}
