/*
 * Runs the DAP shell commands against a simulated board and judges them by return value, log text,
 * the messages the DSP served and the contents of the flash model. The commands are free functions
 * that find their controller by board number, so build() must have started one before they can
 * succeed. ShellFlashTest repeats the flash commands on both board generations, and a console test
 * calls commands by name and compares their printed output. The path test at the end needs no
 * board and checks which names resolve to a file below the flash file system's root.
 */
#include "framework/logging.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dapShell.h"
#include "src/hardware/dapAssembly/dapVolumePath.h"
#include "src/hardware/dapAssembly/tests/link_fixture.h"
#include "src/hardware/tests/log_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The search resumes one character after each hit, so overlapping occurrences count too.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Board A (old or new) with a started controller; every message up to level 4 is logged.
class ShellTest : public LinkFixture {
 protected:
  // The controller holds a plain pointer to the assembly, so it must go before the base class
  // takes the fixture down. The log threshold is process-wide; left at 4 it would change what
  // later tests log.
  void TearDown() override {
    ctrl.reset();
    LinkFixture::TearDown();
    SetC1PrintfLogThresholdLevel(threshold);
  }
  // Generation 1 is the new board, 0 the old one. The board interrupt is enabled between the
  // controller's two initialisation steps, and the log threshold is raised last, so start-up still
  // logs at the previous level.
  void build(int generation = 1) {
    sim::DapBenchSettings s = dapTestSettings();
    s.boards[0].generation = generation;
    fitBoards(s, 0);
    ctrl = std::make_unique<DAPAssemblyCtrl>(assembly.get());
    ASSERT_TRUE(ctrl->PreInitialise());
    ASSERT_TRUE(assembly->EnableInterrupt());
    ASSERT_TRUE(ctrl->PostInitialise());
    SetC1PrintfLogThresholdLevel(4);
  }
  // The last message the DSP served whose type is `type` (type, size, data), empty when none.
  std::vector<UINT32> lastServed(UINT32 type) {
    std::vector<UINT32> found;
    // The DSP serves messages on its own time, so the list is polled. Each pass walks it to the
    // end and keeps overwriting the result, which leaves the latest match; when the wait runs out
    // the result is still empty.
    eventually([&] {
      for (const std::vector<UINT32>& m : dsp().hostMessages())
        if (!m.empty() && m[0] == type) found = m;
      return !found.empty();
    });
    return found;
  }

  std::unique_ptr<DAPAssemblyCtrl> ctrl;
  // Taken when the fixture is constructed, before build() raises the level.
  int threshold = GetC1PrintfLogThresholdLevel();
};

TEST_F(ShellTest, BlockWriteThenReadLogsDataOk) {
  build();
  // Each size gets its own LogCapture, so the count of one holds per size and not for the whole
  // loop.
  for (UINT32 words : {1u, 100u, 1000u}) {  // 1000 words go through the link FIFO
    SCOPED_TRACE(words);
    LogCapture log;
    EXPECT_TRUE(DAPHostToDSPCtrlBlockMsgWrite(0, words));
    EXPECT_TRUE(DAPHostToDSPCtrlBlockMsgRead(0, words));
    const std::string text = log.text();
    EXPECT_EQ(1u, count(text, "DAPHostToDSPCtrlBlockMsgRead(): Data OK.")) << text;
    EXPECT_EQ(0u, count(text, "Data error")) << text;
  }
}

TEST_F(ShellTest, ReadReportsTheFirstWrongWordAndStillSucceeds) {
  build();
  // The block write stores each word's own index, which is why the read expects 6 at word 6.
  ASSERT_TRUE(DAPHostToDSPCtrlBlockMsgWrite(0, 10));
  ASSERT_TRUE(DAPHostToDSPCtrlBlockMsgPoke(0, 6, 0x77, 2));  // word 7 becomes 0 too
  LogCapture log;
  // A mismatch shows only in the log; the command returns false when the exchange itself fails, as
  // it does without a controller, so callers cannot take true to mean that the data matched.
  EXPECT_TRUE(DAPHostToDSPCtrlBlockMsgRead(0, 10));
  const std::string text = log.text();
  EXPECT_EQ(1u, count(text, "DAPHostToDSPCtrlBlockMsgRead(): Data error @ 6, (expected 0x00000006, received "
                            "0x00000077).")) << text;
  EXPECT_EQ(0u, count(text, "Data OK")) << text;
  // The peek shows both effects of the poke: word 6 holds 0x77, word 7 was zeroed, and word 8
  // still has its index. The returned message belongs to the caller, who deletes it.
  DAPMsg* peek = DAPHostToDSPCtrlBlockMsgPeek(0, 6, 3);
  ASSERT_NE(nullptr, peek);
  EXPECT_EQ(0x8002u, peek->type);
  ASSERT_EQ(3ul, peek->size);
  EXPECT_EQ((std::vector<UINT32>{0x77, 0, 8}), std::vector<UINT32>(peek->data, peek->data + 3));
  delete peek;
}

