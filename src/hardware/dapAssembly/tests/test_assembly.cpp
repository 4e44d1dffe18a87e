/*
 * Exercises the assembly object on simulated boards: identification, information record, version
 * strings, self-test, address windows and the board lock. A test adjusts the bench settings before
 * fit, or plants registers and flash bytes afterwards, then judges the assembly by its getters,
 * attributes and log text. A LogCapture has to exist before the call whose messages are searched.
 * Hardware status runs through the tests as the summary: 3 after a normal start, 2 after a failed
 * self-test, 1 with no usable board.
 */
#include "src/hardware/dapAssembly/DAPAssembly.h"

#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/dap/dapFlashImages.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/hardware/tests/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

class AssemblyTest : public ::testing::Test {
 protected:
  void fit(sim::DapBenchSettings s) {
    bench = sim::dapAttach(s);
    ASSERT_NE(nullptr, bench);
  }
  void fitDefault() { fit(dapTestSettings()); }
  // Returns the first attribute of that name. The marker for a missing one keeps it distinct from
  // an attribute that is present but empty.
  std::string attr(const DAPAssembly& d, const std::string& name) {
    Hardware::InfoList list;
    const_cast<DAPAssembly&>(d).GetInfo(&list);
    for (const auto& [k, v] : list)
      if (k == name) return v;
    return "<none>";
  }
  // Reads the 124-byte record from the flash address belonging to the generation. The caller must
  // pass the generation actually fitted, since nothing here checks it.
  std::vector<UINT8> record(DAPAssembly& d, int generation) {
    const UINT32 at = generation == 1 ? 0xFE0000 : 0x7F0000;
    return bench->board(d.GetChannelNo() == 0 ? 0 : 1)->flash().contents(at, 124);
  }
  std::unique_ptr<sim::DapBench> bench;
  LatchManager latches;
};

