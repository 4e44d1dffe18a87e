/*
 * Checks register access at 8, 16, 32 and 64 bits against a simulated register file that logs bus
 * accesses. An address object does the bus access under its access mode and keeps a shadow of what
 * was written; handles on top of it expose the whole register or one bit field. Most tests poke a
 * start value, write through a handle and compare the device contents, the shadow or the exact
 * list of accesses. The shadow matters most for write-only registers, where it is the only source
 * for a read.
 */
#include "src/hardware/Address.h"
#include "src/hardware/AddressHandle.h"

#include "sim/core/register_file.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using Log = std::vector<sim::RegisterFile::Access>;
constexpr UINT32 kBase = 0x50000000;

// One register file on the bus; offset 0x00 is the register under test, 0x10 a write-only one.
class AddressTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(OK, dev.map(kBase, 0x40)); }
  sim::RegisterFile dev{"regs", 0x40};
};

template <typename T>
UINT64 peekReg(sim::RegisterFile& dev, UINT32 offset) {
  // A 64-bit register is two 32-bit words with the upper half at the lower offset, so it is put
  // together from two peeks.
  if constexpr (sizeof(T) == 8)
    return (UINT64{dev.peek(offset, 4)} << 32) | dev.peek(offset + 4, 4);
  else
    return dev.peek(offset, sizeof(T));
}

template <typename T>
void pokeReg(sim::RegisterFile& dev, UINT32 offset, UINT64 v) {
  if constexpr (sizeof(T) == 8) {
    dev.poke(offset, 4, static_cast<UINT32>(v >> 32));
    dev.poke(offset + 4, 4, static_cast<UINT32>(v));
  } else {
    dev.poke(offset, sizeof(T), static_cast<UINT32>(v));
  }
}

struct MaskedCase {
  UINT16 shift, width;
  UINT64 before;    // register contents
  UINT64 written;   // value handed to Write(UINT64)
  UINT64 after;     // register contents after the write
  UINT64 readBack;  // field read after the write
};

// Writes go in as 64-bit values whatever the register width T is, so the cases also cover cutting
// a value to its field. With shift 4 and width 4, 0x1C over 0x5A keeps only 0xC and gives 0xCA.
template <typename T>
void runMaskedCases(sim::RegisterFile& dev, const std::vector<MaskedCase>& cases) {
  for (const MaskedCase& c : cases) {
    SCOPED_TRACE(testing::Message() << sizeof(T) * 8 << "-bit shift " << c.shift << " width " << c.width);
    pokeReg<T>(dev, 0, c.before);
    MemMapAddress addr(kBase, Address::RW, 0);
    MaskedAddressHandle<T> h(&addr, c.shift, c.width);
    h.Write(c.written);
    EXPECT_EQ(c.after, peekReg<T>(dev, 0));
    // Starts with junk so that a read which filled only part of the variable would show.
    UINT64 v = 0xDEAD;
    h.Read(v);
    EXPECT_EQ(c.readBack, v);
  }
}

TEST_F(AddressTest, MaskedWriteReplacesOnlyItsFieldAtEveryWidth) {
  runMaskedCases<UINT8>(dev, {
      {0, 1, 0xFE, 1, 0xFF, 1},
      {3, 2, 0xFF, 0, 0xE7, 0},
      {4, 4, 0x5A, 0x1C, 0xCA, 0xC},  // value wider than the field is cut to it
      {0, 8, 0x12, 0x1AB, 0xAB, 0xAB},
      {7, 1, 0x00, 1, 0x80, 1},
  });
  runMaskedCases<UINT16>(dev, {
      {8, 4, 0xFFFF, 0x3, 0xF3FF, 0x3},
      {15, 1, 0x1234, 1, 0x9234, 1},
      {1, 14, 0x8001, 0x3FFF, 0xFFFF, 0x3FFF},
  });
  // The case with width 32 covers the full register, where a mask built by shifting a 32-bit 1 by
  // 32 would be undefined in C++.
  runMaskedCases<UINT32>(dev, {
      {31, 1, 0x00000000, 1, 0x80000000, 1},
      {12, 8, 0xFFFFFFFF, 0xA5, 0xFFFA5FFF, 0xA5},
      {0, 32, 0x11111111, 0x1CAFEBABEULL, 0xCAFEBABE, 0xCAFEBABE},
  });
  runMaskedCases<UINT64>(dev, {
      {63, 1, 0, 1, 0x8000000000000000ULL, 1},
      {28, 8, 0xFFFFFFFFFFFFFFFFULL, 0, 0xFFFFFFF00FFFFFFFULL, 0},  // spans both words
      {32, 32, 0x1122334455667788ULL, 0xAABBCCDD, 0xAABBCCDD55667788ULL, 0xAABBCCDD},
  });
}

