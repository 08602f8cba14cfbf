// Whether the game is inside its read of the goggle keys (see sim_keys.h).
//
// The linker wraps the game's keys_read for every program that links the
// simulator's library (-Wl,--wrap=_Z9keys_readv, sim/frontend/CMakeLists.txt),
// so the game's own code runs unchanged: the wrapper only notes that the read
// is in progress. A read that finds a key takes two conversions 9 ms apart,
// and the clock hook runs in that wait; the flag is what lets the simulator
// keep the line still there.
#include "sim/frontend/sim_keys.h"

extern "C" int __real__Z9keys_readv();

namespace {

bool in_read = false; // the game's thread only, as the hook is

} // namespace

extern "C" int __wrap__Z9keys_readv() {
    in_read = true;
    const int key = __real__Z9keys_readv();
    in_read = false;
    return key;
}

bool sim_keys_read_in_progress() { return in_read; }
