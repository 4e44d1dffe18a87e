/*
 * Drives PCIHardware against simulated PCI functions and checks what it finds, maps and prints.
 * The fixture attaches two functions with the same ids and lets the platform assign their
 * addresses; a test then constructs a Board by vendor, device and instance number and compares it
 * with the simulated device's own state. Order matters in the class under test: a BAR has an
 * address only after MapBAR succeeds, and a handler can be connected only after GetInterruptLine
 * succeeds. The last test leaves out the automatic configuration and has the constructor program
 * the BARs from a table.
 */
#include "src/hardware/PCIHardware.h"

#include "platform/interrupts.h"
#include "platform/pci.h"
#include "sim/core/pci_device.h"
#include "sim/core/register_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

// Inherits both base constructors, the one taking ids and an instance and the one that also takes
// a BAR table, so the tests build it exactly as a real board class would be built.
class Board : public PCIHardware {
 public:
  using PCIHardware::PCIHardware;
  bool ReadInfo() override { return true; }
};

constexpr UINT16 kVendor = 0x10E8, kDevice = 0x4750;

// Two acquisition-board-like functions with the same ids; each has a memory BAR 0 and BAR 1.
class PciHardwareTest : public ::testing::Test {
 protected:
  // Register files are put behind the BARs before pciAutoConfig runs, so the devices have
  // something to assign addresses to. Device numbers 12 and 13 fix the search order: board A is
  // instance 0 and board B instance 1.
  void SetUp() override {
    devA.setBar(0, 0x100, false, &regsA);
    devA.setBar(1, 0x1000, false, &regsA1);
    devB.setBar(0, 0x100, false, &regsB);
    ASSERT_EQ(OK, devA.attach(0, 12, 0));
    ASSERT_EQ(OK, devB.attach(0, 13, 0));
    pciAutoConfig();
  }
  // Declared before the devices that hold pointers to them. Members are destroyed in reverse
  // order, so the devices go first.
  sim::RegisterFile regsA{"A bar0", 0x100}, regsA1{"A bar1", 0x1000}, regsB{"B bar0", 0x100};
  sim::PciDevice devA{"board A", kVendor, kDevice, 0x82};
  sim::PciDevice devB{"board B", kVendor, kDevice, 0x05};
};

TEST_F(PciHardwareTest, FindsEachInstanceAndReadsItsRevision) {
  // The instance number counts matches of the same ids: 0 gives device 12, 1 gives device 13, and
  // 2 finds no third match. The last one asks for ids that no attached function carries.
  Board a(kVendor, kDevice, 0), b(kVendor, kDevice, 1), none(kVendor, kDevice, 2), other(0x1014, 0x0001, 0);
  EXPECT_TRUE(a.GetHardwarePresent());
  EXPECT_EQ(12, a.GetDeviceNo());
  EXPECT_EQ(0x82, a.GetRevisionId());
  EXPECT_TRUE(b.GetHardwarePresent());
  EXPECT_EQ(13, b.GetDeviceNo());
  EXPECT_EQ(0x05, b.GetRevisionId());
  EXPECT_FALSE(none.GetHardwarePresent());
  EXPECT_FALSE(other.GetHardwarePresent());
}

TEST_F(PciHardwareTest, MappedBarReachesTheBoardsRegisters) {
  Board a(kVendor, kDevice, 0);
  EXPECT_EQ(0xFFFFFFFFu, a.GetPLBAddress(PCIHardware::BAR1));  // never mapped
  ASSERT_TRUE(a.MapBAR(PCIHardware::BAR1));
  // The expected address is worked out apart from the class, by translating the device's own BAR
  // address to the local bus.
  UINT32 expected = 0;
  ASSERT_EQ(OK, sysPciMemToLocalAdrs(devA.barAddress(1), &expected));
  EXPECT_EQ(expected, a.GetPLBAddress(PCIHardware::BAR1));
  // The value is planted behind the simulated BAR and read back over the bus, so a mapping to the
  // wrong base would show.
  regsA1.poke(0x40, 4, 0x00C0FFEE);
  EXPECT_EQ(0x00C0FFEEu, busRead32(a.GetPLBAddress(PCIHardware::BAR1) + 0x40));
  // A PCI header has BARs 0 to 5, so 6 is the first index out of range. Both calls must refuse it
  // and not index past their tables.
  EXPECT_FALSE(a.MapBAR(static_cast<PCIHardware::BaseAddressRegister>(6)));
  EXPECT_EQ(0xFFFFFFFFu, a.GetPLBAddress(static_cast<PCIHardware::BaseAddressRegister>(6)));
  // BAR 2 is not implemented: it reads 0, a memory address outside the window.
  EXPECT_FALSE(a.MapBAR(PCIHardware::BAR2));
  EXPECT_EQ(0xFFFFFFFFu, a.GetPLBAddress(PCIHardware::BAR2));
}