TEST_F(AssemblyTest, GenerationFollowsTheBoardId) {
  fitDefault();
  DAPAssembly a(&latches, 0);
  struct Case {
    UINT32 id;
    signed char generation;
  };
  // Only 0x7732004B counts as the new generation; its neighbour 0x7732004A and the all-zeros and
  // all-ones readings count as old. The first ID returns at the end to show that the same object
  // can switch back.
  const Case cases[] = {{0x7732004B, 1}, {0, 0}, {0xFFFFFFFF, 0}, {0x7732004A, 0}, {0x7732004B, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    bench->board(0)->setBoardId(c.id);
    LogCapture log;
    a.IdentifyHardware();
    EXPECT_EQ(c.generation, a.GetCurrentDAPboardHWRev());
    EXPECT_EQ(c.generation == 1 ? Amd29LV065FlashDrv::FLASH_TYPE_1 : Amd29LV065FlashDrv::FLASH_TYPE_0,
              a.GetFlashDrvHandle()->GetFlashType());
    // An old board's ID is logged as a signed decimal number, so 0xFFFFFFFF appears as -1.
    const std::string expected = c.generation == 1
                                     ? "boardID is 0x7732004B (new DAP board)"
                                     : "boardID is " + std::to_string(int(c.id)) + " (old DAP board)";
    EXPECT_NE(std::string::npos, log.text().find(expected)) << log.text();
  }
}

TEST_F(AssemblyTest, StartUpReadsTheRecordWhereTheGenerationKeepsIt) {
  sim::DapBenchSettings s = dapTestSettings();
  // The second board is made the old generation, so its serial number is found only if the record
  // is read from the other flash address.
  s.boards[1].generation = 0;
  s.boards[0].dspBootVersion = 0x0102;
  s.boards[0].dspAppVersion = 0x0A0B;
  fit(s);
  DAPAssembly a(&latches, 0), b(&latches, 1);
  ASSERT_EQ(3u, a.GetHardwareStatus());
  ASSERT_EQ(3u, b.GetHardwareStatus());
  EXPECT_EQ(1, a.GetCurrentDAPboardHWRev());
  EXPECT_EQ(0, b.GetCurrentDAPboardHWRev());
  EXPECT_EQ("Data Acquisition and Processing Assembly", a.GetName());
  EXPECT_EQ("SIMA0000001", attr(a, "Serial Number"));
  EXPECT_EQ("SIMB0000001", attr(b, "Serial Number"));
  EXPECT_EQ("Q7732-60020", attr(a, "Part Number"));
  EXPECT_EQ("2.0", attr(a, "Hardware Revision"));
  EXPECT_EQ("1.0", attr(b, "Hardware Revision"));
  // The high and low bytes are printed in decimal: 0x0102 gives 1.2 and 0x0A0B gives 10.11. The
  // FPGA revision is printed in hexadecimal instead.
  EXPECT_EQ("1.2", attr(a, "DSP Boot Firmware Revision"));
  EXPECT_EQ("10.11", attr(a, "DSP App Firmware Revision"));
  EXPECT_EQ("8A", attr(a, "FPGA App Firmware Revision"));
  std::string text;
  ASSERT_TRUE(a.GetInfo(&text));
  // Position 0 means that the text begins with these pairs, which also fixes their order.
  EXPECT_EQ(0u, text.find("Name,Data Acquisition and Processing Assembly,Part Number,Q7732-60020,"));
}

TEST_F(AssemblyTest, UnsignedRecordKeepsTheStartUpName) {
  fitDefault();
  // One wrong letter in the signature is enough to reject the record; the assembly still starts
  // with status 3 and its built-in name.
  bench->board(0)->flash().load(0xFE0000, {'I', 'N', 'F', 'X'});
  LogCapture log;
  DAPAssembly a(&latches, 0);
  EXPECT_EQ(3u, a.GetHardwareStatus());
  EXPECT_EQ("Data Acquisition and Processing Assembly", a.GetName());
  EXPECT_EQ("<none>", attr(a, "Serial Number"));
  EXPECT_NE(std::string::npos, log.text().find("DAPAssembly::ReadInfo(0): Assembly information signature not present."));
  // The signature is now right, so reading gets as far as the version byte, where 4 is refused;
  // WriteInfo writes version 3.
  bench->board(0)->flash().load(0xFE0000, {'I', 'N', 'F', 'O', 4});
  EXPECT_FALSE(a.ReadInfo());
  EXPECT_NE(std::string::npos, log.text().find("DAPAssembly::ReadInfo(0): Assembly information version (4) not supported."));
}

TEST_F(AssemblyTest, WriteInfoChecksItsValuesBeforeTouchingTheFlash) {
  sim::DapBenchSettings s = dapTestSettings();
  s.boards[0].generation = 0;  // smaller sectors: a quicker rewrite
  // Channel 0 is the one under test, so the second board is left out.
  s.boards[1].present = false;
  fit(s);
  DAPAssembly a(&latches, 0);
  struct Case {
    std::string values;
    bool ok;
    const char* message;  // when it fails
    const char* name;
    const char* fwMajor;
    const char* fwMinor;
    const char* hwMajor;
    const char* hwMinor;
  };
  const std::string longName(100, 'N');
  // The values are name, part number, serial number, firmware and hardware revision. 12345.6 is
  // refused as a firmware revision and 12, with no dot, as a hardware one. In the last case the
  // name of 100 letters is cut to 80, 123.456 is stored as 12 and 4, and .7 as an empty major part
  // and 7.
  const Case cases[] = {
      {"a,b,c,1.0", false, "Incorrect number of values (expected 5, got 4).", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"a,b,c,1.0,2.0,x", false, "Incorrect number of values (expected 5, got 6).", nullptr, nullptr, nullptr, nullptr,
       nullptr},
      {"a,b,c,12345.6,1.2", false, "Badly formed firmware revision.", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"a,b,c,1.2,12", false, "Badly formed hardware revision.", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"Board,PN-1,SN-1,1.2,1.2", true, nullptr, "Board", "1", "2", "1", "2"},
      {longName + ",PN,SN,123.456,.7", true, nullptr, nullptr, "12", "4", "", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    // Taken anew for each case, because an accepted case changes the record that the next one
    // starts from.
    const std::vector<UINT8> before = record(a, 0);
    LogCapture log;
    EXPECT_EQ(c.ok, a.WriteInfo(c.values));
    const std::vector<UINT8> after = record(a, 0);
    if (!c.ok) {
      // A refusal must leave the stored record identical byte for byte.
      EXPECT_EQ(before, after);
      EXPECT_NE(std::string::npos, log.text().find(std::string("DAPAssembly::WriteInfo(0): ") + c.message)) << log.text();
      continue;
    }
    // Reads a string up to its zero byte, so it relies on the terminators checked below.
    auto text = [&](size_t at) { return std::string(reinterpret_cast<const char*>(after.data() + at)); };
    EXPECT_EQ(0, std::memcmp(after.data(), "INFO\x03", 5));
    EXPECT_EQ(c.name ? std::string(c.name) : std::string(80, 'N'), text(5));
    EXPECT_EQ(c.fwMajor, text(110));
    EXPECT_EQ(c.fwMinor, text(113));
    EXPECT_EQ(c.hwMajor, text(116));
    EXPECT_EQ(c.hwMinor, text(119));
    // The four revision parts start at 110, 113, 116 and 119 and take three bytes each: at most
    // two characters, then a zero at 112, 115, 118 and 121. The last two bytes of the record are
    // zero as well.
    for (size_t at : {112u, 115u, 118u, 121u, 122u, 123u}) EXPECT_EQ(0, after[at]) << at;
    // The object reflects the new values at once, without the test calling ReadInfo.
    EXPECT_EQ(text(5), a.GetName());
    EXPECT_EQ(std::string(c.hwMajor) + "." + c.hwMinor, attr(a, "Hardware Revision"));
  }
}

TEST_F(AssemblyTest, VersionStringsOfTheThreeFirmwareParts) {
  fitDefault();
  DAPAssembly a(&latches, 0);
  bench->board(0)->setBar0Word(0x714, 0x00000305);
  // The upper half of the word is ignored: 0x10 and 0x20 give 16.32.
  bench->board(0)->setBar0Word(0x71C, 0xFFFF1020);
  std::string text = "kept";
  // Part numbers other than 0 to 2 are refused, and the caller's string keeps its content.
  EXPECT_FALSE(a.GetVersionString(text, 3));
  EXPECT_FALSE(a.GetVersionString(text, -1));
  EXPECT_EQ("kept", text);
  ASSERT_TRUE(a.GetVersionString(text, 0));
  EXPECT_EQ("3.5", text);
  ASSERT_TRUE(a.GetVersionString(text, 1));
  EXPECT_EQ("16.32", text);
  ASSERT_TRUE(a.GetVersionString(text, 2));
  EXPECT_EQ("8A", text);
}

TEST_F(AssemblyTest, SelfTestEntriesDependOnTheBoardRevision) {
  struct Case {
    UINT8 revision;
    int openDiode;
    bool wrongId;
    size_t entries;
    const char* tempText;
  };
  // The temperature sensor has an entry from revision 0x8A on, so 0x89 yields four. A null text
  // stands for no such entry, an empty text for a pass. With two faults at once both are named in
  // one text, each followed by a comma.
  const Case cases[] = {{0x89, 0, false, 4, nullptr},
                        {0x8A, 0, false, 5, ""},
                        {0x8A, 2, true, 5, "Read/write,D2 disconnected,"},
                        {0x8B, 3, false, 5, "D3 disconnected"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.revision));
    sim::DapBenchSettings s = dapTestSettings();
    s.boards[0].revision = c.revision;
    s.boards[0].openDiode = c.openDiode;
    s.boards[0].wrongSensorManufacturerId = c.wrongId;
    s.boards[1].present = false;
    fit(s);
    // Each case gets its own latch manager, declared before the assembly so that it is destroyed
    // after it.
    LatchManager l;
    DAPAssembly a(&l, 0);
    ASSERT_EQ(3u, a.GetHardwareStatus());
    // No board controller exists yet: its four entries fail.
    EXPECT_FALSE(a.SelfTest());
    // The failed self-test lowers the status from 3 to 2.
    EXPECT_EQ(2u, a.GetHardwareStatus());
    std::vector<Hardware::SelfTestEntry> entries;
    ASSERT_TRUE(a.GetSelfTestInfo(&entries));
    ASSERT_EQ(c.entries, entries.size());
    const char* names[] = {"Echo", "SDRAM", "Flash", "ZBTRAM", "Temp sensor"};
    // The loop is bounded by the entries, so the fifth name is compared only where a sensor entry
    // exists.
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(names[i], entries[i].testName);
    EXPECT_FALSE(entries[0].passed);
    EXPECT_EQ("Send or receive failed", entries[0].text);
    for (size_t i = 1; i < 4; ++i) {
      EXPECT_FALSE(entries[i].passed);
      EXPECT_EQ("", entries[i].text);
    }
    if (c.tempText) {
      EXPECT_EQ(*c.tempText == 0, entries[4].passed);
      EXPECT_EQ(c.tempText, entries[4].text);
    }
    // Frees the old bench before the next fit; the assignment there would otherwise release it
    // only after the new one had been attached.
    bench.reset();
  }
}

TEST_F(AssemblyTest, AbsentBoardHasStatusOneAndNoHandles) {
  sim::DapBenchSettings s = dapTestSettings();
  s.boards[1].present = false;
  fit(s);
  LogCapture log;
  DAPAssembly b(&latches, 1);
  EXPECT_EQ(1u, b.GetHardwareStatus());
  EXPECT_NE(std::string::npos,
            log.text().find("DAPAssembly::DAPAssembly(1): DAP Assembly not present or FPGA not configured."));
  // Without a usable board the getters return null, so callers must check before using a handle.
  EXPECT_EQ(nullptr, b.GetField("pre_fill"));
  EXPECT_EQ(nullptr, b.GetBufferField(0, 0));
  EXPECT_EQ(nullptr, b.GetFlashDrvHandle());
  EXPECT_EQ(nullptr, b.GetTempSensDrvHandle());
  EXPECT_FALSE(b.ReadInfo());
  EXPECT_FALSE(b.EnableInterrupt());
  EXPECT_FALSE(latches.List(false));  // nothing registered
  std::string text = "kept";
  EXPECT_FALSE(b.WriteInfo("a,b,c,1.0,1.0"));
}

TEST_F(AssemblyTest, FpgaNotConfiguredIsLikeAnAbsentBoard) {
  sim::DapBenchSettings s = dapTestSettings();
  s.boards[0].fpgaConfigured = false;
  s.boards[1].present = false;
  fit(s);
  DAPAssembly a(&latches, 0);
  EXPECT_EQ(1u, a.GetHardwareStatus());
}

TEST_F(AssemblyTest, RebootAndWindowsAndInterruptLine) {
  fitDefault();
  DAPAssembly a(&latches, 0);
  // The reboot request (DIV3 written 0xFFFFFFFF) restarts the DSP: its boot image shows the
  // warm signature again.
  bench->board(0)->setBar0Word(0x7D4, 0);
  a.Reboot(0);
  EXPECT_EQ(0x5741524Du, bench->board(0)->bar0Word(0x7D4));
  // Reboot stops at the boot image; the application is not running afterwards.
  EXPECT_FALSE(bench->board(0)->dsp().applicationRunning());
  EXPECT_EQ(a.GetBar1Addr() + 0x4000, a.GetCCDFDataAddr());
  EXPECT_EQ(a.GetBar1Addr() + 0x48, a.GetJamJTAGIOAddr());
  EXPECT_EQ(a.GetBar1Addr() + 0x400, a.GetSPIHostAddrRegBlockBaseAddr());
  EXPECT_EQ(a.GetBar0Addr() + 0x800, a.GetFlashDataPortAddr());
  EXPECT_EQ(a.GetBar0Addr() + 0x2C, a.GetDSPMessageRegAddr(3));
  // Index 5 has no message register, and all ones is the answer for an address that does not
  // exist.
  EXPECT_EQ(0xFFFFFFFFu, a.GetDSPMessageRegAddr(5));
  EXPECT_NE(0xFFFFFFFFu, a.GetDPRamBaseAddr());
  EXPECT_NE(nullptr, a.GetSPIHostProcLoopbackCmdAH());
  EXPECT_NE(nullptr, a.GetSPIHostProcIdleStatusAH());
  // In PCI configuration space 0xFF conventionally means that no interrupt line is assigned.
  EXPECT_NE(0xFF, a.GetInterruptLineValue());
  EXPECT_TRUE(a.EnableInterrupt());
  EXPECT_TRUE(a.DisableInterrupt());
}

// Carries the board to the two task functions, which ignore their arguments. It must be set before
// they are spawned and point to a living assembly while they run.
DAPAssembly* lockHolderBoard;
// The ten arguments are the entry signature taskSpawn expects. The function takes the lock and
// never gives it back itself; the assertion handler suspends the task at that point.
int failWhileHoldingTheBoard(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                             _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  lockHolderBoard->Lock();
  handle_assert_error("0", "link.cpp", 1);
  return 0;
}
// Written by the taking task and polled by the test, hence atomic.
std::atomic<bool> gotLock{false};
int takeTheBoard(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                 _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  lockHolderBoard->Lock();
  gotLock = true;
  lockHolderBoard->Unlock();
  return 0;
}

TEST_F(AssemblyTest, AnAssertionInATaskHoldingTheBoardReleasesItsLock) {
  fitDefault();
  DAPAssembly a(&latches, 0);
  lockHolderBoard = &a;
  const int failing = taskSpawn("tDapFail", 100, 0, 16384, failWhileHoldingTheBoard);
  for (int i = 0; i < 300 && !taskIsSuspended(failing); ++i) taskDelay(1);
  // The second task may start only once the first is suspended; otherwise it could get the lock
  // before the first had taken it, and prove nothing.
  ASSERT_TRUE(taskIsSuspended(failing));
  const int taker = taskSpawn("tDapTake", 100, 0, 16384, takeTheBoard);
  for (int i = 0; i < 300 && !gotLock; ++i) taskDelay(1);
  EXPECT_TRUE(gotLock);
  // A suspended task does not end by itself, so it has to be deleted. The taker returns once it
  // has had the lock and is deleted only if it is still waiting.
  taskDelete(failing);
  if (!gotLock) taskDelete(taker);
}

}  // namespace
