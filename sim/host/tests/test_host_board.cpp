// The simulated host board's processor-side devices through their bus and register faces.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/bus.h"
#include "platform/dcr.h"
#include "platform/pci.h"
#include "sim/core/register_file.h"
#include "platform/interrupts.h"
#include "sim/host/hostBoard.h"
#include "sim/host/hostUic.h"

namespace {

constexpr UINT32 kFlash = sim::HostFlash::BASE;

// Takes a word offset, as flash command tables do, and doubles it for the byte-addressed bus:
// 0x555 becomes 0xAAA.
void cmd(UINT32 wordOffset, UINT16 v) { busWrite16(kFlash + 2 * wordOffset, v); }
void unlock() {
  cmd(0x555, 0xAA);
  cmd(0x2AA, 0x55);
}
// Unlike cmd, takes a byte offset, which must be even for the 16-bit write.
void programWord(UINT32 offset, UINT16 v) {
  unlock();
  cmd(0x555, 0xA0);
  busWrite16(kFlash + offset, v);
}
// An erase needs a second pair of unlock cycles after 0x80; the sector is chosen by the address
// that receives 0x30. Returns without waiting for the erase to finish.
void eraseSector(int sector) {
  unlock();
  cmd(0x555, 0x80);
  unlock();
  busWrite16(kFlash + UINT32(sector) * sim::HostFlash::SECTOR_SIZE, 0x30);
}

std::string tempDir() {
  // mkdtemp fills in the X characters in place, so the template has to be a writable array, not a
  // pointer to a literal.
  char tmpl[] = "/tmp/tess-simhost-XXXXXX";
  return mkdtemp(tmpl);
}

TEST(HostFlash, ProgrammingClearsBitsOnlyAndNeedsTheUnlockCycles) {
  sim::HostFlash flash({});
  ASSERT_EQ(flash.map(), OK);
  programWord(0x10, 0x1234);
  EXPECT_EQ(busRead16(kFlash + 0x10), 0x1234);
  // The cell ends up as the AND of old and new data: 0x1234 & 0xFF0F = 0x1204.
  programWord(0x10, 0xFF0F);
  EXPECT_EQ(busRead16(kFlash + 0x10), 0x1204) << "a program only clears bits";
  cmd(0x555, 0xA0);  // no unlock cycles
  busWrite16(kFlash + 0x20, 0x0000);
  // Without the unlock pair the 0xA0 is not taken as a program command, so the data write after it
  // leaves the erased value.
  EXPECT_EQ(busRead16(kFlash + 0x20), 0xFFFF);
  unlock();
  cmd(0x555, 0x20);  // unlock bypass: A0 + data only
  cmd(0, 0xA0);
  busWrite16(kFlash + 0x30, 0xABCD);
  // 0x90 followed by 0x00 leaves bypass mode, so the reads below see array data and the next
  // command needs its unlock cycles again.
  cmd(0, 0x90);
  cmd(0, 0x00);
  EXPECT_EQ(busRead16(kFlash + 0x30), 0xABCD);
  // The lower address supplies the upper half of a 32-bit read; the neighbouring word is still
  // erased.
  EXPECT_EQ(busRead32(kFlash + 0x30), 0xABCDFFFFu);
  unlock();
  // From here reads return identification words instead of array data, until 0xF0 switches back;
  // the last check reads a programmed word to prove it.
  cmd(0x555, 0x90);
  EXPECT_EQ(busRead16(kFlash), 0x0001);
  EXPECT_EQ(busRead16(kFlash + 2), 0x22C9);
  cmd(0, 0xF0);
  EXPECT_EQ(busRead16(kFlash + 0x10), 0x1204);
}

TEST(HostFlash, EraseTakesItsTimeAndReadsStatusUntilDone) {
  sim::HostFlash::Settings s;
  s.eraseMs = 80;
  sim::HostFlash flash(s);
  ASSERT_EQ(flash.map(), OK);
  // Clears a word in the sector first, so that reading 0xFFFF later proves the erase and not just
  // a blank device.
  programWord(3 * 0x10000 + 8, 0x0000);
  eraseSector(3);
  // The toggle shows only between two successive reads, and both must fall within the 80 ms erase
  // time.
  const UINT16 a = busRead16(kFlash + 3 * 0x10000), b = busRead16(kFlash + 3 * 0x10000);
  EXPECT_EQ(a & 0x80, 0) << "DQ7 low while erasing";
  EXPECT_NE(a & 0x40, b & 0x40) << "DQ6 toggles";
  programWord(0x100, 0x0000);  // ignored while busy
  // 120 ms leaves a margin over the 80 ms erase; a shorter wait could still read status instead of
  // data.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(busRead16(kFlash + 3 * 0x10000 + 8), 0xFFFF);
  EXPECT_EQ(busRead16(kFlash + 0x100), 0xFFFF);
  EXPECT_EQ(flash.erases(3), 1);
}

TEST(HostFlash, ContentsSurviveANewInstanceThroughItsFile) {
  const std::string dir = tempDir();
  sim::HostFlash::Settings s;
  s.path = dir + "/flash.bin";
  {
    sim::HostFlash flash(s);
    const std::vector<UINT8> boot = sim::HostFlash::bootRomPattern();
    // With no file yet, a new flash already carries the boot pattern at 0x7F0000.
    EXPECT_EQ(flash.read(0x7F0000, 16), std::vector<UINT8>(boot.begin(), boot.begin() + 16));
    ASSERT_EQ(flash.map(), OK);
    programWord(0x40000, 0x5AA5);
    cmd(0, 0xF0);
  }
  EXPECT_NE(access((s.path + ".tmp").c_str(), F_OK), 0) << "the temporary file was renamed";
  // The first instance is gone by now, so the programmed word can only come from the file.
  sim::HostFlash again(s);
  EXPECT_EQ(again.read(0x40000, 2), (std::vector<UINT8>{0x5A, 0xA5}));

  // Unlike SimEeprom, which keeps the bytes of a file of the wrong size, the flash discards them.
  std::ofstream(s.path, std::ios::trunc) << "short";
  sim::HostFlash fresh(s);
  EXPECT_EQ(fresh.read(0x40000, 2), (std::vector<UINT8>{0xFF, 0xFF})) << "a damaged file starts afresh";
}

TEST(HostFpga, ProgramPinClearsAndBadDataPullsInitLow) {
  sim::HostGpio gpio;
  sim::HostFpga fpga;
  ASSERT_EQ(gpio.map(), OK);
  ASSERT_EQ(fpga.map(gpio), OK);
  // Samples both status pins through the GPIO input register, so the test sees what a driver
  // would.
  auto pins = [] { return busRead32(sim::HostGpio::BASE + 0x1C) & (sim::HostFpga::PIN_INIT | sim::HostFpga::PIN_DONE); };
  busWrite32(sim::HostGpio::BASE + 0x04, sim::HostFpga::PIN_PROGRAM);  // PROGRAM driven low
  EXPECT_EQ(pins(), 0u);
  // Releasing PROGRAM raises INIT alone; DONE follows only after a complete bitstream.
  busWrite32(sim::HostGpio::BASE + 0x00, sim::HostFpga::PIN_PROGRAM);
  EXPECT_EQ(pins(), sim::HostFpga::PIN_INIT);
  for (UINT8 b : sim::fpgaBitstreamBuild({1, 2, 3})) busWrite8(sim::HostFpga::BASE, b);
  EXPECT_EQ(pins(), sim::HostFpga::PIN_INIT | sim::HostFpga::PIN_DONE);
  EXPECT_EQ(fpga.payload(), (std::vector<UINT8>{1, 2, 3}));

  // A second low pulse on PROGRAM drops the loaded configuration, so the next bytes are judged as
  // a new bitstream.
  busWrite32(sim::HostGpio::BASE + 0x00, 0);
  busWrite32(sim::HostGpio::BASE + 0x00, sim::HostFpga::PIN_PROGRAM);
  for (UINT8 b : {'X', 'Q', 'B', 'S'}) busWrite8(sim::HostFpga::BASE, b);
  EXPECT_EQ(pins(), 0u) << "not a bitstream";
  const unsigned long errors = busErrorCount();
  // An empty hook stands in for the one write that is expected to fail; busErrorCount still counts
  // it. The hook is set globally, so it is removed right after.
  busSetErrorHook([](UINT32, int, bool) {});
  busWrite8(sim::HostFpga::BASE, 0);
  busSetErrorHook(nullptr);
  EXPECT_EQ(busErrorCount(), errors + 1) << "no data is taken after the error";
}

TEST(HostPciBridge, ConfigurationPortAndWindows) {
  sim::HostPciBridge bridge;
  ASSERT_EQ(bridge.map(), OK);
  sim::RegisterFile regs("regs", 0x100);
  regs.poke(0x20, 4, 0x11223344);
  sim::PciDevice fn("fn", 0x1234, 0x5678, 2, 1);
  fn.setBar(0, 0x100, false, &regs);
  ASSERT_EQ(fn.attach(0, 3, 0), OK);
  // The port is little-endian on a big-endian bus, hence the swaps. Device 3, register 0x10 gives
  // 0x80001810 before swapping.
  auto cfgAddr = [](int dev, int reg) { busWrite32(0xEEC00000, __builtin_bswap32(0x80000000u | dev << 11 | reg)); };
  cfgAddr(3, 0);
  EXPECT_EQ(__builtin_bswap32(busRead32(0xEEC00004)), 0x56781234u);
  // The halfword at port offset 6 is the upper half of the little-endian register, the device ID.
  EXPECT_EQ(__builtin_bswap16(busRead16(0xEEC00006)), 0x5678u);
  cfgAddr(0, 0);
  EXPECT_EQ(__builtin_bswap32(busRead32(0xEEC00004)), 0x01561014u) << "the bridge's own function";
  busWrite32(0xEEC00000, __builtin_bswap32(0x00001800u));  // enable bit clear
  EXPECT_EQ(busRead32(0xEEC00004), 0xFFFFFFFFu);

  cfgAddr(3, 0x10);
  // Places BAR 0 at PCI address 0x40001000; the command register write that follows turns on
  // memory decoding, without which the function would not answer there.
  busWrite32(0xEEC00004, __builtin_bswap32(0x40001000u));
  cfgAddr(3, 0x04);
  busWrite16(0xEEC00004, __builtin_bswap16(0x0002));
  // Outbound window 0: local 0x90000000, 256 MB, to PCI 0x40000000.
  busWrite32(0xEF400000, __builtin_bswap32(0x90000000u));
  busWrite32(0xEF400008, __builtin_bswap32(0x40000000u));
  // Size mask and enable bit go in last, once both base addresses are set. Local 0x90001020 then
  // maps to PCI 0x40001020, which is BAR 0 plus 0x20, the register poked above.
  busWrite32(0xEF400004, __builtin_bswap32(0xF0000001u));
  EXPECT_EQ(busRead32(0x90001020), 0x11223344u);
  UINT32 local = 0;
  EXPECT_EQ(sysPciMemToLocalAdrs(0x40001020, &local), OK);
  EXPECT_EQ(local, 0x90001020u);
  busWrite32(0xEF400004, 0);  // disabled again
  EXPECT_FALSE(busIsMapped(0x90001020, 4));
  fn.detach();
}

TEST(HostProcessor, RegistersOfTheCore) {
  sim::HostProcessor cpu({});
  ASSERT_EQ(cpu.claim(), OK);
  EXPECT_EQ(dcrRead(sim::DCR_CORE_CLOCK_LOOP), 32768u) << "200 MHz";
  cpu.setCoreHz(0);
  // A clock of zero reads as all ones.
  EXPECT_EQ(dcrRead(sim::DCR_CORE_CLOCK_LOOP), 0xFFFFFFFFu);
  // The version register ignores writes, so the zero must not show in the next read.
  dcrWrite(sim::DCR_CORE_PVR, 0);
  EXPECT_EQ(dcrRead(sim::DCR_CORE_PVR), 0x40110145u);
  // Indirect access: the address register selects what the data register then reads or writes, so
  // the order of the two matters.
  dcrWrite(sim::DCR_EBC0_CFGADDR, 0x04);
  dcrWrite(sim::DCR_EBC0_CFGDATA, 0x60098000);
  EXPECT_EQ(cpu.ebcBankConfig(4), 0x60098000u);
  dcrWrite(sim::DCR_SDRAM0_CFGADDR, 0x40);
  EXPECT_EQ(dcrRead(sim::DCR_SDRAM0_CFGDATA), 0x00080001u);
  // One of these two bits alone does not count as a system reset; both together do.
  dcrWrite(sim::DCR_CORE_DBCR0, 0x10000000);
  EXPECT_EQ(cpu.systemResets(), 0);
  dcrWrite(sim::DCR_CORE_DBCR0, 0x30000000);
  EXPECT_EQ(cpu.systemResets(), 1);
}

// The enables of the wired sources and the platform's vector enables are one state, whichever
// side changes it; other enable bits keep what is written.
TEST(HostUic, EnableRegisterAndVectorEnablesAreOneState) {
  sim::SimUic uic;
  ASSERT_EQ(uic.claim(), OK);
  const UINT32 b25 = sim::SimUic::bit(25), b30 = sim::SimUic::bit(30), b10 = sim::SimUic::bit(10);
  // Vector enables belong to the platform and not to this object, so both are cleared to make the
  // starting state independent of earlier tests.
  intDisable(25);
  intDisable(30);
  dcrWrite(sim::SimUic::ER, 0);
  EXPECT_EQ(0u, dcrRead(sim::SimUic::ER));
  ASSERT_EQ(OK, intEnable(25));
  EXPECT_EQ(b25, dcrRead(sim::SimUic::ER)) << "an intEnable shows in ER";
  // The write replaces the whole register: 25 goes off, 30 comes on, and 10 is simply stored.
  dcrWrite(sim::SimUic::ER, b30 | b10);
  EXPECT_FALSE(intIsEnabled(25)) << "an ER write disables the vector";
  EXPECT_TRUE(intIsEnabled(30));
  EXPECT_EQ(b30 | b10, dcrRead(sim::SimUic::ER));
  ASSERT_EQ(OK, intDisable(30));
  EXPECT_EQ(b10, dcrRead(sim::SimUic::ER));
  // The input is a level: it is remembered while masked and appears in MSR as soon as the vector
  // is enabled, with no second setInput.
  uic.setInput(25, true);
  EXPECT_EQ(0u, dcrRead(sim::SimUic::MSR)) << "masked while vector 25 is off";
  intEnable(25);
  EXPECT_EQ(b25, dcrRead(sim::SimUic::MSR));
  intDisable(25);
}

}  // namespace