TEST_F(AddressTest, MaskedWriteIsOneReadThenOneFullWidthWrite) {
  dev.poke(0, 2, 0xF00F);
  MemMapAddress addr(kBase, Address::RW, 0);
  MaskedAddressHandle<UINT16> h(&addr, 4, 8);
  dev.clearLog();
  h.Write(UINT8{0x5A});
  // Log entries are write flag, offset, size in bytes and value. The field covers bits 4 to 11, so
  // 0x5A lands as 0x05A0 and the outer digits F and F stay.
  EXPECT_EQ((Log{{false, 0, 2, 0xF00F}, {true, 0, 2, 0xF5AF}}), dev.log());
}

TEST_F(AddressTest, ShadowOfWriteOnlyKeepsHigherBitsAcrossWidths) {
  // A narrow write replaces just the low bits of the shadow: ...3210 becomes ...1234 after 16 bits
  // and ...12AB after 8 more, while the upper 48 bits keep the start value.
  MemMapAddress addr(kBase + 0x10, Address::WO, 0xFEDCBA9876543210ULL);
  addr.Write(UINT16{0x1234});
  addr.Write(UINT8{0xAB});
  UINT16 v16 = 0;
  addr.Read(v16);
  EXPECT_EQ(0x12ABu, v16);
  UINT64 v64 = 0;
  addr.Read(v64);
  EXPECT_EQ(0xFEDCBA98765412ABULL, v64);
  // Both writes reached the hardware; neither read did.
  EXPECT_EQ((Log{{true, 0x10, 2, 0x1234}, {true, 0x10, 1, 0xAB}}), dev.log());
}

TEST_F(AddressTest, WriteOnlyReadGivesStartValueUntilFirstWrite) {
  dev.setMode(0x10, 4, sim::RegisterFile::Mode::WriteOnly);
  // Differs from the start value, so a read that went to the device could not pass unnoticed.
  dev.poke(0x10, 4, 0x11111111);
  MemMapAddress addr(kBase + 0x10, Address::WO, 0x0000ABCD);
  UINT32 v = 0;
  addr.Read(v);
  EXPECT_EQ(0x0000ABCDu, v);
  EXPECT_TRUE(dev.log().empty());
}

TEST_F(AddressTest, WriteOnlyFieldsKeepEachOther) {
  // The device reads back 0 from write-only bytes, so only the shadow can keep the other field.
  dev.setMode(0x10, 1, sim::RegisterFile::Mode::WriteOnly);
  MemMapAddress addr(kBase + 0x10, Address::WO, 0x01);
  MaskedAddressHandle<UINT8> bit3(&addr, 3, 1);
  MaskedAddressHandle<UINT8> bit5(&addr, 5, 1);
  bit3.Write(UINT8{1});
  bit5.Write(UINT8{1});
  // Start value 0x01 plus bit 3 (0x08) plus bit 5 (0x20).
  EXPECT_EQ(0x29u, dev.peek(0x10, 1));
  EXPECT_EQ(0x29u, addr.GetShadow());
  UINT8 v = 0;
  bit3.Read(v);
  EXPECT_EQ(1u, v);
}