TEST_F(ShellTest, BlockTestTimesTheWriteAndRead) {
  build();
  LogCapture log;
  EXPECT_TRUE(DAPHostToDSPCtrlBlockMsgTest(0, 64));
  const std::string text = log.text();
  EXPECT_NE(std::string::npos, text.find("Data OK")) << text;
  EXPECT_NE(std::string::npos, text.find("DAPHostToDSPCtrlBlockMsgTest():")) << text;
  // Only the wording and the unit are compared, since the measured time differs from run to run.
  EXPECT_NE(std::string::npos, text.find("INFO: tb_show_duration: ")) << text;
  EXPECT_NE(std::string::npos, text.find(" ns")) << text;
}

// The command is given a type and no data, so size and contents come from the message's
// constructor: one word 0xDEADBEEF for 0x4000, two zero words for 0x4003, and none for a type it
// does not know.
TEST_F(ShellTest, TestMessageSizeFollowsTheType) {
  build();
  struct Case {
    UINT32 type;
    std::vector<UINT32> served;  // type, size, data
  } const cases[] = {
      {0x4000, {0x4000, 1, 0xDEADBEEF}},
      {0x4003, {0x4003, 2, 0, 0}},
      {0x4002, {0x4002, 0}},  // a type the one-argument constructor does not know
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_TRUE(DAPHostToDSPCtrlTestTxMsg(0, c.type));
    std::vector<UINT32> served = lastServed(c.type);
    EXPECT_EQ(c.served, served);
  }
}

TEST_F(ShellTest, ReceiveTakesTheNextDspMessage) {
  build();
  ASSERT_TRUE(DAPHostToDSPCtrlBlockMsgWrite(0, 4));
  // Sending does not wait for the answer, so the 0x8002 reply is left for the receive command
  // below.
  ASSERT_TRUE(DAPHostToDSPCtrlTestTxMsg(0, 0x4004));  // the DSP answers with the block
  LogCapture log;
  EXPECT_TRUE(DAPHostToDSPCtrlTestRxMsg(0));
  EXPECT_NE(std::string::npos, log.text().find("DAPHostToDSPCtrlTestRxMsg(): Received DSP message type 0x00008002."))
      << log.text();
  // With the queue empty the next call can end only by running out of time, so the wait is set
  // short.
  DAPHostToDSPCtrl::SetReplyTimeout(50);
  EXPECT_FALSE(DAPHostToDSPCtrlTestRxMsg(0));  // nothing more comes
}

TEST_F(ShellTest, DmaStatisticsAndErrorCounters) {
  build();
  LogCapture log;
  EXPECT_TRUE(DAPShowDMAInfo(0));
  EXPECT_TRUE(DAPShowDMAErrors(0));
  const std::string text = log.text();
  const size_t host = text.find("Host DMA:"), acq = text.find("Acq DMA:");
  ASSERT_NE(std::string::npos, host) << text;
  ASSERT_NE(std::string::npos, acq) << text;
  EXPECT_LT(host, acq);
  // One line for the host channel and one for the acquisition channel, hence two of each.
  EXPECT_EQ(2u, count(text, "locked=0, mode=0, errCount=0")) << text;
  EXPECT_EQ(2u, count(text, "extIntCount =")) << text;
  EXPECT_NE(std::string::npos, text.find("DMA errors:")) << text;
  EXPECT_NE(std::string::npos,
            text.find("virpt=0, virptRetry=0, readyForMsg=0, readyForDMA=0, abortDMA=0, fifo=0, receive =0"))
      << text;
}

TEST_F(ShellTest, InterruptCommandsReachTheLink) {
  build();
  EXPECT_TRUE(DAPHostToDSPCtrlDisableInterrupt(0));
  // Bit 16 of the control word at 0x000 follows the enable and disable commands.
  EXPECT_EQ(0u, (board().bar1Written(0x000) >> 16) & 1);
  EXPECT_TRUE(DAPHostToDSPCtrlEnableInterrupt(0));
  EXPECT_EQ(1u, (board().bar1Written(0x000) >> 16) & 1);
  EXPECT_TRUE(DAPShowDMAErrors(0));  // the link still answers
}

