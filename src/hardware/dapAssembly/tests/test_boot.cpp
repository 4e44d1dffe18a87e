/*
 * Runs the DSP link's boot sequence, image validation and flash programming against the simulated
 * board. A normal boot goes through fit; the other tests stop at fitBoards, set boot flags or a
 * DSP fault, and build the link themselves, because these must be in place before the link boots.
 * Outcomes are read from the simulated DSP's reset count and load sector and from the captured
 * log. Loops call TearDown after each case so that the next starts with fresh boards.
 */
#include "board/nvBootParams.h"
#include "platform/files.h"
#include "sim/dap/dapFlashImages.h"
#include "src/hardware/dapAssembly/tests/link_fixture.h"
#include "src/hardware/tests/log_capture.h"

#include <fcntl.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

class BootTest : public LinkFixture {};

TEST_F(BootTest, BootsTheApplicationFromTheSectorOfTheGeneration) {
  for (int generation : {1, 0}) {
    SCOPED_TRACE(generation);
    sim::DapBenchSettings s = dapTestSettings();
    s.boards[0].generation = generation;
    fit(s);
    EXPECT_TRUE(dsp().applicationRunning());
    EXPECT_EQ(1ul, dsp().softResets());
    // The new generation loads its application from sector 65, the old one from sector 1.
    EXPECT_EQ(generation == 1 ? 65u : 1u, dsp().lastLoadSector());
    EXPECT_TRUE(link->SelfTestSDRAM());
    // The framework calls TearDown once more after the test, so it has to tolerate running with
    // its pointers already empty.
    TearDown();
  }
}

