// The sound-effect ring as the game sees it: what a push keeps and drops.
// No sound thread runs here; the tests stand in for it by moving read_index.
#include "tests/sound/sfx_fixture.h"

namespace {

class SfxQueueTest : public ::testing::Test {
protected:
    void SetUp() override { sfx_queue_reset(); }
    void TearDown() override { sfx_queue_reset(); }
};

TEST_F(SfxQueueTest, TwelvePushesIntoAnEmptyQueueKeepEleven) {
    for (uint32_t i = 0; i < 12; ++i) sfx_push(100 + i, 10 + i);
    EXPECT_EQ(sfx_queue.write_index.load(), 11);
    EXPECT_EQ(sfx_queue.read_index.load(), 0);
    Tones expected;
    for (uint32_t i = 0; i < 11; ++i) expected.push_back({100 + i, 10 + i});
    EXPECT_EQ(take_tones(), expected) << "the twelfth is dropped";
}

TEST_F(SfxQueueTest, WriteIndexWrapsFromElevenToZero) {
    sfx_queue.read_index.store(11);
    sfx_queue.write_index.store(11);
    sfx_push(440, 18);
    EXPECT_EQ(sfx_queue.write_index.load(), 0);
    EXPECT_EQ(sfx_queue.entries[11], (Tone{440, 18}));
    sfx_push(620, 20);
    EXPECT_EQ(sfx_queue.write_index.load(), 1);
    EXPECT_EQ(sfx_queue.entries[0], (Tone{620, 20}));
    EXPECT_EQ(take_tones(), (Tones{{440, 18}, {620, 20}}));
    EXPECT_EQ(sfx_queue.read_index.load(), 1);
}

// The tone at read_index is the one playing: its slot stays the sound
// thread's until it ends, however many pushes come.
TEST_F(SfxQueueTest, PlayingSlotIsNeverOverwritten) {
    sfx_queue.read_index.store(5);
    sfx_queue.write_index.store(5);
    sfx_push(1047, 140); // now playing, slot 5
    for (uint32_t i = 0; i < 20; ++i) sfx_push(200 + i, 5);
    EXPECT_EQ(sfx_queue.entries[5], (Tone{1047, 140}));
    EXPECT_EQ(sfx_queue.write_index.load(), 4);
    const Tones all = take_tones();
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(all.front(), (Tone{1047, 140}));
    EXPECT_EQ(all.back(), (Tone{209, 5}));
}

TEST_F(SfxQueueTest, PushSucceedsAgainOnceTheSlotIsFreed) {
    for (uint32_t i = 0; i < 11; ++i) sfx_push(300, 1);
    sfx_push(999, 1);
    EXPECT_EQ(sfx_queue.write_index.load(), 11);
    sfx_queue.read_index.store(1); // the first tone ended
    sfx_push(999, 2);
    EXPECT_EQ(sfx_queue.write_index.load(), 0);
    EXPECT_EQ(sfx_queue.entries[11], (Tone{999, 2}));
}

} // namespace
