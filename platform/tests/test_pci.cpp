/*
 * Attaches simulated PCI boards to bus 0, lets pciAutoConfig() place their BARs, and checks the
 * outcome through configuration space, the bus windows and the interrupt lines. A BAR's PCI
 * address is first translated to a local address, and bus accesses there reach the register file
 * behind the BAR, where peek and poke show the board's side of the same data. Boards get their
 * BARs and are attached before configuration runs. The interrupt routines are plain functions, so
 * they report through global counters, which are read only after intDrain().
 */
#include "platform/bus.h"
#include "platform/interrupts.h"
#include "platform/pci.h"

#include "sim/core/device.h"
#include "sim/core/pci_device.h"
#include "sim/core/register_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Two boards with the same ids and one other device, each with a memory BAR served by a
// register file; board A also has an I/O BAR.
class PciTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boardA.setBar(0, 0x1000, false, &regsA);
    boardA.setBar(2, 0x20, true, &ioA);
    boardB.setBar(1, 0x100, false, &regsB);
    ASSERT_EQ(OK, other.attach(0, 3, 0));
    ASSERT_EQ(OK, boardA.attach(0, 5, 0));
    ASSERT_EQ(OK, boardB.attach(0, 6, 0));
    // Comes last, because addresses and interrupt lines are given to the boards attached by then.
    pciAutoConfig();
  }
  // The register files are declared before the boards that point to them, so they are destroyed
  // after them.
  sim::RegisterFile regsA{"A regs", 0x1000};
  sim::RegisterFile ioA{"A io", 0x20};
  sim::RegisterFile regsB{"B regs", 0x100};
  // The values are vendor, device, revision and interrupt pin. Board A leaves the pin out and
  // reads back 1, board B uses 2, and the third has 0 for no pin.
  sim::PciDevice boardA{"A", 0x10B5, 0x9050, 0x03};
  sim::PciDevice boardB{"B", 0x10B5, 0x9050, 0x07, 2};
  sim::PciDevice other{"other", 0x1234, 0x9050, 0x01, 0};
};

TEST_F(PciTest, FindDeviceByIdsAndInstance) {
  // The index counts boards with the same ids: 0 finds slot 5, 1 finds slot 6, and 2 finds
  // nothing. A negative index is refused.
  struct Case {
    int vendor, device, index;
    STATUS status;
    int deviceNo;
  } cases[] = {
      {0x10B5, 0x9050, 0, OK, 5},  {0x10B5, 0x9050, 1, OK, 6},   {0x10B5, 0x9050, 2, ERROR, -1},
      {0x1234, 0x9050, 0, OK, 3},  {0x10B5, 0x9051, 0, ERROR, -1}, {0x10B5, 0x9050, -1, ERROR, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.vendor << " " << c.device << " #" << c.index);
    int b = -1, d = -1, f = -1;
    EXPECT_EQ(c.status, pciFindDevice(c.vendor, c.device, c.index, &b, &d, &f));
    if (c.status == OK) {
      EXPECT_EQ(0, b);
      EXPECT_EQ(c.deviceNo, d);
      EXPECT_EQ(0, f);
    }
  }
}