TEST_F(BootTest, BootFlagsLeaveTheirBoardUnloaded) {
  struct Case {
    int flags;
    bool loadedA, loadedB;
  };
  // 0x2000 holds back the first board, 0x4000 the second, and 0x6000 both.
  const Case cases[] = {{0x2000, false, true}, {0x4000, true, false}, {0x6000, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    fitBoards(dapTestSettings(), 0);
    // The flags follow fitBoards, which calls nvBootParamsForget for a fresh host board, and
    // precede Initialise, which acts on them.
    ASSERT_EQ(0, ppmcSetBootFlags(c.flags));
    LogCapture log;
    for (long ch : {0L, 1L}) {
      DAPAssembly a(&latches, ch);
      DAPHostToDSPCtrl l(&a);
      // Skipping the load on request is not an error: Initialise still succeeds, with no soft
      // reset made.
      EXPECT_TRUE(l.Initialise());
      sim::DapDsp& d = bench->board(int(ch))->dsp();
      const bool loaded = ch == 0 ? c.loadedA : c.loadedB;
      EXPECT_EQ(loaded ? 1ul : 0ul, d.softResets()) << ch;
      EXPECT_EQ(loaded, d.applicationRunning()) << ch;
    }
    EXPECT_NE(std::string::npos, log.text().find("*** DSP image not loaded, as requested by boot flags"));
    TearDown();
  }
}

TEST_F(BootTest, BootFailuresGiveTheirMessage) {
  struct Case {
    sim::DspFault fault;
    const char* message;
    unsigned long resets;
  };
  // The reset count shows how far the boot got: a missing warm signature stops it before the soft
  // reset, the other two faults appear after it.
  const Case cases[] = {
      {sim::DspFault::NoWarmSignature, "DSP warm reset signature not found.  Assuming no valid code running in DSP.", 0},
      {sim::DspFault::VirptNeverCleared, "DSP VIRPT timeout waiting for BootROM.", 1},
      {sim::DspFault::BadImage, "LoadImageFromFlash(): Error, status = 2.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fitBoards(dapTestSettings(), 0);
    dsp().setFault(c.fault);
    LogCapture log;
    link = std::make_unique<DAPHostToDSPCtrl>(assembly.get());
    EXPECT_FALSE(link->Initialise());
    EXPECT_NE(std::string::npos, log.text().find(c.message)) << log.text();
    EXPECT_EQ(c.resets, dsp().softResets());
    EXPECT_EQ(nullptr, link->GetDMAChannel());  // a failed boot leaves no DMA channel
    TearDown();
  }
}

TEST_F(BootTest, BootStatusBitsOfLoadAndSdram) {
  struct Case {
    UINT32 status;
    bool loads, sdram;
  };
  // The two results are independent: 0x20 fails only the SDRAM test, 0x40 only the load, while
  // 0x04 and 0x80 fail neither.
  const Case cases[] = {{0x20, true, false}, {0x04, true, true}, {0x80, true, true}, {0x40, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    fitBoards(dapTestSettings(), 0);
    dsp().setFault(sim::DspFault::BootStatus, c.status);
    link = std::make_unique<DAPHostToDSPCtrl>(assembly.get());
    // The load runs first, and the SDRAM result is asked for afterwards on the same link.
    EXPECT_EQ(c.loads, link->LoadImageFromFlash());
    EXPECT_EQ(c.sdram, link->SelfTestSDRAM());
    TearDown();
  }
}

TEST_F(BootTest, WaitVirptPollsCountOverTicks) {
  fitBoards(dapTestSettings(), 0);
  link = std::make_unique<DAPHostToDSPCtrl>(assembly.get());
  board().setBar0Word(0x004, 0x00040014);
  // A count below the tick rate gives no poll at all.
  EXPECT_FALSE(link->WaitVIRPTISRDone(static_cast<unsigned long>(sysClkRateGet()) - 1));
  board().setBar0Word(0x004, 0);
  // Zero in this word is the finished state, yet a count of 0 still returns false because nothing
  // is polled. A count equal to the rate gives one poll, which sees it.
  EXPECT_FALSE(link->WaitVIRPTISRDone(0));
  EXPECT_TRUE(link->WaitVIRPTISRDone(static_cast<unsigned long>(sysClkRateGet())));
}

// Makes a zero-filled image with the name at 0, the checksum at 8 and the first and last checked
// offsets at 12 and 16, all little-endian. The last offset is inclusive, so 20 to 19 is an empty
// range.
std::vector<unsigned char> header(const char* name, UINT32 sum, UINT32 first, UINT32 last, size_t size = 32) {
  std::vector<unsigned char> v(size, 0);
  std::memcpy(v.data(), name, std::min(std::strlen(name), size));
  auto put = [&](size_t at, UINT32 x) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = UINT8(x >> (8 * i));
  };
  put(8, sum);
  put(12, first);
  put(16, last);
  return v;
}

TEST_F(BootTest, ValidateImage) {
  fitBoards(dapTestSettings(), 0);
  link = std::make_unique<DAPHostToDSPCtrl>(assembly.get());
  // Bytes 25 and 31 add up to 300 while the header says 0, so this image must fail. Byte 31 is the
  // last in the range, which shows that the end is counted.
  std::vector<unsigned char> app = header("DSPx", 0, 20, 31);
  app[25] = 200;
  app[31] = 100;
  const std::vector<unsigned char> summed = header("DSPx", 300, 20, 31);
  struct Case {
    const char* what;
    std::vector<unsigned char> image;
    unsigned long sector;
    bool ok;
    const char* message;
  };
  std::vector<unsigned char> appGood = summed;
  appGood[25] = 200;
  appGood[31] = 100;
  // The sector decides which kind is expected: 0 and 64 boot, 1 and 65 application, 83 and 105
  // FPGA. An application needs only the three letters DSP, so DSPx passes and DXP fails; FPGA
  // needs all four. In a 32-byte image the last valid offset is 31, so 32 is refused, as are
  // offsets near 0xFFFFFFFF, where adding one would wrap to 0.
  const Case cases[] = {
      {"boot image starting FPGA", header("FPGA", 0, 0, 0), 0, false, "Expecting DSP BootROM image."},
      {"boot image starting DSP", header("DSP", 0, 0, 0), 64, false, "Expecting DSP BootROM image."},
      {"boot image, other bytes", header("BOOT", 1, 2, 3), 64, true, nullptr},
      {"DSPx passes the name check", appGood, 65, true, nullptr},
      {"wrong checksum", app, 1, false, "Invalid checksum."},
      {"application without DSP", header("DXP", 0, 20, 19), 1, false, "Expecting DSP Application image."},
      {"empty range needs checksum 0", header("DSP", 0, 20, 19), 65, true, nullptr},
      {"empty range, checksum 1", header("DSP", 1, 20, 19), 65, false, "Invalid checksum."},
      {"FPGA image", header("FPGA", 0, 20, 19), 83, true, nullptr},
      {"FPG is not FPGA", header("FPGx", 0, 20, 19), 105, false, "Expecting FPGA image."},
      {"range past the file", header("DSP", 0, 20, 32), 65, false, "Checked range outside the image."},
      {"range far outside", header("DSP", 0, 0xFFFFFF00, 0xFFFFFFFF), 65, false, "Checked range outside the image."},
      {"invalid sector", header("DSP", 0, 20, 19), 2, false, "Invalid sector."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    // ValidateImage takes a pointer to writable bytes, so it gets a copy of the constant case.
    std::vector<unsigned char> image = c.image;
    EXPECT_EQ(c.ok, link->ValidateImage(image.data(), c.sector, image.size()));
    if (c.message) {
      EXPECT_NE(std::string::npos, log.text().find(c.message)) << log.text();
    }
  }
}

TEST_F(BootTest, CopyImageToFlash) {
  fitBoards(dapTestSettings(), 0);
  link = std::make_unique<DAPHostToDSPCtrl>(assembly.get());
  std::vector<UINT8> app = sim::dapImage(sim::DapImage::DspApp, 1);
  // Cutting the image leaves its header describing the longer one, so it is sealed again before
  // being written to the file.
  app.resize(1000);  // a shorter application, sealed again
  sim::dapSealImage(app);
  ioMkdir("/tffs");
  const int fd = ioOpen("/tffs/app.dsp", O_CREAT | O_TRUNC | O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(int(app.size()), ioWrite(fd, app.data(), app.size()));
  ioClose(fd);
  struct Case {
    const char* name;
    unsigned long sector;
    bool ok;
    const char* message;
  };
  // The sector is checked before the file name, and the image kind only after the file has been
  // opened: a good application is still refused for FPGA sector 83.
  const Case cases[] = {
      {"/tffs/app.dsp", 128, false, "Invalid sector number 128."},
      {"/tffs/missing.dsp", 128, false, "Invalid sector number 128."},  // refused before the open
      {"", 65, false, "Invalid filename."},
      {"/tffs/missing.dsp", 65, false, "Failed to open file '/tffs/missing.dsp'."},
      {"/tffs/../save/app.dsp", 65, false, "Failed to open file"},
      {"/null", 65, false, "Failed to open file '/null'."},
      {"/tffs/app.dsp", 83, false, "Expecting FPGA image."},
      {"app.dsp", 65, true, ""},  // relative to the flash file system; its notes are level 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(c.ok, link->CopyImageToFlash(c.name, c.sector));
    // An empty message is found at position 0 of whatever was logged, so the successful case asks
    // nothing of the log.
    EXPECT_NE(std::string::npos, log.text().find(c.message)) << log.text();
  }
  // Sector 65 starts at 65 * 0x20000 = 0x820000, and the flash must hold the file there byte for
  // byte.
  EXPECT_EQ(app, board().flash().contents(65 * 0x20000, UINT32(app.size())));
  ioRemove("/tffs/app.dsp");
}

}  // namespace