TEST_F(ShellTest, CommandsWithoutAControllerFail) {
  build();
  EXPECT_EQ(ctrl.get(), GetDAPCtrl(0));
  EXPECT_EQ(nullptr, GetDAPCtrl(1));
  EXPECT_EQ(nullptr, GetDAPCtrl(2));
  EXPECT_EQ(nullptr, GetDAPAssembly(1));
  EXPECT_EQ(assembly.get(), GetDAPAssembly(0));
  // From here on each command names a board without a controller. It has to return false or null,
  // or simply return, and log nothing even at threshold 4.
  LogCapture log;
  EXPECT_FALSE(DAPHostToDSPCtrlTestTxMsg(1, 0x4000));
  EXPECT_FALSE(DAPHostToDSPCtrlTestRxMsg(1));
  EXPECT_EQ(nullptr, DAPHostToDSPCtrlBlockMsgPeek(1, 0, 1));
  EXPECT_FALSE(DAPHostToDSPCtrlBlockMsgRead(1, 1));
  EXPECT_FALSE(DAPHostToDSPCtrlBlockMsgWrite(1, 1));
  EXPECT_FALSE(DAPHostToDSPCtrlBlockMsgTest(1, 1));
  EXPECT_FALSE(DAPHostToDSPCtrlEnableInterrupt(1));
  EXPECT_FALSE(DAPHostToDSPCtrlCopyImageToFlash(1, "/tffs/a", 65));
  EXPECT_FALSE(DAPHostToDSPCtrlLoadImageFromFlash(1));
  EXPECT_FALSE(DAPShowDMAInfo(1));
  EXPECT_FALSE(DAPShowDMAErrors(1));
  FlashGetManuID(7);  // any non-zero byte is board B
  FlashTestAllSector(1, 0);
  EXPECT_EQ("", log.text());
}

class ShellFlashTest : public ShellTest, public ::testing::WithParamInterface<int> {};

TEST_P(ShellFlashTest, TestAllSectorProgramsEvery128KB) {
  const int generation = GetParam();
  build(generation);
  DAPFlashDrv* drv = assembly->GetFlashDrvHandle();
  constexpr unsigned long kOffset = 0x1234;
  // Programming can only clear bits, so the three target bytes of each 128 KB step are first set
  // to the erased value 0xFF. The steps cover 8 MB; the last address is 63 * 0x20000 + 0x1234 =
  // 0x7E1234.
  for (unsigned long i = 0; i < 64; ++i) board().flash().load(UINT32(i * 0x20000 + kOffset), {0xFF, 0xFF, 0xFF});
  // Read after the preload, so the difference of 192 (64 steps of 3 bytes) belongs to the command
  // alone.
  const unsigned long programmed = board().flash().bytesProgrammed();
  LogCapture log;
  FlashTestAllSector(0, kOffset);
  EXPECT_EQ(64u, count(log.text(), "FlashMultiByteProgram(): return status is 1")) << log.text();
  EXPECT_EQ(programmed + 192, board().flash().bytesProgrammed());
  std::vector<unsigned long> sectors;
  for (unsigned long i = 0; i < 64; ++i) {
    const unsigned long address = i * 0x20000 + kOffset;
    EXPECT_EQ((std::vector<UINT8>{0xAB, 0xCD, 0xEF}), board().flash().contents(UINT32(address), 3)) << address;
    sectors.push_back(drv->GetSectorNumber(address));
  }
  // Every second sector of the old board's flash; every sector of the new board's lower half.
  for (unsigned long i = 0; i < 64; ++i) EXPECT_EQ(generation == 1 ? i : 2 * i, sectors[i]);
  EXPECT_TRUE(board().flash().inReadMode());
}

