/*
 * Checks an allocator for memory that firmware reaches by pointer and devices reach by bus
 * address. busMemAlloc gives the pointer, busMemBusAddress turns it into the address, and the
 * read, write, pointer and burst calls go the other way, so the tests write through one view and
 * look through the other. The region is shared by the whole process: a test that allocates also
 * frees, and usage is compared with an earlier reading, not with zero.
 */
#include "platform/bus.h"
#include "platform/busmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(BusMem, BlocksAreAlignedZeroedAndInsideRegion) {
  struct Case {
    size_t size, alignment;
  } cases[] = {{1, 16}, {100, 32}, {4096, 4096}, {3, 256}};
  std::vector<void*> blocks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    auto* p = static_cast<UINT8*>(busMemAlloc(c.size, c.alignment));
    ASSERT_NE(nullptr, p);
    const UINT32 bus = busMemBusAddress(p);
    // Alignment is promised for the bus address, which is what a device sees; the host pointer is
    // not checked for it.
    EXPECT_EQ(0u, bus % c.alignment);
    EXPECT_GE(bus, BUSMEM_BASE);
    // bus + size is one past the last byte, so a block may end exactly at the end of the region.
    EXPECT_LE(bus + c.size, BUSMEM_BASE + BUSMEM_SIZE);
    for (size_t i = 0; i < c.size; ++i) EXPECT_EQ(0, p[i]);
    EXPECT_EQ(p, busMemPointer(bus, c.size));
    std::memset(p, 0xEE, c.size);
    blocks.push_back(p);
  }
  // No two blocks overlap: each still holds only its own fill after all were written.
  for (size_t i = 0; i < blocks.size(); ++i)
    for (size_t j = i + 1; j < blocks.size(); ++j) {
      const UINT32 a = busMemBusAddress(blocks[i]), b = busMemBusAddress(blocks[j]);
      // Two ranges are apart when one ends at or before the start of the other, so blocks that
      // touch still pass. Index i finds the right size because blocks are pushed in the order of
      // the cases and a failed allocation leaves the test at once.
      EXPECT_TRUE(a + cases[i].size <= b || b + cases[j].size <= a);
    }
  for (void* p : blocks) EXPECT_EQ(OK, busMemFree(p));
}

TEST(BusMem, DeviceSideAndBusAccessSeeWhatFirmwareWrote) {
  auto* p = static_cast<UINT8*>(busMemAlloc(16));
  ASSERT_NE(nullptr, p);
  const UINT32 bus = busMemBusAddress(p);
  const UINT8 pattern[] = {0x12, 0x34, 0x56, 0x78};
  std::memcpy(p, pattern, 4);
  UINT8 got[4] = {};
  ASSERT_EQ(OK, busMemRead(bus, got, 4));
  EXPECT_EQ(0, std::memcmp(pattern, got, 4));
  EXPECT_EQ(0x12345678u, busRead32(bus));  // the processor's big-endian view
  EXPECT_EQ(0x5678u, busRead16(bus + 2));

  const UINT8 reply[] = {0xCA, 0xFE};
  // Offset 8 lies clear of the pattern in bytes 0 to 3 and of the word written next at 12.
  ASSERT_EQ(OK, busMemWrite(bus + 8, reply, 2));
  EXPECT_EQ(0xCA, p[8]);
  busWrite32(bus + 12, 0xA1B2C3D4);
  EXPECT_EQ(0xA1, p[12]);
  EXPECT_EQ(0xD4, p[15]);
  EXPECT_EQ(OK, busMemFree(p));
}

