// The browser build's rand (web/glibc_rand.h) against this C library's own:
// on the PC and on the goggles' build (under qemu) both are glibc, so the
// first 100,000 draws after each seed must be the same numbers. The digest
// of the sequence of srand(1337) is the one the browser build checks under
// node (web/tests/backend_test.cpp), where glibc is not at hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "web/glibc_rand.h"
#include "web/tests/rand_digest.h"

namespace {

class GlibcSequence : public ::testing::TestWithParam<unsigned> {};

TEST_P(GlibcSequence, FirstHundredThousandDrawsAreTheCLibrarys) {
    const unsigned seed = GetParam();
    GlibcRand g;
    glibc_rand_seed(&g, seed);
    srand(seed);
    for (int i = 0; i < RAND_CHECKED_DRAWS; ++i) {
        const int want = rand();
        const int got = glibc_rand_next(&g);
        ASSERT_EQ(got, want) << "draw " << i << " after srand(" << seed << ")";
    }
}

// The game's seed, 0 (taken as 1), seeds whose top bit is set (negative as a
// 32-bit word in the seeding), and a few others.
INSTANTIATE_TEST_SUITE_P(Seeds, GlibcSequence, ::testing::Values(1337u, 0u, 1u, 42u, 0x80000000u, 0xFFFFFFFFu,
                                                                  123456789u));

TEST(GlibcSequence, TheGameSeedsDigestIsTheOneTheBrowserBuildChecks) {
    srand(1337);
    EXPECT_EQ(rand_digest([] { return rand(); }), RAND_1337_DIGEST);
}

} // namespace