TEST_P(ShellFlashTest, FlashCommandsLogTheirOutcome) {
  const int generation = GetParam();
  build(generation);
  sim::DapFlash& chip = board().flash();
  // 0x5A is logged in decimal, as 90. It also makes the last row fail: 0xA5 needs bits set that
  // are 0 in 0x5A, and programming cannot set them, so the status is 0. The row at 0x40000
  // succeeds because its bytes are preloaded as erased.
  chip.load(0x30000, {0x5A, 0x00});
  chip.load(0x40000, {0xFF, 0xFF, 0xFF});
  const std::string manufacturer = generation == 1 ? "0x20" : "0x01";
  const std::string device = generation == 1 ? "0x7E" : "0x93";
  struct Case {
    std::function<void()> run;
    std::string logged;
  };
  const Case cases[] = {
      {[] { FlashGetManuID(0); }, "manufacturer ID is " + manufacturer},
      {[] { FlashGetDeviceID(0); }, "GetDeviceID() returns " + device},
      {[] { FlashByteRead(0, 0x30000); }, "FlashByteRead(): data read at addr 0x00030000 is 90"},
      {[] { FlashByteWrite(0, 0x30001, 0xF0); }, "FlashByteWrite(): write data 0xF0 to addr 0x00030001"},
      {[] { FlashMultiByteProgram(0, 0x40000, 1, 2, 3); }, "FlashMultiByteProgram(): return status is 1"},
      {[] { FlashMultiByteProgram(0, 0x30000, 0xA5, 1, 2); }, "FlashMultiByteProgram(): return status is 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    LogCapture log;
    c.run();
    EXPECT_NE(std::string::npos, log.text().find(c.logged)) << log.text();
  }
  EXPECT_EQ((std::vector<UINT8>{1, 2, 3}), chip.contents(0x40000, 3));
  EXPECT_EQ(0x00, chip.contents(0x30001, 1)[0]);  // the raw store was a reset command, not data
  // Sector number and size come from the driver because they differ by generation: 0x30000 is in
  // sector 1 of 0x20000 bytes or sector 3 of 0x10000. Both end below 0x40000, and sector * size
  // gives the first address to compare.
  const unsigned long sector = assembly->GetFlashDrvHandle()->GetSectorNumber(0x30000);
  const unsigned long size = assembly->GetFlashDrvHandle()->GetSectorSize();
  LogCapture log;
  FlashEraseSector(0, sector, 1);
  EXPECT_NE(std::string::npos, log.text().find("testFlashEraseSector(): status is 1")) << log.text();
  EXPECT_EQ(std::vector<UINT8>(size, 0xFF), chip.contents(UINT32(sector * size), UINT32(size)));
  EXPECT_TRUE(chip.inReadMode());
}

INSTANTIATE_TEST_SUITE_P(Generations, ShellFlashTest, ::testing::Values(0, 1));

TEST_F(ShellTest, ConsoleRunsTheCommandsByName) {
  build();
  dapShellCommandsAdd();
  int fds[2];
  // The output fits in the pipe's buffer, so the commands can all finish before anything is read.
  ASSERT_EQ(0, pipe(fds));
  EXPECT_EQ(1, shellExecute("DAPHostToDSPCtrlBlockMsgWrite 0 3", fds[1]));
  // Here the console returns the number of words printed, not the message pointer the C++ function
  // gives.
  EXPECT_EQ(3, shellExecute("DAPHostToDSPCtrlBlockMsgPeek 0 0 3", fds[1]));
  EXPECT_EQ(0, shellExecute("GetDAPCtrl 1", fds[1]));
  EXPECT_EQ(0, shellExecute("DAPShowDMAInfo 1", fds[1]));
  // The read loop ends when read() returns 0, which needs the write end closed; left open, the
  // loop would block.
  close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  close(fds[0]);
  EXPECT_EQ(
      "value = 1 = 0x1\n"
      "0x00000000\n0x00000001\n0x00000002\nvalue = 3 = 0x3\n"
      "value = 0 = 0x0\n"
      "value = 0 = 0x0\n",
      out);
}

TEST(DapVolumePath, NamesResolveInsideTheFlashFileSystemOnly) {
  ioMkdir("/tffs");
  ioMkdir("/tffs/dir");
  const std::string root = ioResolvePath("/tffs");
  ASSERT_FALSE(root.empty());
  ::unlink((root + "/link").c_str());
  // symlink() fails when the name exists, hence the unlink before it. The link lies inside the
  // volume but points out of it, so a check of the name's text alone would accept
  // /tffs/link/passwd.
  ASSERT_EQ(0, ::symlink("/etc", (root + "/link").c_str()));
  struct Case {
    const char* name;
    std::string path;  // "" refused
  } const cases[] = {
      {"/tffs/app.dsp", root + "/app.dsp"},
      {"app.dsp", root + "/app.dsp"},
      {"/tffs/dir/../app.dsp", root + "/app.dsp"},
      {"/tffs/dir/x.bin", root + "/dir/x.bin"},
      {"/tffs", ""},
      {"/tffs/", ""},
      {"/tffs/../save/state/01", ""},
      {"../save/x", ""},
      {"/save/x", ""},
      {"/null", ""},
      {"/tyCo/1", ""},
      {"/tffs/link/passwd", ""},
      {"", ""},
      {nullptr, ""},
  };
  // A bare name is taken relative to the root, and ".." is allowed as long as the result stays
  // below it: /tffs/dir/../app.dsp passes, /tffs/../save/state/01 does not. The root itself is
  // refused, with or without the slash.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(c.path, dapVolumePath(c.name));
  }
  ::unlink((root + "/link").c_str());
}

}  // namespace
