// rand and srand of the browser build: the goggles' C library's sequence
// (glibc_rand.h) in place of the WebAssembly C library's own, which draws
// another one. Defined here, the library's versions are never linked.
#include <cstdlib>

#include "web/glibc_rand.h"

namespace {

GlibcRand generator;
bool seeded = false;

} // namespace

extern "C" void srand(unsigned seed) {
    glibc_rand_seed(&generator, seed);
    seeded = true;
}

extern "C" int rand(void) {
    // Without srand the C library behaves as after srand(1).
    if (!seeded) srand(1);
    return glibc_rand_next(&generator);
}