TEST_F(PciTest, ConfigAccessUsesLittleEndianLanes) {
  UINT32 l = 0;
  UINT16 w = 0;
  UINT8 b = 0;
  ASSERT_EQ(OK, pciConfigInLong(0, 5, 0, 0x00, &l));
  // The first register holds the device id in its upper half and the vendor id in its lower half.
  EXPECT_EQ(0x905010B5u, l);
  ASSERT_EQ(OK, pciConfigInWord(0, 5, 0, PCI_CFG_DEVICE_ID, &w));
  EXPECT_EQ(0x9050u, w);
  ASSERT_EQ(OK, pciConfigInByte(0, 6, 0, PCI_CFG_REVISION, &b));
  EXPECT_EQ(0x07u, b);
  ASSERT_EQ(OK, pciConfigOutByte(0, 5, 0, PCI_CFG_DEV_INT_LINE, 30));
  EXPECT_EQ(30u, boardA.interruptLine());
  EXPECT_EQ(1u, boardA.config(PCI_CFG_DEV_INT_PIN, 1));  // the neighbouring byte kept

  // An empty slot reads all ones; bad offsets and slots are refused.
  ASSERT_EQ(OK, pciConfigInLong(0, 9, 0, 0x00, &l));
  EXPECT_EQ(0xFFFFFFFFu, l);
  // Refused in turn: a word at an odd offset, an offset past the 256 bytes of configuration space,
  // slot 32 where 31 is the last, and function 8 where 7 is the last.
  EXPECT_EQ(ERROR, pciConfigInWord(0, 5, 0, 0x01, &w));
  EXPECT_EQ(ERROR, pciConfigInLong(0, 5, 0, 0x100, &l));
  EXPECT_EQ(ERROR, pciConfigOutLong(0, 32, 0, 0x00, 0));
  EXPECT_EQ(ERROR, pciConfigInByte(0, 5, 8, 0x00, &b));
}

TEST_F(PciTest, AutoConfigAssignsBarsRoutesInterruptsAndEnables) {
  const UINT32 memA = boardA.barAddress(0), ioBar = boardA.barAddress(2), memB = boardB.barAddress(1);
  EXPECT_NE(0u, memA);
  // A BAR decodes a block aligned to its own size, so the address must be a multiple of 0x1000
  // here and of 0x100 for board B.
  EXPECT_EQ(0u, memA % 0x1000);
  EXPECT_GE(memA, PCI_MEM_PCI_BASE);
  EXPECT_EQ(0u, memB % 0x100);
  EXPECT_TRUE(memA + 0x1000 <= memB || memB + 0x100 <= memA);
  EXPECT_NE(0u, ioBar);
  EXPECT_LT(ioBar, PCI_IO_SIZE);
  EXPECT_EQ(0u, boardA.barAddress(1));  // not implemented

  UINT32 raw = 0;
  // BARs are four bytes apart, so an offset of 8 selects BAR 2, the I/O one.
  pciConfigInLong(0, 5, 0, PCI_CFG_BASE_ADDRESS_0 + 8, &raw);
  EXPECT_EQ(1u, raw & 3);  // I/O space indicator
  // Lines rotate over four by slot and pin: slot 5 with pin 1 gives 26 + 5 % 4 = 27, and slot 6
  // with pin 2 gives 26 + 7 % 4 = 29.
  EXPECT_EQ(26 + (5 + 1 - 1) % 4, boardA.interruptLine());
  EXPECT_EQ(26 + (6 + 2 - 1) % 4, boardB.interruptLine());
  EXPECT_EQ(0xFFu, other.interruptLine());  // no pin, no line
  EXPECT_EQ(UINT32(sysParams.cacheSize), boardA.config(PCI_CFG_CACHE_LINE_SIZE, 1));
  EXPECT_EQ(UINT32(sysParams.maxLatency), boardA.config(PCI_CFG_LATENCY_TIMER, 1));
  // The low three command bits enable I/O decoding, memory decoding and bus mastering.
  EXPECT_EQ(7u, boardA.config(PCI_CFG_COMMAND, 2) & 7);

  // BAR sizing reads back the size mask.
  pciConfigOutLong(0, 6, 0, PCI_CFG_BASE_ADDRESS_0 + 4, 0xFFFFFFFF);
  pciConfigInLong(0, 6, 0, PCI_CFG_BASE_ADDRESS_0 + 4, &raw);
  // The low eight bits stay 0 because the BAR covers 0x100 bytes; inverting the mask and adding 1
  // gives that size back.
  EXPECT_EQ(0xFFFFFF00u, raw);
}

