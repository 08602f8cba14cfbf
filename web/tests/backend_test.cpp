#include <gtest/gtest.h>
#include <cstdlib>
#include "web/tests/rand_digest.h"
TEST(WebRand, Seq) { srand(1337); EXPECT_EQ(rand_digest([] { return rand(); }), RAND_1337_DIGEST); }