// A real function, so that the refusal below cannot be put down to a null handler.
void boardIsrNone(_Vx_usr_arg_t) {}

TEST_F(PciHardwareTest, AbsentBoardMapsNothingOfAnotherFunction) {
  // A function at bus 0, device 0, function 0, where an absent board's slot numbers point.
  sim::RegisterFile bridgeRegs{"bridge bar0", 0x100};
  sim::PciDevice bridge{"bridge", 0x1014, 0x0027, 0x01};
  bridge.setBar(0, 0x100, false, &bridgeRegs);
  ASSERT_EQ(OK, bridge.attach(0, 0, 0));
  pciAutoConfig();
  // The bridge must own a real address. With a zero BAR the refusals below would hold even if the
  // absent board did read the bridge's registers.
  ASSERT_NE(0u, bridge.barAddress(0));
  Board none(kVendor, kDevice, 2);
  ASSERT_FALSE(none.GetHardwarePresent());
  EXPECT_FALSE(none.MapBAR(PCIHardware::BAR0));
  EXPECT_EQ(0xFFFFFFFFu, none.GetPLBAddress(PCIHardware::BAR0));
  EXPECT_FALSE(none.GetInterruptLine());
  EXPECT_FALSE(none.AddInterruptHandler(boardIsrNone, 0));
  // Taken off the bus while the local device and its register file still exist.
  bridge.detach();
}

// Sum of the arguments the handler was called with. It is atomic, so the handler may run on
// another thread than the test.
std::atomic<int> served{0};
sim::PciDevice* source = nullptr;
// Adding the argument proves both the call and its argument: connected with 3, one run gives 3 and
// two runs give 6. Dropping the level keeps the same request from being served again.
void boardIsr(_Vx_usr_arg_t arg) {
  served += static_cast<int>(arg);
  source->setInterrupt(false);
}

TEST_F(PciHardwareTest, ConnectedHandlerRunsWhenTheBoardRaisesItsInterrupt) {
  Board a(kVendor, kDevice, 0);
  EXPECT_FALSE(a.AddInterruptHandler(boardIsr, 1));  // line not read yet
  EXPECT_FALSE(a.EnableInterrupt());
  EXPECT_FALSE(a.ClearInterrupt());
  ASSERT_TRUE(a.GetInterruptLine());
  EXPECT_EQ(devA.interruptLine(), a.GetInterruptLineValue());
  // Set before the interrupt is enabled, because boardIsr dereferences it.
  source = &devA;
  ASSERT_TRUE(a.AddInterruptHandler(boardIsr, 3));
  ASSERT_TRUE(a.EnableInterrupt());
  devA.setInterrupt(true);
  intDrain();
  EXPECT_EQ(3, served.load());
  ASSERT_TRUE(a.DisableInterrupt());
  // Nobody drops this level while the interrupt is disabled, so it is still pending when
  // EnableInterrupt is called again.
  devA.setInterrupt(true);
  intDrain();
  EXPECT_EQ(3, served.load());  // disabled: not served
  ASSERT_TRUE(a.EnableInterrupt());
  intDrain();
  EXPECT_EQ(6, served.load());  // the held level is served once enabled
  a.DisableInterrupt();
  // Uses the same line, routine and argument as the connection, so boardIsr does not stay
  // connected after the test.
  pciIntDisconnect(a.GetInterruptLineValue(), boardIsr, 3);
}

TEST_F(PciHardwareTest, ClearInterruptAcknowledgesOneBitPerLine) {
  struct Case {
    UINT8 line;
    bool valid;
    UINT32 bit;
  } cases[] = {{26, true, 0x20}, {27, true, 0x10}, {28, true, 0x08}, {29, true, 0x04},
               {30, false, 0},   {25, false, 0},   {0xFF, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.line));
    devA.setConfig(PCI_CFG_DEV_INT_LINE, 1, c.line);
    Board a(kVendor, kDevice, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.valid, a.GetInterruptLine());
    const std::string out = testing::internal::GetCapturedStdout();
    // Discards bits left by earlier clears, so the second reading shows ClearInterrupt alone. A
    // refused line must leave it at 0.
    sysDcrUicsrClearedTake();
    EXPECT_EQ(c.valid, a.ClearInterrupt());
    EXPECT_EQ(c.bit, sysDcrUicsrClearedTake());
    if (c.valid) {
      EXPECT_EQ("", out);
    } else {
      char expected[128];
      std::snprintf(expected, sizeof expected,
                    "PCIHardware::ConfigInterrupt() - PCI Device No. 0x000C: Invalid interrupt line (0x%04X).\n",
                    c.line);
      EXPECT_EQ(expected, out);
    }
  }
}