// A board swapped in and out more often than its BAR fits the memory window: each one detached
// gives its space back, so every one is placed and reached, never over a board still attached.
TEST_F(PciTest, ADetachedBoardGivesItsSpaceBack) {
  constexpr UINT32 kBig = 0x4000000;   // 64 MB: the window holds eight
  const UINT32 memA = boardA.barAddress(0), memB = boardB.barAddress(1);
  UINT32 first = 0;
  // Twelve rounds exceed the eight boards that fit, so space that was never given back would run
  // out. The board and its registers live for one round, and the board's destruction detaches it.
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    sim::RegisterFile regs{"big regs", 0x100};
    sim::PciDevice big{"big", 0x1234, 0x4321, 0x01, 0};
    big.setBar(0, kBig, false, &regs);
    ASSERT_EQ(OK, big.attach(0, 9, 0));
    // The answer is 1 although four boards are attached: those placed earlier are not counted
    // again.
    EXPECT_EQ(1, pciAutoConfig());
    const UINT32 at = big.barAddress(0);
    ASSERT_NE(0u, at) << "no room left";
    // Each later round must get this same address, which shows that the freed space is used again.
    if (round == 0) first = at;
    EXPECT_EQ(first, at);
    EXPECT_TRUE(at + kBig <= memA || memA + 0x1000 <= at);
    EXPECT_TRUE(at + kBig <= memB || memB + 0x100 <= at);
    UINT32 local = 0;
    ASSERT_EQ(OK, sysPciMemToLocalAdrs(at, &local));
    // The value contains the round number, so data left from an earlier round would not match.
    regs.poke(0x40, 4, 0x600D0000u + UINT32(round));
    EXPECT_EQ(0x600D0000u + UINT32(round), busRead32(local + 0x40));
  }
  EXPECT_EQ(memA, boardA.barAddress(0)) << "the boards attached throughout keep their place";
}

TEST_F(PciTest, BarAccessesReachTheBoardThroughTheBridge) {
  UINT32 local = 0;
  ASSERT_EQ(OK, sysPciMemToLocalAdrs(boardA.barAddress(0), &local));
  regsA.poke(0x10, 4, 0x11223344);
  EXPECT_EQ(0x11223344u, busRead32(local + 0x10));
  // The PCI access routines swap bytes relative to a plain bus access: 0x11223344 reads as
  // 0x44332211, and the 0xABCD written next is stored as 0xCDAB.
  EXPECT_EQ(0x44332211u, sysPciInLong(local + 0x10));
  sysPciOutWord(local + 0x20, 0xABCD);
  EXPECT_EQ(0xCDABu, regsA.peek(0x20, 2));

  UINT32 io = 0;
  ASSERT_EQ(OK, sysPciIoToLocalAdrs(boardA.barAddress(2), &io));
  busWrite8(io + 3, 0x5A);
  EXPECT_EQ(0x5Au, ioA.peek(3, 1));

  // With memory decoding off the board claims nothing: a bus error, and nothing written.
  const unsigned long errors = busErrorCount();
  // An empty hook receives the bus errors that this test causes on purpose.
  busSetErrorHook([](UINT32, int, bool) {});
  pciConfigOutWord(0, 5, 0, PCI_CFG_COMMAND, 0);
  EXPECT_EQ(0xFFFFFFFFu, busRead32(local + 0x10));
  busWrite32(local + 0x10, 0);
  // One refused read and one refused write make two errors.
  EXPECT_EQ(errors + 2, busErrorCount());
  EXPECT_EQ(0x11223344u, regsA.peek(0x10, 4));
  busSetErrorHook(nullptr);
}