namespace {

TEST(HostBoardParts, FpgaRegistersFileSystemFlashAndOnChipRam) {
  sim::HostBoard::Settings s;
  s.fsFlash.eraseMs = 1;
  sim::HostBoard board(s);
  ASSERT_EQ(board.map(), OK);
  busSetErrorHook([](UINT32, int, bool) {});
  // The register block answers only once the FPGA took a bitstream.
  const unsigned long errors = busErrorCount();
  // An unanswered read returns all ones and counts one bus error.
  EXPECT_EQ(busRead16(sim::HostPub::BASE + 0xC), 0xFFFF);
  EXPECT_EQ(busErrorCount(), errors + 1);
  busWrite32(sim::HostGpio::BASE + 0x04, sim::HostFpga::PIN_PROGRAM);
  busWrite32(sim::HostGpio::BASE + 0x00, 0);
  busWrite32(sim::HostGpio::BASE + 0x00, sim::HostFpga::PIN_PROGRAM);
  for (UINT8 b : sim::fpgaBitstreamBuild({7})) busWrite8(sim::HostFpga::BASE, b);
  EXPECT_EQ(busRead16(sim::HostPub::BASE + 0xC), 0x0021);
  busSetErrorHook(nullptr);
  // The file-system flash is a device of its own, erased, without the boot-ROM pattern.
  const UINT32 fs = sim::HostBoard::FS_FLASH_BASE;
  EXPECT_EQ(busRead16(fs + 0x7F0000), 0xFFFF);
  // The same program sequence as programWord, with the doubled offsets written out: 0xAAA is 2 *
  // 0x555 and 0x554 is 2 * 0x2AA.
  busWrite16(fs + 0xAAA, 0xAA);
  busWrite16(fs + 0x554, 0x55);
  busWrite16(fs + 0xAAA, 0xA0);
  busWrite16(fs + 0x10, 0x1234);
  EXPECT_EQ(board.fsFlash().read(0x10, 2), (std::vector<UINT8>{0x12, 0x34}));
  // The same offset in the boot flash stays erased, which shows that the two devices share no
  // storage.
  EXPECT_EQ(board.flash().read(0x10, 2), (std::vector<UINT8>{0xFF, 0xFF}));
  // The summary word the boot code left in the on-chip RAM.
  EXPECT_EQ(busRead32(sim::HostBoard::OCM_BASE + sim::HostBoard::OCM_SUMMARY_OFFSET), 0u);
  // The new word is visible on the bus at once, without remapping the board.
  board.setRamSummaryWord(0x80000001);
  EXPECT_EQ(busRead32(0x7C000FF8), 0x80000001u);
}

}  // namespace
