// Descriptors 0, 1 and 2 for a process that was started without them.
//
// A launcher may close standard input, output or error (`nrxbrikfall 2>&-`,
// a supervisor that closes everything before the exec). The kernel hands out
// the lowest free descriptor, so the game's first device open would then get
// descriptor 2, and every log line written to standard error would go into
// that device: into the remote-I2C transport during the mode gate, into the
// framebuffer (page 0, the page shown after the pan home) once it is open.
// The first step of start-up therefore fills each closed one of the three
// with /dev/null, before anything else can take it. It writes nothing, so a
// usage error is still the first thing a user sees.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

// Opens /dev/null on each of descriptors 0 to 2 that is closed. False when
// one could not be filled (no /dev/null, no descriptor left): then the
// process must not go on to open a device.
inline bool std_descriptors_fill() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is `fd` itself: the ones below it are
        // open (or were filled just now).
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return false;
        if (opened != fd) { // not expected; never leave a stray one about
            close(opened);
            return false;
        }
    }
    return true;
}