// A burst into memory (a DMA's destination) stores as the processor's own writes would:
// big-endian, each unit of its width, moving on by the width or staying at one address.
TEST(BusMem, BurstWritesStoreBigEndianUnits) {
  auto* p = static_cast<UINT8*>(busMemAlloc(32));
  ASSERT_NE(nullptr, p);
  const UINT32 bus = busMemBusAddress(p);
  UINT32 offset = 0;
  // The burst call below takes the offset within the device that this lookup stores, not the bus
  // address.
  BusDevice* memory = busDeviceAt(bus, 32, &offset);
  ASSERT_NE(nullptr, memory);
  const UINT32 words[] = {0x01020304, 0xA1B2C3D4, 0x0000FFEE};
  struct Case {
    int width;
    bool step;
    // The closing 0x55 is the fill set before each burst and shows that nothing was written past
    // the last unit. Narrow units take the low end of each word: at width 2, 0x01020304 stores 03
    // 04.
    std::vector<UINT8> bytes;  // the first bytes of the block afterwards
  } cases[] = {
      {4, true, {0x01, 0x02, 0x03, 0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0x00, 0x00, 0xFF, 0xEE, 0x55}},
      {4, false, {0x00, 0x00, 0xFF, 0xEE, 0x55}},
      {2, true, {0x03, 0x04, 0xC3, 0xD4, 0xFF, 0xEE, 0x55}},
      {1, false, {0xEE, 0x55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << (c.step ? " stepping" : " fixed"));
    std::memset(p, 0x55, 32);
    // The result counts units, not bytes: 3 at each width, even when the address stays fixed and
    // just the last word survives.
    EXPECT_EQ(3u, memory->busWriteBlock(offset, c.width, c.step, words, 3));
    EXPECT_EQ(c.bytes, std::vector<UINT8>(p, p + c.bytes.size()));
  }
  EXPECT_EQ(OK, busMemFree(p));
}

TEST(BusMem, AccessLeavingTheRegionIsRefused) {
  UINT8 buf[8] = {};
  // In turn: starts one byte early, starts inside but ends 4 bytes late, starts at the end, and
  // wraps. In the last, 0xFFFFFFFC + 8 is 4 in 32 bits, so a bounds check on a wrapped sum would
  // compare the wrong end.
  struct Case {
    UINT32 address;
    size_t length;
  } cases[] = {
      {BUSMEM_BASE - 1, 2},
      {BUSMEM_BASE + BUSMEM_SIZE - 4, 8},
      {BUSMEM_BASE + BUSMEM_SIZE, 1},
      {0xFFFFFFFC, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(ERROR, busMemRead(c.address, buf, c.length));
    EXPECT_EQ(ERROR, busMemWrite(c.address, buf, c.length));
    EXPECT_EQ(nullptr, busMemPointer(c.address, c.length));
  }
  // A pointer from outside the region has no bus address; all ones reports that.
  EXPECT_EQ(0xFFFFFFFFu, busMemBusAddress(buf));
}

TEST(BusMem, BadArgumentsAndForeignFreesAreRefused) {
  EXPECT_EQ(nullptr, busMemAlloc(0));
  EXPECT_EQ(nullptr, busMemAlloc(16, 24));  // not a power of two
  EXPECT_EQ(nullptr, busMemAlloc(BUSMEM_SIZE + 1));
  int local = 0;
  EXPECT_EQ(ERROR, busMemFree(&local));
  auto* p = static_cast<UINT8*>(busMemAlloc(64));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(ERROR, busMemFree(p + 16));  // not the start of a block
  // Succeeds because the refused free of p + 16 left the block allocated.
  EXPECT_EQ(OK, busMemFree(p));
  EXPECT_EQ(ERROR, busMemFree(p));  // twice
  EXPECT_EQ(OK, busMemFree(nullptr));
}

TEST(BusMem, FreedSpaceIsReusedAndExhaustionGivesNull) {
  const size_t before = busMemInUse();
  // At most 0x100000 bytes remain after this, so the request for 0x200000 must fail whatever else
  // is in use.
  void* big = busMemAlloc(BUSMEM_SIZE - 0x100000);
  ASSERT_NE(nullptr, big);
  EXPECT_EQ(nullptr, busMemAlloc(0x200000));
  EXPECT_EQ(OK, busMemFree(big));
  EXPECT_EQ(before, busMemInUse());
  // The same request as the one refused above; it fits once the big block's space is back.
  void* again = busMemAlloc(0x200000);
  EXPECT_NE(nullptr, again);
  EXPECT_EQ(OK, busMemFree(again));
}

}  // namespace
