/*
 * Pins down the layout and limits of the arena on an 8-aligned block of 5000 bytes. The arena's
 * own record takes the first 8 bytes, so user memory starts at offset 8, and sizes are rounded up
 * to 4. Allocating moves a next-free position forward, shrinking or releasing moves it back, and
 * the tests watch it through scpi_memMark.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/scpi/arena.h"

namespace {
struct ArenaTest : ::testing::Test {
  alignas(8) unsigned char block[5000];
  Scpi_Arena* a = nullptr;
  void SetUp() override { ASSERT_EQ(scpi_memInit(block, sizeof block, &a), 0); }
  unsigned char* at(uint32_t off) { return block + off; }
};

TEST_F(ArenaTest, FirstAllocationStartsBehindTheRecordAndRoundsToFour) {
  EXPECT_EQ(static_cast<void*>(a), static_cast<void*>(block));
  void* p = scpi_memAlloc(1, a);
  EXPECT_EQ(p, at(8));
  EXPECT_EQ(scpi_memAlloc(1, a), at(12));
}

TEST_F(ArenaTest, TheLastWordIsNeverHandedOut) {
  uint32_t max = 0;
  EXPECT_EQ(scpi_memAllocMax(&max, a), at(8));
  EXPECT_EQ(max, 4992u);
  EXPECT_EQ(scpi_memAlloc(4989, a), nullptr);  // rounds to 4992: would pass the last byte
  void* mark = scpi_memMark(a);
  EXPECT_EQ(mark, at(8));
  // 4988 moves next free to 8 + 4988 = 4996, the highest it may reach; one more byte, rounded to
  // 4, would take it to 5000.
  EXPECT_NE(scpi_memAlloc(4988, a), nullptr);
  EXPECT_EQ(scpi_memAlloc(1, a), nullptr);
}

TEST_F(ArenaTest, FailedAllocationChangesNothing) {
  scpi_memAlloc(100, a);
  void* mark = scpi_memMark(a);
  EXPECT_EQ(scpi_memAlloc(5000, a), nullptr);
  EXPECT_EQ(scpi_memAlloc(0xFFFFFFFFu, a), nullptr);  // no wrap-around of the size
  EXPECT_EQ(scpi_memMark(a), mark);
}

TEST_F(ArenaTest, ShrinkingTheLastAllocationFreesItsTail) {
  char* p = static_cast<char*>(scpi_memAlloc(255, a));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(scpi_memReAlloc(p, 5, a), p);
  // 5 bytes round up to 8, so the next allocation starts at p + 8.
  EXPECT_EQ(scpi_memAlloc(4, a), p + 8);
}

TEST_F(ArenaTest, GrowingIntoAllocMaxIsBoundedByTheLastByte) {
  uint32_t max = 0;
  void* p = scpi_memAllocMax(&max, a);
  EXPECT_EQ(scpi_memReAlloc(p, max, a), nullptr);  // the whole rest would put next free past the end
  EXPECT_EQ(scpi_memReAlloc(p, max - 4, a), p);
  EXPECT_EQ(scpi_memAlloc(1, a), nullptr);
}

TEST_F(ArenaTest, ReleaseToTheEmptyMarkMakesTheWholeBlockAvailable) {
  void* empty = scpi_memMark(a);
  ASSERT_NE(scpi_memAlloc(4000, a), nullptr);
  // Next free is at 4008, and 4008 + 1000 passes the end at 5000.
  EXPECT_EQ(scpi_memAlloc(1000, a), nullptr);
  scpi_memRelease(empty, a);
  EXPECT_EQ(scpi_memAlloc(4988, a), at(8));
}

TEST_F(ArenaTest, AlignedAllocationStartsOnEightBytes) {
  scpi_memAlloc(4, a);  // next free at 12
  void* p = scpi_memAllocAligned(16, a);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  EXPECT_EQ(p, at(16));
}

TEST_F(ArenaTest, ForeignAddressesAreIgnored) {
  unsigned char other[16];
  void* mark = scpi_memMark(a);
  // `other` lies outside the block, so resizing it gives null and releasing to it must not move
  // the mark.
  EXPECT_EQ(scpi_memReAlloc(other, 4, a), nullptr);
  scpi_memRelease(other, a);
  EXPECT_EQ(scpi_memMark(a), mark);
}

TEST(ArenaInit, RefusesTooSmallOrNullBlocks) {
  Scpi_Arena* a = nullptr;
  unsigned char small[8];
  EXPECT_EQ(scpi_memInit(nullptr, 100, &a), -1);
  // Eight bytes would hold the record and leave no word to hand out.
  EXPECT_EQ(scpi_memInit(small, sizeof small, &a), -1);
}
}  // namespace