// Two tasks toggling their own bits of one write-only register: each task's last value stays,
// whatever the other wrote meanwhile.
TEST_F(AddressTest, FieldWritesFromTwoTasksLoseNeitherField) {
  dev.setMode(0x10, 2, sim::RegisterFile::Mode::WriteOnly);
  MemMapAddress addr(kBase + 0x10, Address::WO, 0);
  MaskedAddressHandle<UINT16> low(&addr, 0, 1);
  MaskedAddressHandle<UINT16> high(&addr, 7, 1);
  // A field write reads the shared shadow, changes one bit and writes it back. If the other task
  // got in between, its newer bit would be overwritten with an old one. Each task ends by writing
  // 1, so bits 0 and 7 must both be set: 0x81.
  auto toggle = [](MaskedAddressHandle<UINT16>& h) {
    for (int i = 0; i < 20000; ++i) h.Write(static_cast<UINT16>(i & 1));
    h.Write(UINT16{1});
  };
  std::thread a([&] { toggle(low); });
  std::thread b([&] { toggle(high); });
  a.join();
  b.join();
  EXPECT_EQ(0x81u, addr.GetShadow());
  EXPECT_EQ(0x81u, dev.peek(0x10, 2));
}

// A dropped write must not reach the shadow either, which keeps 0x55. Reads still go to the
// device, and a masked write may read, so the log is only searched for writes.
TEST_F(AddressTest, ReadOnlyDropsWritesThroughEveryHandle) {
  dev.poke(0, 4, 0x12345678);
  MemMapAddress addr(kBase, Address::RO, 0x55);
  PassThruAddressHandle<UINT32> whole(&addr);
  MaskedAddressHandle<UINT32> field(&addr, 8, 8);
  const UINT32 block[] = {1, 2, 3};
  whole.Write(UINT32{0});
  whole.Write(block, 3);
  field.Write(UINT8{0});
  field.Write(block, 3);
  addr.Write(UINT64{0});
  EXPECT_EQ(0x12345678u, dev.peek(0, 4));
  EXPECT_EQ(0x55u, addr.GetShadow());
  for (const auto& a : dev.log()) EXPECT_FALSE(a.write);
  UINT32 v = 0;
  whole.Read(v);
  EXPECT_EQ(0x12345678u, v);
}

// A mode value of 7 must give both directions: the read sees the device's 0x42, not the shadow's
// 0, and the write arrives.
TEST_F(AddressTest, AccessModeOutsideKnownValuesBehavesAsReadWrite) {
  dev.poke(0, 1, 0x42);
  MemMapAddress addr(kBase, static_cast<Address::Access>(7), 0);
  UINT8 v = 0;
  addr.Read(v);
  EXPECT_EQ(0x42u, v);
  addr.Write(UINT8{0x17});
  EXPECT_EQ(0x17u, dev.peek(0, 1));
}

// The order of the two halves is part of the contract, for reads as well as writes: offset 8
// first, then 12.
TEST_F(AddressTest, SixtyFourBitAccessTouchesUpperWordFirst) {
  MemMapAddress addr(kBase + 8, Address::RW, 0);
  addr.Write(UINT64{0x0123456789ABCDEFULL});
  UINT64 v = 0;
  addr.Read(v);
  EXPECT_EQ(0x0123456789ABCDEFULL, v);
  EXPECT_EQ((Log{{true, 8, 4, 0x01234567},
                 {true, 12, 4, 0x89ABCDEF},
                 {false, 8, 4, 0x01234567},
                 {false, 12, 4, 0x89ABCDEF}}),
            dev.log());
}

TEST_F(AddressTest, PassThruConvertsWidthsBothWays) {
  MemMapAddress a8(kBase, Address::RW, 0);
  PassThruAddressHandle<UINT8> h8(&a8);
  h8.Write(UINT32{0x1234});
  EXPECT_EQ(0x34u, dev.peek(0, 1));
  EXPECT_EQ((Log{{true, 0, 1, 0x34}}), dev.log());

  dev.poke(4, 2, 0xBEEF);
  MemMapAddress a16(kBase + 4, Address::RW, 0);
  PassThruAddressHandle<UINT16> h16(&a16);
  // All bits set beforehand shows that reading a 16-bit register into a wider variable clears the
  // upper bits.
  UINT64 wide = 0xFFFFFFFFFFFFFFFFULL;
  h16.Read(wide);
  EXPECT_EQ(0xBEEFull, wide);
  UINT8 narrow = 0;
  h16.Read(narrow);
  EXPECT_EQ(0xEFu, narrow);
  unsigned long long ull = 0;
  h16.Read(ull);
  EXPECT_EQ(0xBEEFull, ull);
}

