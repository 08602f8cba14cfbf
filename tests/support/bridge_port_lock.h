// The machine-wide turn on the real bridge port 127.0.0.1:26356, for the
// tests whose subject is that port (named *RealBridgePort*, the simulator's
// window, the allocation count of the whole program).
//
// CTest's RESOURCE_LOCK orders the tests of one ctest run only; a second
// checkout's run on the same machine (another developer, a second build
// folder) would find the port taken and its tests would fail or skip. So such
// a test also holds an exclusive flock(2) on one file that every checkout
// names the same, for as long as it uses the port: two runs take turns. The
// kernel lets go of the lock when the process ends, however it ends.
//
// The file: /run/lock/brikfall-bridge-port.lock, or under /tmp where the
// machine has no writable /run/lock. It is opened read-only (a lock needs no
// more), so a file left by another user serves as well.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

class BridgePortLock {
public:
    BridgePortLock() {
        path_ = access("/run/lock", W_OK | X_OK) == 0 ? "/run/lock/brikfall-bridge-port.lock"
                                                      : "/tmp/brikfall-bridge-port.lock";
        for (int attempt = 0; attempt < 3 && fd_ < 0; ++attempt) {
            fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0 && errno == ENOENT) {
                fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_CREAT | O_EXCL, 0644);
                if (fd_ >= 0) fchmod(fd_, 0644); // whatever the umask: others open it too
            }
        }
        if (fd_ < 0) {
            error_ = path_ + ": " + strerror(errno);
            return;
        }
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        // Another run's test has the port: wait for it (ctest's TIMEOUT
        // catches a holder that hangs).
        fprintf(stderr, "waiting for the bridge port: another run holds %s\n", path_.c_str());
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = path_ + ": flock: " + strerror(errno);
                close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~BridgePortLock() {
        if (fd_ >= 0) close(fd_);
    }
    BridgePortLock(const BridgePortLock &) = delete;
    BridgePortLock &operator=(const BridgePortLock &) = delete;

    // Whether this process holds the turn; when not, why.
    bool held() const { return fd_ >= 0; }
    const std::string &error() const { return error_; }

private:
    std::string path_;
    std::string error_;
    int fd_ = -1;
};