TEST_F(PciTest, ABurstThroughTheWindowIsTheBoardsSingleAccessesUpToTheEndOfItsBar) {
  UINT32 local = 0;
  ASSERT_EQ(OK, sysPciMemToLocalAdrs(boardA.barAddress(0), &local));
  for (UINT32 i = 0; i < 0x1000; i += 4) regsA.poke(i, 4, 0xA0000000u + i);
  UINT32 offset = 0;
  // Yields the device behind the local address and the offset of that address within it; the block
  // calls below add their own positions to this offset.
  BusDevice* window = busDeviceAt(local, 0x1000, &offset);
  ASSERT_NE(window, nullptr);
  // The last case starts at 0xFF8 in a BAR of 0x1000 bytes: the units at 0xFF8 and 0xFFC are
  // decoded, the one at 0x1000 is not, so 2 of 4 count. Without step, one register is read four
  // times.
  struct Case {
    const char* name;
    UINT32 at;
    bool step;
    size_t count, decoded;
  } cases[] = {
      {"moving on", 0x10, true, 16, 16},
      {"one register", 0x10, false, 4, 4},
      {"across the end of the BAR", 0xFF8, true, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UINT32> burst(c.count, 0);
    regsA.clearLog();
    EXPECT_EQ(c.decoded, window->busReadBlock(offset + c.at, 4, c.step, burst.data(), c.count));
    // Must be checked before the loop below, whose single reads add entries of their own to the
    // log.
    EXPECT_EQ(c.decoded, regsA.log().size()) << "one access per unit decoded";
    for (size_t i = 0; i < c.decoded; ++i)
      EXPECT_EQ(busRead32(local + c.at + (c.step ? UINT32(4 * i) : 0)), burst[i]) << i;
  }
  const std::vector<UINT32> words = {1, 2, 3};
  EXPECT_EQ(3u, window->busWriteBlock(offset + 0x40, 4, true, words.data(), words.size()));
  EXPECT_EQ(3u, regsA.peek(0x48, 4)) << "as a single bus write stores it";
  EXPECT_EQ(2u, regsA.peek(0x44, 4));
  // With memory decoding off no unit is decoded.
  pciConfigOutWord(0, 5, 0, PCI_CFG_COMMAND, 0);
  UINT32 one = 0;
  EXPECT_EQ(0u, window->busReadBlock(offset + 0x10, 4, true, &one, 1));
}

TEST(PciWindows, TranslationsRefuseAddressesOutsideTheWindows) {
  UINT32 local = 0;
  // The cases sit on the window edges: the last address inside is translated, while the one just
  // past the end and the one just below the start are refused.
  struct Case {
    bool io;
    UINT32 pci;
    STATUS status;
    UINT32 expected;
  } cases[] = {
      {false, PCI_MEM_PCI_BASE, OK, PCI_MEM_LOCAL_BASE},
      {false, PCI_MEM_PCI_BASE + PCI_MEM_SIZE - 1, OK, PCI_MEM_LOCAL_BASE + PCI_MEM_SIZE - 1},
      {false, PCI_MEM_PCI_BASE + PCI_MEM_SIZE, ERROR, 0},
      {false, PCI_MEM_PCI_BASE - 1, ERROR, 0},
      {true, 0x1000, OK, PCI_IO_LOCAL_BASE + 0x1000},
      {true, PCI_IO_SIZE, ERROR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pci);
    local = 0;
    EXPECT_EQ(c.status, c.io ? sysPciIoToLocalAdrs(c.pci, &local) : sysPciMemToLocalAdrs(c.pci, &local));
    if (c.status == OK) {
      EXPECT_EQ(c.expected, local);
    }
  }
}

std::atomic<int> hitsA{0}, hitsB{0};
// Has to point at the board before its line is raised, because routineA uses it without a check.
sim::PciDevice* raised = nullptr;
void routineA(_Vx_usr_arg_t arg) {
  // Adding the argument shows both that the routine ran and which argument it was given: 1 for
  // this one, 10 for the other.
  hitsA += static_cast<int>(arg);
  raised->setInterrupt(false);  // clear the cause, as the board's handler does
}
void routineB(_Vx_usr_arg_t arg) { hitsB += static_cast<int>(arg); }

TEST_F(PciTest, ConnectedRoutinesRunWhenTheBoardRaisesItsLine) {
  const int line = boardA.interruptLine();
  raised = &boardA;
  ASSERT_EQ(OK, pciIntConnect(line, routineA, 1));
  // Both routines share one line, and a single raise runs them both.
  ASSERT_EQ(OK, pciIntConnect(line, routineB, 10));
  ASSERT_EQ(OK, intEnable(line));
  boardA.setInterrupt(true);
  intDrain();
  EXPECT_EQ(1, hitsA.load());  // the level was released by the routine: served once
  EXPECT_EQ(10, hitsB.load());
  EXPECT_FALSE(boardA.interruptAsserted());

  // The routine is named together with the argument it was connected with; the other routine on
  // the line stays connected, as the next raise shows.
  ASSERT_EQ(OK, pciIntDisconnect(line, routineB, 10));
  boardA.setInterrupt(true);
  intDrain();
  EXPECT_EQ(2, hitsA.load());
  EXPECT_EQ(10, hitsB.load());
  intDisable(line);
  pciIntDisconnect(line, routineA, 1);
  EXPECT_EQ(ERROR, pciIntConnect(-1, routineA, 0));
  EXPECT_EQ(ERROR, pciIntConnect(line, nullptr, 0));
}

std::atomic<int> lineHits{0};
sim::PciDevice* lineBoard = nullptr;
void countAndClear(_Vx_usr_arg_t) {
  ++lineHits;
  lineBoard->setInterrupt(false);
}

// A window whose register write raises its board's line and then lets any routine the line
// started run to its end, noting how many had run by then.
class RaisingWindow : public sim::Device {
 public:
  explicit RaisingWindow(sim::PciDevice& b) : Device("raising window"), board_(b) {}
  // Stays at -1 until a register is written, so 0 means that the write took place and no routine
  // had run.
  int hitsInside = -1;

 protected:
  bool readRegister(UINT32, int, UINT32& value) override {
    value = 0;
    return true;
  }
  bool writeRegister(UINT32, int, UINT32) override {
    board_.setInterrupt(true);
    // Had the line been driven at once, this would let its routine finish and the count below
    // would be 1.
    intDrain();
    hitsInside = lineHits.load();
    return true;
  }

 private:
  sim::PciDevice& board_;
};

TEST(PciLine, ALineRaisedDuringAHostAccessIsDrivenOnceTheAccessReturns) {
  sim::PciDevice board{"raiser", 0x10B5, 0x9050, 0x01};
  RaisingWindow window{board};
  board.setBar(0, 0x100, false, &window);
  ASSERT_EQ(OK, board.attach(0, 7, 0));
  pciAutoConfig();
  const int line = board.interruptLine();
  lineBoard = &board;
  ASSERT_EQ(OK, pciIntConnect(line, countAndClear, 0));
  ASSERT_EQ(OK, intEnable(line));
  UINT32 local = 0;
  ASSERT_EQ(OK, sysPciMemToLocalAdrs(board.barAddress(0), &local));

  // The write raises the line from inside the access, so the count noted there is 0; the routine
  // runs after the access has returned, and the count reaches 1 after the drain.
  busWrite32(local, 1);
  EXPECT_EQ(0, window.hitsInside) << "the routine ran while the access still held the board";
  intDrain();
  EXPECT_EQ(1, lineHits.load());

  board.setInterrupt(true);  // outside any access: at once
  intDrain();
  EXPECT_EQ(2, lineHits.load());
  intDisable(line);
  pciIntDisconnect(line, countAndClear, 0);
}

TEST(PciUic, StatusClearRecordsAcknowledgedBits) {
  // Discards bits recorded earlier, so that only the two clears below are counted.
  sysDcrUicsrClearedTake();
  sysDcrUicsrClear(0x20);
  sysDcrUicsrClear(0x04);
  // The cleared bits add up, 0x20 | 0x04 = 0x24, and taking them empties the record, so the second
  // take gives 0.
  EXPECT_EQ(0x24u, sysDcrUicsrClearedTake());
  EXPECT_EQ(0u, sysDcrUicsrClearedTake());
}

}  // namespace
