// Board start-up against the simulated host board: the information record and its error cases,
// memory sizing, model, start-up register writes, PCI bridge windows and auto-configuration
// through the bridge registers, EMAC hooks, the fallback boot line and reset.
#include <gmock/gmock.h>

#include "board/bootLine.h"
#include "board/nvRam.h"
#include "board/tests/hostBoardFixture.h"
#include "platform/bus.h"
#include "platform/dcr.h"
#include "platform/reboot.h"
#include "sim/core/register_file.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class SysStartTest : public HostBoardFixture {};

// One row holds what the simulated hardware presents (PLL mode, strapping, configuration word,
// core clock, input pins) and what sysInfoGet must make of it.
struct InfoCase {
  const char* name;
  UINT32 pll, strap;
  UINT16 cfg;
  UINT32 coreHz;
  UINT32 gpioInputs;
  int status;
  // Filled by position, so the rows depend on the order of the members in systemInfo; a reordered
  // member shifts the expected values.
  systemInfo expect;
  // Fragments that must each occur in the output; other text around them is allowed.
  std::vector<const char*> lines;  // printed with print = 1
};

// In the default row the 50 MHz reference times feedback 2 and PLB divisor 2 gives the 200 MHz
// processor clock, and the forward divisor 3 puts the VCO at 600 MHz. PLB is 200 / 2 = 100 MHz and
// PCI is 100 / 3 = 33.3 MHz. In the revision 1 row the sum runs backwards: the measured 266665984
// Hz divided by 4 gives the reference of 66666496 Hz.
TEST_F(SysStartTest, InformationRecordFromPllStrappingAndConfigurationWord) {
  const InfoCase cases[] = {
      {"default bench", 0xA402C800, 0x400, 0x4320, 200000000, sim::HostGpio::PIN_EREADY, 0,
       {3, 2, 2, 3, 3, 2, 50000000, 600, 200000000, 100000000, 33333333, 1, 1, 4, 1, 1, 0, 1, 0, 1},
       {"\n Morvane Technologies R7350, 405GP Rev. E.\n\n", " Reference Clock (sysClk) = 50MHz\n",
        " Timers Clock Freq = 200MHz (CPU Clk Freq)\n\n", " Processor speed = 200 MHz\n",
        " OPB speed       = 50 MHz\n", " Ext Bus speed   = 33 MHz\n",
        " PCI Bus speed   = 33 MHz (Sync)\n", " Internal PCI arbiter enabled.\n\n",
        " SDRAM size = 64 MB\n", " SDRAM Adrs Mode = 2\n", " USB is present\n",
        " FPGA is present\n", " FPGA type is XC2S50\n", " Board revision is 0\n",
        " Board is PCI monarch\n\n"}},
      {"invalid forward divisor", 0x2402C800, 0x400, 0x4320, 200000000, sim::HostGpio::PIN_EREADY, -1,
       {0, 2, 2, 3, 3, 2, 50000000, 0, 200000000, 100000000, 33333333, 1, 1, 4, 1, 1, 0, 1, 0, 1},
       {"Invalid FWDDIV bits in PLL Mode reg: 2402c800\a\n"}},
      {"VCO above 800 MHz", 0x4402C800, 0x400, 0x4320, 200000000, sim::HostGpio::PIN_EREADY, -1,
       {6, 2, 2, 3, 3, 2, 50000000, 1200, 200000000, 100000000, 33333333, 1, 1, 4, 1, 1, 0, 1, 0, 1},
       {"Invalid VCO frequency calculated :  1200 MHz \a\n", "It must be between 400-800 MHz \a\n",
        "PLL Mode reg           :  4402c800\a\n"}},
      {"synchronous PCI above 33 MHz", 0xA402A800, 0x400, 0x4320, 200000000, sim::HostGpio::PIN_EREADY,
       -1, {3, 2, 2, 2, 3, 2, 50000000, 600, 200000000, 100000000, 50000000, 1, 1, 4, 1, 1, 0, 1, 0, 1},
       {"\n PCI Speed should not be above 33Mhz in Sync mode\n (Freq: PCI = 50000000Hz, cpu=200000000Hz).\n"}},
      {"asynchronous PCI, external arbiter, no USB or FPGA", 0xA402A800, 0x1000, 0x7E00, 200000000,
       sim::HostGpio::PIN_EREADY, 0,
       {3, 2, 2, 2, 3, 2, 50000000, 600, 200000000, 100000000, 0, 0, 0, 7, 7, 0, 0, 0, 0, 1},
       {" PCI Async Ext Clock being used. PCI Bus speed = ?MHz.\n", " External PCI arbiter enabled.\n\n",
        " SDRAM size = 1 MB\n", " SDRAM Adrs Mode = 0\n", " USB is NOT present\n", " FPGA is NOT present\n"}},
      {"revision 1 measures the core, not the monarch", 0xA402E800, 0x400, 0x43A1, 266666666,
       sim::HostGpio::PIN_EREADY | sim::HostGpio::PIN_MONARCH, 0,
       {3, 2, 2, 4, 3, 2, 66666496, 800, 266665984, 133332992, 33333248, 1, 1, 4, 1, 1, 2, 1, 1, 0},
       {" Timers Clock Freq = 25MHz (TmrClk input)\n", " Processor speed = 266 MHz\n",
        " FPGA type is unknown\n", " Board revision is 1\n", " Board is NOT PCI monarch\n\n"}},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::HostBoard::Settings s;
    s.processor.pllMode = c.pll;
    s.processor.strapping = c.strap;
    s.processor.coreHz = c.coreHz;
    s.configWord = c.cfg;
    rebuild(s);
    // The pins belong to the board just rebuilt, and have to be set before start-up and sysInfoGet
    // look at them.
    board->gpio().setInputs(c.gpioInputs);
    _sysInit();
    testing::internal::CaptureStdout();
    systemInfo info;
    const int status = sysInfoGet(&info, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    // The record is compared in the failing rows too: a status of -1 still leaves the fields
    // filled in. With an invalid forward divisor, for instance, the VCO is 0 but the bus clocks
    // are there.
    const systemInfo& e = c.expect;
    EXPECT_EQ(info.pllFwdDiv, e.pllFwdDiv);
    EXPECT_EQ(info.pllFbkDiv, e.pllFbkDiv);
    EXPECT_EQ(info.pllPlbDiv, e.pllPlbDiv);
    EXPECT_EQ(info.pllPciDiv, e.pllPciDiv);
    EXPECT_EQ(info.pllExtBusDiv, e.pllExtBusDiv);
    EXPECT_EQ(info.pllOpbDiv, e.pllOpbDiv);
    EXPECT_EQ(info.freqRef, e.freqRef);
    EXPECT_EQ(info.freqVCOMhz, e.freqVCOMhz);
    EXPECT_EQ(info.freqProcessor, e.freqProcessor);
    EXPECT_EQ(info.freqPLB, e.freqPLB);
    EXPECT_EQ(info.freqPCI, e.freqPCI);
    EXPECT_EQ(info.pciIntArbEn, e.pciIntArbEn);
    EXPECT_EQ(info.pciClkSync, e.pciClkSync);
    EXPECT_EQ(info.sdramSize, e.sdramSize);
    EXPECT_EQ(info.sdramAddrMode, e.sdramAddrMode);
    EXPECT_EQ(info.usbPresent, e.usbPresent);
    EXPECT_EQ(info.fpgaType, e.fpgaType);
    EXPECT_EQ(info.fpgaPresent, e.fpgaPresent);
    EXPECT_EQ(info.boardRev, e.boardRev);
    EXPECT_EQ(info.pciMonarch, e.pciMonarch);
    for (const char* line : c.lines) EXPECT_THAT(out, HasSubstr(line));
  }
}

// The print argument controls the record and not the error messages. Comparing the whole output
// shows that nothing else is printed.
TEST_F(SysStartTest, ErrorsPrintWithoutPrintingTheRecord) {
  sim::HostBoard::Settings s;
  s.processor.pllMode = 0x2402C800;
  rebuild(s);
  testing::internal::CaptureStdout();
  systemInfo info;
  EXPECT_EQ(sysInfoGet(&info, 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid FWDDIV bits in PLL Mode reg: 2402c800\a\n");
}

// Later calls work from the word read first, so revision and memory size cannot change while the
// board runs. The argument 0x1234 has no effect either once a word is held.
TEST_F(SysStartTest, ConfigurationWordIsLatchedOnFirstRead) {
  systemInfo info;
  sysInfoGet(&info, 0);
  board->config().setWord(0x0001);  // a later change of the pins is not seen
  sysInfoGet(&info, 0);
  EXPECT_EQ(info.boardRev, 0);
  EXPECT_EQ(info.sdramSize, 4);
  EXPECT_EQ(sysBoardCfgGetSet(0x1234), 0x4320);
}

// Bit 0 enables a bank, and the three bits from bit 17 give its size as 4 MB shifted left by their
// value. 0x00080001 has 4 there, so 64 MB; the third row has 0, 1, 2 and 3, so 4 + 8 + 16 + 32 =
// 60 MB.
TEST_F(SysStartTest, MemoryTopSumsTheEnabledSdramBanks) {
  struct Case {
    std::array<UINT32, 4> banks;
    UINT32 bytes;
  };
  const Case cases[] = {
      {{0x00080001, 0x00080001, 0, 0}, 128u << 20},          // two 64 MB banks
      {{0x00080001, 0x000C0000, 0x000E0000, 0}, 64u << 20},  // disabled banks count 0
      {{0x00000001, 0x00020001, 0x00040001, 0x00060001}, 60u << 20},
      {{0x000A0001, 0x000C0001, 0, 0x00000000}, 384u << 20},
      {{0x000E0001, 0, 0, 0}, 512u << 20},
      {{0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    sim::HostBoard::Settings s;
    s.processor.sdramBanks = c.banks;
    rebuild(s);
    EXPECT_EQ(sysPhysMemTop(), c.bytes) << std::hex << c.banks[0];
    // The bank is switched off after the first call, so sysMemTop can return the old size only
    // from the kept result. Rebuilding the board has to drop that result, or the next row would
    // see it.
    board->processor().setSdramBank(0, 0);
    EXPECT_EQ(sysMemTop(), c.bytes) << "computed once";
  }
}

// The version changes without a rebuild, so the model must be chosen again on every call.
TEST_F(SysStartTest, ModelFollowsTheProcessorVersion) {
  const std::pair<UINT32, const char*> cases[] = {
      {0x401100C4, "Morvane Technologies R7350, 405GP Rev. D"},
      {0x40110145, "Morvane Technologies R7350, 405GP Rev. E."},
      {0x40110000, "Unknown processor"},
  };
  for (auto [pvr, model] : cases) {
    board->processor().setVersion(pvr);
    EXPECT_STREQ(sysModel(), model);
  }
  EXPECT_STREQ(sysBspRev(), "2.0/1");
}

TEST_F(SysStartTest, ResetEntryWritesTheCoreRegisters) {
  // Put a value in the register first, so that the zero expected below is the work of _sysInit and
  // not the initial state.
  dcrWrite(CORE_ICCR, 0x12345678);
  _sysInit();
  sim::HostProcessor& cpu = board->processor();
  EXPECT_EQ(cpu.core(CORE_ICCR), 0u);
  EXPECT_EQ(cpu.core(CORE_SGR), 0x000FFFFEu);
  // The stack starts 16 bytes below 0x10000, at 0xFFF0.
  EXPECT_EQ(cpu.core(CORE_SP), 0x10000u - 16);
  EXPECT_EQ(cpu.core(CORE_DCCCI), 128u);
  EXPECT_EQ(cpu.core(CORE_ICCCI), 1u);
  EXPECT_EQ(cpu.ebcBankConfig(1), 0xFE07A000u);
  EXPECT_EQ(sysMeasuredCpuHz(), 0u) << "revision 0 is not measured";
}

// _sysInit has to come before sysHwInit, as at a real reset. The two halves differ in the board
// revision, which decides where the timers get their clock: revision 0 uses the 200 MHz processor
// clock, revision 2 the 25 MHz input.
TEST_F(SysStartTest, HardwareInitialisationSetsClocksBanksCachesAndEthernet) {
  _sysInit();
  sysHwInit();
  sim::HostProcessor& cpu = board->processor();
  // The mask limits the check to the bits start-up has to set; the rest of the register is left
  // open.
  EXPECT_EQ(dcrRead(DCR_CPC0_CR0) & 0x00706000u, 0x00706000u);
  EXPECT_EQ(cpu.ebcBankConfig(2), 0x6101A000u);
  EXPECT_EQ(cpu.core(CORE_ICCR), 0x80000001u);
  EXPECT_EQ(cpu.core(CORE_DCCR), 0x80000001u);
  EXPECT_EQ(sysTimerClkFreq, 200000000u);
  EXPECT_EQ(dcrRead(DCR_CPC0_CR1) & 0x00800000u, 0u);
  EXPECT_EQ(sysCpuClockHz(), 200000000u);
  EXPECT_EQ(sysOpbClockHz(), 50000000u);
  EXPECT_EQ(board->emac().reg(sim::HostEmac::STA_CONTROL), 0x31002000u);
  EXPECT_STREQ(sysEmacLoadString, "0xEF600800:0:1:0:15:15:-1:0:0:0:32");
  // The pin must be both enabled as an output and driven low, hence the two checks.
  EXPECT_EQ(board->gpio().outputEnable() & 0x20000u, 0x20000u);
  EXPECT_EQ(board->gpio().output() & 0x20000u, 0u);

  sim::HostBoard::Settings s;
  s.configWord = 0x4322;  // revision 2
  rebuild(s);
  _sysInit();
  sysHwInit();
  EXPECT_EQ(sysTimerClkFreq, 25000000u);
  // This bit goes with the timer clock: set for the 25 MHz input, clear for the processor clock.
  // If it disagreed with sysTimerClkFreq, all delays would be off by a factor of eight.
  EXPECT_EQ(dcrRead(DCR_CPC0_CR1) & 0x00800000u, 0x00800000u);
  // The core clock is measured on this revision and comes out 512 Hz below 200 MHz, so code using
  // it must allow for a small error.
  EXPECT_EQ(sysMeasuredCpuHz(), 199999488u);
}

// Local memory from 0 appears on PCI at 0x20000000, and PCI addresses from 0x40000000 appear
// locally 0x40000000 higher, so 0x6FFFFFF0 becomes 0xAFFFFFF0. PCI addresses near 0 are reached at
// 0xC0000000. The cases take both ends of a window and the first address past it, where an
// off-by-one would show.
TEST_F(SysStartTest, AddressTranslations) {
  sysPciHostBridgeInit();
  struct Case {
    STATUS (*fn)(UINT32, UINT32*);
    UINT32 in;
    STATUS status;
    UINT32 out;
  };
  const Case cases[] = {
      {sysLocalToPciMemAdrs, 0x00000000, OK, 0x20000000},
      {sysLocalToPciMemAdrs, 0x1FFFFFFF, OK, 0x3FFFFFFF},
      {sysLocalToPciMemAdrs, 0x20000000, ERROR, 0},
      {sysPciMemToLocalAdrs, 0x20000000, OK, 0x00000000},
      {sysPciMemToLocalAdrs, 0x3FFFFFFF, OK, 0x1FFFFFFF},
      {sysPciMemToLocalAdrs, 0x40000000, OK, 0x80000000},
      {sysPciMemToLocalAdrs, 0x6FFFFFF0, OK, 0xAFFFFFF0},
      {sysPciMemToLocalAdrs, 0x00001000, OK, 0xC0001000},
      {sysPciMemToLocalAdrs, 0x80000000, ERROR, 0},
      {sysPciIoToLocalAdrs, 0xFFFF, OK, 0xE800FFFF},
      {sysPciIoToLocalAdrs, 0x10000, ERROR, 0},
      {sysLocalToPciIoAdrs, 0xE8000010, OK, 0x10},
      {sysLocalToPciIoAdrs, 0xE8010000, ERROR, 0},
  };
  for (const Case& c : cases) {
    UINT32 out = 0;
    EXPECT_EQ(c.fn(c.in, &out), c.status) << std::hex << c.in;
    // On ERROR the output is not examined, so callers must check the status before using it.
    if (c.status == OK) {
      EXPECT_EQ(out, c.out) << std::hex << c.in;
    }
  }
}

TEST_F(SysStartTest, HostBridgeWindowsAndOwnConfiguration) {
  sysPciHostBridgeInit();
  sim::HostPciBridge& br = board->bridge();
  // Each row is local base, mask with flag bits, and PCI base. The mask 0xE0000000 makes a window
  // of 512 MB, so the three follow each other without a gap from 0x80000000 to 0xDFFFFFFF.
  const UINT32 expect[][3] = {{0x80000000, 0xE0000003, 0x40000000},
                              {0xA0000000, 0xE0000001, 0x60000000},
                              {0xC0000000, 0xE0000001, 0x00000000}};
  // The registers of one outbound window lie 0x10 apart from those of the next.
  for (UINT32 n = 0; n < 3; ++n) {
    EXPECT_EQ(br.localRegister(0x10 * n), expect[n][0]);
    EXPECT_EQ(br.localRegister(0x10 * n + 4), expect[n][1]);
    EXPECT_EQ(br.localRegister(0x10 * n + 8), expect[n][2]);
  }
  EXPECT_EQ(br.localRegister(0x30), 0xFC000001u);
  EXPECT_EQ(br.localRegister(0x34), 0u);
  EXPECT_EQ(br.localRegister(0x38), 0u) << "inbound window 2 ends disabled";
  // The low four bits of a memory BAR are flags, so they are masked off before the address is
  // compared.
  EXPECT_EQ(br.config(0x14, 4) & ~0xFu, 0x20000000u);
  EXPECT_EQ(br.config(0x18, 4) & ~0xFu, 0u);
  // Memory access and bus mastering must both be on, or the bridge would neither answer nor start
  // memory cycles.
  EXPECT_EQ(br.config(0x04, 2) & 0x6u, 0x6u);
  EXPECT_EQ(br.config(0x2E, 2), 0x0C00u);
  EXPECT_EQ(br.config(0x2C, 2), sysBoardSettingsGet().pciSubsystemVendorId);
  EXPECT_EQ(br.config(0x60, 2) & 0x1001u, 0x0001u);
  EXPECT_EQ(br.config(0x0B, 1), 0x06u) << "the monarch keeps its class code";
  EXPECT_GT(br.configAccesses(), 0);

  // A high monarch pin means that another board is the host. The bridge then presents itself as a
  // processor, class 0x0B, instead of a bridge, class 0x06, so that the host does not treat it as
  // one of its own bridges.
  board->gpio().setInputs(sim::HostGpio::PIN_EREADY | sim::HostGpio::PIN_MONARCH);
  sysPciHostBridgeInit();
  EXPECT_EQ(br.config(0x0B, 1), 0x0Bu);
  EXPECT_EQ(br.config(0x0A, 1), 0x20u);
}

// A PCI function with one 4 KB memory BAR of registers.
struct TestFunction {
  TestFunction() : regs("test registers", 0x1000), fn("test function", 0x1AF4, 0x7001, 1, 1) {
    // The BAR hands out a pointer to regs, so accesses through the assigned address end in that
    // register file.
    fn.setBar(0, 0x1000, false, &regs);
    regs.poke(0x10, 4, 0xCAFEF00D);
  }
  // Takes the function off the simulated bus before it and its registers are destroyed.
  ~TestFunction() { fn.detach(); }
  // Declared before fn, so it is built first and destroyed last, and the pointer held by the BAR
  // stays valid for the life of fn.
  sim::RegisterFile regs;
  sim::PciDevice fn;
};

// The assigned BAR must fall in the outbound window from PCI 0x60000000, since the processor
// reaches it at the BAR plus 0x40000000. The test ends with a read through that local address,
// which ties together auto-configuration, window set-up and translation.
TEST_F(SysStartTest, StartUpAutoConfiguresThroughTheBridgeRegisters) {
  TestFunction t;
  ASSERT_EQ(t.fn.attach(0, 5, 0), OK);
  // Taken before start-up, because the counter may already hold accesses from building the board.
  const int before = board->bridge().configAccesses();
  _sysInit();
  sysHwInit();
  const UINT32 bar = t.fn.barAddress(0);
  EXPECT_GE(bar, 0x60000000u);
  EXPECT_LT(bar, 0x80000000u);
  EXPECT_EQ(t.fn.interruptLine(), 27u);
  EXPECT_EQ(t.fn.config(PCI_CFG_CACHE_LINE_SIZE, 1), 8u);
  EXPECT_EQ(t.fn.config(PCI_CFG_LATENCY_TIMER, 1), 100u);
  EXPECT_EQ(t.fn.config(PCI_CFG_COMMAND, 2) & 0x7u, 0x7u);
  EXPECT_GT(board->bridge().configAccesses() - before, 20) << "configured through 0xEEC00000";
  EXPECT_EQ(board->bridge().config(0x14, 4) & ~0xFu, 0x20000000u) << "the bridge is left alone";
  UINT32 local = 0;
  ASSERT_EQ(sysPciMemToLocalAdrs(bar, &local), OK);
  EXPECT_EQ(local, bar + 0x40000000u);
  // The long arrives with its bytes reversed: 0xCAFEF00D is read as 0x0DF0FECA.
  EXPECT_EQ(sysPciInLong(local + 0x10), __builtin_bswap32(0xCAFEF00Du));
}

// Configuration cycles are not attempted while the ready line is held low, so the function's BAR
// stays 0. The failure is reported but is not fatal, and the Ethernet set-up that follows still
// runs.
TEST_F(SysStartTest, StuckReadyLineSkipsAutoConfiguration) {
  TestFunction t;
  ASSERT_EQ(t.fn.attach(0, 5, 0), OK);
  board->gpio().setEreadyStuckLow(true);
  testing::internal::CaptureStderr();
  _sysInit();
  sysHwInit();
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Eready is stuck low!\n"));
  EXPECT_EQ(t.fn.barAddress(0), 0u);
  EXPECT_EQ(board->emac().reg(sim::HostEmac::STA_CONTROL), 0x31002000u) << "start-up goes on";
}

TEST_F(SysStartTest, EthernetAddressFromNvramOrTheFallbackSetting) {
  UINT8 mac[6] = {};
  ASSERT_EQ(sysLanIbmEmacEnetAddrSet(0x00, 0x30, 0xD3, 0x01, 0x02, 0x03), 0);
  // A null unit pointer is accepted and stands for the first interface; unit 1 is refused at the
  // end of the test.
  ASSERT_EQ(sysLanIbmEmacEnetAddrGet(nullptr, mac), 0);
  EXPECT_EQ(std::vector<UINT8>(mac, mac + 6), (std::vector<UINT8>{0x00, 0x30, 0xD3, 0x01, 0x02, 0x03}));

  SysBoardSettings s = sysBoardSettingsGet();
  const UINT8 fallback[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::copy(fallback, fallback + 6, s.fallbackMac);
  sysBoardSettingsSet(s);
  // Six 0xFF bytes are what an erased NVRAM holds, so they count as "no address stored" and select
  // the fallback.
  ASSERT_EQ(sysLanIbmEmacEnetAddrSet(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF), 0);
  ASSERT_EQ(sysLanIbmEmacEnetAddrGet(nullptr, mac), 0);
  EXPECT_EQ(std::vector<UINT8>(mac, mac + 6), std::vector<UINT8>(fallback, fallback + 6));
  // Six bytes and the terminator that sysNvRamGet adds.
  char stored[7];
  ASSERT_EQ(sysNvRamGet(stored, 6, NV_ENET_ADDR), 0);
  EXPECT_EQ(UINT8(stored[0]), 0xFF) << "the fallback is not written back";

  int unit = 1;
  EXPECT_EQ(sysLanIbmEmacEnetAddrGet(&unit, mac), -1);
}

// The result tells the caller where the parameters came from: 0 for the NVRAM, 1 for the built-in
// line. The same structure is used for both loads, so the fallback has to overwrite what the first
// one left.
TEST_F(SysStartTest, FallbackBootLineWhenTheNvramCannotBeRead) {
  BootParams p{};
  EXPECT_EQ(sysBootParamsLoad(&p), 0);
  EXPECT_STREQ(p.targetName, "tessaline");
  EXPECT_STREQ(p.had, "127.0.0.1");

  rebuild(settings, false);  // no IIC bus: every NVRAM read fails
  // Accesses to the missing controller raise bus errors; the empty hook absorbs them during the
  // load and is removed straight after it.
  busSetErrorHook([](UINT32, int, bool) {});
  EXPECT_EQ(sysBootParamsLoad(&p), 1);
  busSetErrorHook(nullptr);
  EXPECT_STREQ(p.bootDev, "emac");
  EXPECT_EQ(p.unitNum, 0);
  // The subnet mask follows the address after a colon, in hexadecimal.
  EXPECT_STREQ(p.ead, "192.168.254.2:ffffff00");
  EXPECT_STREQ(p.had, "192.168.254.1");
  EXPECT_EQ(p.flags, 0);
}

int rebootCalls = 0;
// A plain function with a file-level counter, because the reboot action is a function pointer and
// cannot carry state. Unlike a real reboot it returns, so the code after the reboot call is
// reached as well.
void recordReboot(int) { ++rebootCalls; }

TEST_F(SysStartTest, ResetsEndInThePlatformReboot) {
  platformSetRebootAction(recordReboot);
  rebootCalls = 0;
  sysReset();
  EXPECT_EQ(board->processor().systemResets(), 1);
  EXPECT_EQ(rebootCalls, 1);

  // The message is printed because control comes back from the reset. The count of 2 adds one
  // reboot from sysToMonitor to the one from sysReset.
  testing::internal::CaptureStderr();
  EXPECT_EQ(sysToMonitor(0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reset failed! Please power-cycle the board\n");
  EXPECT_EQ(board->gpio().resetPulses(), 1);
  EXPECT_EQ(rebootCalls, 2);
  // The action outlives this test, so it is cleared for the ones that follow.
  platformSetRebootAction(nullptr);
}

TEST_F(SysStartTest, ByteSwapRangesAndGpibInterruptInput) {
  // The range covers 0x40001000 up to but not including 0x40003000. Disabling its second half must
  // split the entry and keep the first half swapped.
  sysMmuByteSwapEnable(0x40001000, 0x2000);
  EXPECT_TRUE(sysMmuByteSwapped(0x40002FFF));
  EXPECT_FALSE(sysMmuByteSwapped(0x40003000));
  sysMmuByteSwapDisable(0x40002000, 0x1000);
  EXPECT_TRUE(sysMmuByteSwapped(0x40001000));
  EXPECT_FALSE(sysMmuByteSwapped(0x40002000));

  // The starting value has neighbouring bits set, to show that just 0x2000 is cleared.
  dcrWrite(DCR_CPC0_CR0, 0x00706000);
  sysGpibDcrIntConfig();
  EXPECT_EQ(dcrRead(DCR_CPC0_CR0), 0x00704000u);
}

}  // namespace
