/*
 * Checks the register file's access log and its block transfers against the equivalent single
 * accesses. Regs opens the bus entry points as read() and write(), which also expect the access to
 * be accepted, on a device of 0x40 bytes. The log tests compare whole Access lists, so order,
 * direction, width and value all count. The block tests drive two identical devices, one by single
 * accesses and one by blocks, and expect the same results.
 */
#include "sim/core/register_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace sim {
namespace {

// The bus face without a bus: a device's own accesses through its public bus hooks.
struct Regs : RegisterFile {
  Regs() : RegisterFile("regs", 0x40) {}
  UINT32 read(UINT32 offset, int width) {
    UINT32 v = 0;
    EXPECT_TRUE(busRead(offset, width, v));
    return v;
  }
  void write(UINT32 offset, int width, UINT32 value) { EXPECT_TRUE(busWrite(offset, width, value)); }
};

using Log = std::vector<RegisterFile::Access>;

TEST(RegisterFileLog, KeepsOnlyTheNewestAccessesHoweverManyThereAre) {
  Regs dev;
  ASSERT_EQ(RegisterFile::kDefaultLogLimit, dev.logLimit());
  // 200000 accesses leave the ring's oldest entry at index 320 (198976 mod 1024), so log() has to
  // join two non-empty parts.
  const UINT32 n = 200000;
  for (UINT32 i = 0; i < n; ++i) dev.write(4 * (i % 16), 4, i);
  const Log log = dev.log();
  ASSERT_EQ(RegisterFile::kDefaultLogLimit, log.size());
  // Oldest first, ending with the last write.
  for (size_t k = 0; k < log.size(); ++k) {
    // The first kept write is 200000 - 1024 = 198976, so entry k must be write 198976 + k.
    const UINT32 i = n - static_cast<UINT32>(log.size()) + static_cast<UINT32>(k);
    ASSERT_EQ((RegisterFile::Access{true, 4 * (i % 16), 4, i}), log[k]) << k;
  }
  dev.clearLog();
  EXPECT_TRUE(dev.log().empty());
  // A write after clearing a wrapped ring must land at the front, which needs clearLog() to reset
  // the ring position too.
  dev.write(0, 2, 0xBEEF);
  EXPECT_EQ((Log{{true, 0, 2, 0xBEEF}}), dev.log());
}

TEST(RegisterFileLog, LimitChangesKeepTheNewestInOrder) {
  struct Case {
    const char* name;
    size_t first, second;   // limits: while the accesses run, then after them
    int accesses;
    // Accesses read offsets 0, 4, 8 and so on. With a limit of 4, six reads leave 0x08 to 0x14,
    // and shrinking to 2 leaves 0x10 and 0x14.
    Log expected;
  } cases[] = {
      {"shrinking a full ring drops the oldest", 4, 2, 6, {{false, 0x10, 4, 0}, {false, 0x14, 4, 0}}},
      {"growing a wrapped ring keeps its order", 3, 8, 5,
       {{false, 0x08, 4, 0}, {false, 0x0C, 4, 0}, {false, 0x10, 4, 0}}},
      {"off: nothing kept", 0, 0, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Regs dev;
    dev.setLogLimit(c.first);
    for (int i = 0; i < c.accesses; ++i) dev.read(4 * static_cast<UINT32>(i), 4);
    dev.setLogLimit(c.second);
    EXPECT_EQ(c.second, dev.logLimit());
    EXPECT_EQ(c.expected, dev.log());
  }
}

TEST(RegisterFileLog, WithoutALogTheRegistersStillWork) {
  Regs dev;
  dev.setLogLimit(0);
  dev.write(0x10, 4, 0x12345678);
  // The upper half of the word is at the lower address, so a two-byte read at 0x10 gives 0x1234.
  EXPECT_EQ(0x1234u, dev.read(0x10, 2));
  EXPECT_EQ(0x12345678u, dev.peek(0x10, 4));
  EXPECT_TRUE(dev.log().empty());
  // Turned back on, it logs from then on.
  dev.setLogLimit(2);
  dev.write(0x20, 1, 0xAB);
  EXPECT_EQ((Log{{true, 0x20, 1, 0xAB}}), dev.log());
}

// A burst gives the values and the log of the same single reads, write-only bytes floating, and
// stops at the first unit the device does not decode.
TEST(RegisterFileBlock, BurstReadsAreTheSingleReads) {
  struct Case {
    UINT32 offset;
    int width;
    bool step;
    // `decoded` is how many units succeed: from 0x3D three single bytes fit before 0x40, and a
    // word at 0x02 is misaligned, so none does. Without `step` the same word is read again each
    // time.
    size_t count, decoded;
  } cases[] = {{0x00, 4, true, 16, 16}, {0x06, 2, true, 8, 8}, {0x3D, 1, true, 5, 3},
               {0x38, 4, true, 4, 2},   {0x10, 4, false, 3, 3}, {0x02, 4, true, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " width " << c.width);
    Regs single, burst;
    for (Regs* d : {&single, &burst}) {
      for (UINT32 i = 0; i < 0x40; i += 4) d->poke(i, 4, 0x01020304u * (i + 1));
      // Bytes 0x08 to 0x0B float, so the burst from 0x06 in steps of 2 crosses from stored to
      // floating bytes and back.
      d->setMode(0x08, 4, RegisterFile::Mode::WriteOnly);
      d->setFloatingByte(0xEE);
      d->clearLog();
    }
    std::vector<UINT32> expected;
    UINT32 at = c.offset;
    for (size_t i = 0; i < c.decoded; ++i, at += c.step ? c.width : 0) expected.push_back(single.read(at, c.width));
    std::vector<UINT32> got(c.count, 0);
    ASSERT_EQ(c.decoded, burst.busReadBlock(c.offset, c.width, c.step, got.data(), c.count));
    got.resize(c.decoded);
    EXPECT_EQ(expected, got);
    // Equal logs also show that the burst left no entry for the unit it stopped at.
    EXPECT_EQ(single.log(), burst.log());
  }
}

TEST(RegisterFileBlock, BlockPokesAndPeeksAreTheWordOnes) {
  // From the start, unaligned, and running past the end (the words beyond it dropped, read 0).
  struct Case {
    UINT32 offset;
    size_t count;
  } cases[] = {{0x00, 16}, {0x06, 3}, {0x38, 4}, {0x3E, 2}, {0x40, 1}, {0x10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
    std::vector<UINT32> words(c.count);
    // The four bytes of a word differ, so a swapped or shifted byte shows up in the comparison.
    for (size_t i = 0; i < c.count; ++i) words[i] = 0xA1B2C3D4u + UINT32(i) * 0x01010101u;
    Regs single, block;
    for (size_t i = 0; i < c.count; ++i) single.poke(c.offset + 4 * UINT32(i), 4, words[i]);
    block.pokeBlock(c.offset, words.data(), c.count);
    for (UINT32 b = 0; b < 0x40; ++b) ASSERT_EQ(single.peek(b, 1), block.peek(b, 1)) << "byte " << b;
    // The filler makes a word that peekBlock left untouched differ from the zeros expected past
    // the end.
    std::vector<UINT32> got(c.count, 0x55555555u);
    block.peekBlock(c.offset, got.data(), c.count);
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(single.peek(c.offset + 4 * UINT32(i), 4), got[i]) << "word " << i;
  }
}

}  // namespace
}  // namespace sim
