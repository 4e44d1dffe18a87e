// The character FIFO: the ring across its end and the string operations' all-or-nothing rule.
#include <gtest/gtest.h>

#include <string>

#include "framework/memmgr.h"
#include "src/display/fifo.h"

namespace {

// Each test runs its FIFO on a memory manager opened just for that test, and closes the FIFO
// before TearDown closes the manager. The calls' return values and the count show what was
// accepted.
class FifoTest : public ::testing::Test {
 protected:
  void SetUp() override { mm = os_memMgrOpen(); }
  void TearDown() override { mm->close(mm); }
  MemMgr* mm = nullptr;
};

TEST_F(FifoTest, CharactersComeOutInOrderAcrossTheRingsEnd) {
  fifo_buffer* f = fifo_open(mm, 3);
  ASSERT_NE(f, nullptr);
  std::string out;
  for (char c : std::string("abcdefg")) {
    ASSERT_EQ(f->putIn(f, c), 1);
    // From 'b' on, each put brings the count to 2 and one character leaves, so seven characters
    // pass through three places and only 'g' remains for the last loop.
    if (f->count == 2) {
      char x = 0;
      ASSERT_EQ(f->takeOut(f, &x), 1);
      out += x;
    }
  }
  char x = 0;
  while (f->takeOut(f, &x)) out += x;
  EXPECT_EQ(out, "abcdefg");
  f->close(f);
}

TEST_F(FifoTest, FullAndEmptyAreRefusedWithoutChange) {
  fifo_buffer* f = fifo_open(mm, 2);
  char x = 'z';
  EXPECT_EQ(f->takeOut(f, &x), 0);
  EXPECT_EQ(x, 'z');
  EXPECT_EQ(f->putIn(f, '1'), 1);
  EXPECT_EQ(f->putIn(f, '2'), 1);
  EXPECT_EQ(f->putIn(f, '3'), 0);
  EXPECT_EQ(f->count, 2u);
  EXPECT_EQ(f->takeOut(f, &x), 1);
  EXPECT_EQ(x, '1');
  // '2' is still stored here, so clear has something to drop.
  f->clear(f);
  EXPECT_EQ(f->count, 0u);
  EXPECT_EQ(f->takeOut(f, &x), 0);
  f->close(f);
}

TEST_F(FifoTest, StringNeedsRoomForItsTerminator) {
  fifo_buffer* f = fifo_open(mm, 4);
  ASSERT_EQ(f->putIn(f, 'x'), 1);
  ASSERT_EQ(f->putIn(f, 'y'), 1);  // two places free
  EXPECT_EQ(f->putInStr(f, "AB"), 0) << "\"AB\" needs three places";
  EXPECT_EQ(f->count, 2u);
  // 'A' and its NUL fill the last two of the four places exactly.
  EXPECT_EQ(f->putInStr(f, "A"), 1);
  char out[8] = {};
  EXPECT_EQ(f->takeOutStr(f, out), 1);
  EXPECT_STREQ(out, "xyA");
  f->close(f);
}

TEST_F(FifoTest, TakeOutStrStopsAfterTheNulAndReportsAnUnterminatedRest) {
  fifo_buffer* f = fifo_open(mm, 10);
  ASSERT_EQ(f->putInStr(f, "OK"), 1);
  ASSERT_EQ(f->putIn(f, 'Q'), 1);
  char out[8] = {};
  // Takes three characters, 'O', 'K' and the NUL, which leaves 'Q' without a terminator.
  EXPECT_EQ(f->takeOutStr(f, out), 1);
  EXPECT_STREQ(out, "OK");
  char rest[8] = {};
  EXPECT_EQ(f->takeOutStr(f, rest), 0) << "the FIFO ran empty before a NUL";
  EXPECT_EQ(rest[0], 'Q') << "what was taken stays in out";
  EXPECT_EQ(f->takeOutStr(f, rest), 0) << "empty";
  f->close(f);
}

}  // namespace