// An empty field has no bits to change, yet a write still performs its read and its write, putting
// the same value back.
TEST_F(AddressTest, MaskedWidthZeroReadsZeroAndRewritesRegister) {
  dev.poke(0, 4, 0xCAFEF00D);
  MemMapAddress addr(kBase, Address::RW, 0);
  MaskedAddressHandle<UINT32> h(&addr, 4, 0);
  UINT32 v = 1;
  h.Read(v);
  EXPECT_EQ(0u, v);
  dev.clearLog();
  h.Write(UINT32{0xFFFFFFFF});
  EXPECT_EQ((Log{{false, 0, 4, 0xCAFEF00D}, {true, 0, 4, 0xCAFEF00D}}), dev.log());
}

TEST_F(AddressTest, BlockWritesStayOnOneAddress) {
  MemMapAddress fifo(kBase + 0x20, Address::RW, 0x99);
  PassThruAddressHandle<UINT16> h(&fifo);
  const UINT16 same[] = {0x1111, 0x2222, 0x3333};
  const UINT8 narrow[] = {0xA1, 0xB2};
  // A count of 0 touches neither the bus nor the shadow.
  h.Write(same, 0);
  EXPECT_TRUE(dev.log().empty());
  EXPECT_EQ(0x99u, fifo.GetShadow());
  h.Write(same, 3);
  // The 8-bit elements are widened to the register's 16 bits before each write; the address does
  // not advance, as a FIFO port needs.
  h.Write(narrow, 2);
  EXPECT_EQ((Log{{true, 0x20, 2, 0x1111},
                 {true, 0x20, 2, 0x2222},
                 {true, 0x20, 2, 0x3333},
                 {true, 0x20, 2, 0x00A1},
                 {true, 0x20, 2, 0x00B2}}),
            dev.log());
  EXPECT_EQ(0xB2u, fifo.GetShadow());
}

TEST_F(AddressTest, MaskedBlockWriteReadsOnceAndChangesOnlyTheField) {
  dev.poke(0x20, 1, 0xF0);
  MemMapAddress port(kBase + 0x20, Address::RW, 0);
  MaskedAddressHandle<UINT8> low(&port, 0, 4);
  // The upper digit F comes from the single read before the first write and is reused for the
  // rest. 0x13 is cut to the 4-bit field, so the last write is 0xF3.
  const UINT32 values[] = {1, 2, 0x13};
  low.Write(values, 0);
  EXPECT_TRUE(dev.log().empty());
  low.Write(values, 3);
  EXPECT_EQ((Log{{false, 0x20, 1, 0xF0}, {true, 0x20, 1, 0xF1}, {true, 0x20, 1, 0xF2}, {true, 0x20, 1, 0xF3}}),
            dev.log());
}

TEST_F(AddressTest, HandlesReachableThroughBaseInterface) {
  MemMapAddress addr(kBase, Address::RW, 0);
  PassThruAddressHandle<UINT32> whole(&addr);
  MaskedAddressHandle<UINT32> hi(&addr, 16, 16);
  AddressHandle* handles[] = {&whole, &hi};
  // The base interface takes 64-bit values whatever the handle type. The second write fills only
  // bits 16 to 31, so 0xBEEF survives below 0xDEAD.
  handles[0]->Write(UINT64{0x0000BEEF});
  handles[1]->Write(UINT64{0xDEAD});
  UINT64 v = 0;
  handles[0]->Read(v);
  EXPECT_EQ(0xDEADBEEFull, v);
}

}  // namespace