TEST_F(PciHardwareTest, ShowInfoOfAFoundBoard) {
  Board a(kVendor, kDevice, 0);
  ASSERT_TRUE(a.MapBAR(PCIHardware::BAR0));
  devA.setConfig(PCI_CFG_DEV_INT_LINE, 1, 27);
  ASSERT_TRUE(a.GetInterruptLine());
  UINT32 local = 0;
  sysPciMemToLocalAdrs(devA.barAddress(0), &local);
  // The addresses are chosen by the automatic configuration, so these lines are formatted from the
  // live values. Only BAR 0 was mapped, and only BAR 0 is expected in the output.
  char bars[160];
  std::snprintf(bars, sizeof bars, "\tBAR 0 PCI Address : 0x%08X\n\tBAR 0 PLB Address : 0x%08X\n",
                devA.barAddress(0), local);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(a.ShowInfo());
  EXPECT_EQ(std::string("PCI Information:\n\tBus No : 0x0000\n\tDevice No : 0x000C\n\tFunction No : 0x0000\n"
                        "\tInstance No : 0x0000\n\tVendor ID : 0x10E8\n\tDevice ID : 0x4750\n") +
                bars + "\tInterrupt line : IRQ2 (PCI INTB#)\n\tRevision ID : 0x82\n",
            testing::internal::GetCapturedStdout());
}

TEST_F(PciHardwareTest, ShowInfoOfAMissingBoard) {
  Board missing(0x1111, 0x2222, 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(missing.ShowInfo());
  EXPECT_EQ("PCI Information:\n\t*** HARDWARE NOT FOUND ***\n\tVendor ID : 0x1111\n\tDevice ID : 0x2222\n",
            testing::internal::GetCapturedStdout());
  EXPECT_FALSE(missing.WriteInfo("x"));
}

// A board the platform did not configure: the second constructor programs its BARs.
TEST(PciHardwareConfigure, ProgramsBarsAndChecksTheirSpace) {
  sim::RegisterFile mem{"mem", 0x100}, io{"io", 0x10};
  sim::PciDevice dev{"manual", 0x1AAA, 0x0001, 0x09};
  dev.setBar(0, 0x100, false, &mem);
  dev.setBar(1, 0x10, true, &io);
  ASSERT_EQ(OK, dev.attach(0, 20, 0));  // not auto-configured

  // The second value of an entry names the space, 0 for memory and 1 for I/O. Entry 1 asks for
  // memory while the device's BAR 1 is I/O.
  const PCIHardware::PCIBARConfig wrongSpace[] = {{0x90000000, 0}, {0x2000, 0}};
  testing::internal::CaptureStdout();
  Board bad(0x1AAA, 0x0001, wrongSpace, 2, 0);
  EXPECT_EQ("PCIHardware::Configure(): BAR_1 is IO space, config is for non IO.\n",
            testing::internal::GetCapturedStdout());

  // The third entry has no BAR to go to, as the device implements only 0 and 1.
  const PCIHardware::PCIBARConfig tooMany[] = {{0x90000000, 0}, {0x2000, 1}, {0x91000000, 0}};
  testing::internal::CaptureStdout();
  Board missingBar(0x1AAA, 0x0001, tooMany, 3, 0);
  EXPECT_EQ("PCIHardware::Configure(): Failed to configure BAR_2.\n", testing::internal::GetCapturedStdout());

  const PCIHardware::PCIBARConfig good[] = {{0x90000000, 0}, {0x2000, 1}};
  Board ok(0x1AAA, 0x0001, good, 2, 0);
  EXPECT_TRUE(ok.GetHardwarePresent());
  EXPECT_EQ(0x09, ok.GetRevisionId());
  EXPECT_EQ(0x90000000u, dev.barAddress(0));
  EXPECT_EQ(0x2000u, dev.barAddress(1));
  // The low three command bits are I/O space (1), memory space (2) and bus master (4), so 7 means
  // all three were switched on.
  EXPECT_EQ(7u, dev.config(PCI_CFG_COMMAND, 2) & 7);
  EXPECT_EQ(UINT32(sysParams.intAssignFunc(0, 20, 0, 1)), dev.interruptLine());
  ASSERT_TRUE(ok.MapBAR(PCIHardware::BAR1));
  busWrite8(ok.GetPLBAddress(PCIHardware::BAR1) + 2, 0x77);
  EXPECT_EQ(0x77u, io.peek(2, 1));

  const PCIHardware::PCIBARConfig one[] = {{0x90000000, 0}};
  // The routing function is a platform-wide setting. It is put back right after the constructor
  // has run, so nothing else meets the null.
  PciIntAssignFunc saved = sysParams.intAssignFunc;
  sysParams.intAssignFunc = nullptr;
  testing::internal::CaptureStdout();
  Board noRouting(0x1AAA, 0x0001, one, 1, 0);
  sysParams.intAssignFunc = saved;
  EXPECT_EQ("PCIHardware::Configure(): Don't know how to configure INT routing.\n",
            testing::internal::GetCapturedStdout());
}

}  // namespace
