// glibc's rand sequence (see glibc_rand.h), written from the generator's
// definition.
#include "web/glibc_rand.h"

void glibc_rand_seed(GlibcRand *g, unsigned seed) {
    // A seed of 0 is taken as 1, as glibc does.
    int32_t word = seed == 0 ? 1 : static_cast<int32_t>(seed);
    g->r[0] = word;
    for (int i = 1; i < 31; ++i) {
        // 16807 * word mod (2^31 - 1) by Schrage's method, in 32-bit words
        // exactly as glibc computes it (a negative seed word included).
        const int32_t hi = word / 127773;
        const int32_t lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        g->r[i] = word;
    }
    g->front = 3;
    g->rear = 0;
    for (int i = 0; i < 310; ++i) glibc_rand_next(g);
}

int glibc_rand_next(GlibcRand *g) {
    const uint32_t sum = static_cast<uint32_t>(g->r[g->front]) + static_cast<uint32_t>(g->r[g->rear]);
    g->r[g->front] = static_cast<int32_t>(sum);
    g->front = g->front == 30 ? 0 : g->front + 1;
    g->rear = g->rear == 30 ? 0 : g->rear + 1;
    return static_cast<int>(sum >> 1);
}
