// FPGA slave-parallel configuration against the simulated peripheral FPGA, bitstream files, and
// the shared-interrupt demultiplexer.
#include <fcntl.h>
#include <gmock/gmock.h>

#include "board/fpgaLib.h"
#include "board/tests/hostBoardFixture.h"
#include "platform/dcr.h"
#include "platform/files.h"
#include "platform/interrupts.h"

using ::testing::HasSubstr;

namespace {

class FpgaTest : public HostBoardFixture {
 protected:
  void SetUp() override {
    HostBoardFixture::SetUp();
    // Settings the configuration must leave as it found them.
    busWrite32(GPIO0_TCR, 0x00000003);
    busWrite32(GPIO0_OR, 0x00400001);
    dcrWrite(DCR_CPC0_CR0, 0x00700000);
    sysFpgaEbcConfigSet(0x12345000);
    sysFpgaEbcAccessSet(0x00ABC000);
  }

  void expectRestored() {
    EXPECT_EQ(busRead32(GPIO0_TCR), 0x00000003u);
    EXPECT_EQ(dcrRead(DCR_CPC0_CR0), 0x00700000u);
    EXPECT_EQ(sysFpgaEbcConfigGet(), 0x12345000u);
    EXPECT_EQ(sysFpgaEbcAccessGet(), 0x00ABC000u);
  }

  static std::vector<UINT8> design() {
    std::vector<UINT8> p(3000);
    for (size_t i = 0; i < p.size(); ++i) p[i] = UINT8(i * 13 + 1);
    return p;
  }

  // Configures and returns the result with what was printed.
  int configure(const std::vector<UINT8>& bits, std::string& out) {
    testing::internal::CaptureStdout();
    const int r = fpgaConfig(bits.data(), int(bits.size()));
    out = testing::internal::GetCapturedStdout();
    return r;
  }
};

TEST_F(FpgaTest, GoodBitstreamEndsWithDone) {
  const std::vector<UINT8> bits = sim::fpgaBitstreamBuild(design());
  std::string out;
  EXPECT_EQ(configure(bits, out), 0);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(board->fpga().configured());
  EXPECT_EQ(board->fpga().payload(), design());
  EXPECT_EQ(busRead32(GPIO0_IR) & FPGA_DONE, FPGA_DONE);
  expectRestored();
}

TEST_F(FpgaTest, FailuresReportTheirCauseAndRestoreTheSettings) {
  struct Case {
    const char* name;
    sim::HostFpga::Fault fault;
    bool corrupt;
    const char* message;
  };
  const Case cases[] = {
      {"corrupted data", sim::HostFpga::Fault::None, true,
       "fpgaConfig: FPGA configuration failed! Config data CRC incorrect\n"},
      {"CRC rejected", sim::HostFpga::Fault::RejectCrc, false,
       "fpgaConfig: FPGA configuration failed! Config data CRC incorrect\n"},
      {"INIT never high", sim::HostFpga::Fault::InitNeverHigh, false,
       "\nfpgaWrite: FPGA device never drives INIT high!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board->fpga().setFault(c.fault);
    std::vector<UINT8> bits = sim::fpgaBitstreamBuild(design());
    if (c.corrupt) bits[100] ^= 0x10;
    std::string out;
    EXPECT_EQ(configure(bits, out), -1);
    EXPECT_EQ(out, c.message);
    EXPECT_FALSE(board->fpga().configured());
    expectRestored();
  }
}

TEST_F(FpgaTest, ShortBitstreamLeavesDoneLowWithInitHigh) {
  std::vector<UINT8> bits = sim::fpgaBitstreamBuild(design());
  bits.resize(bits.size() - 10);
  std::string out;
  EXPECT_EQ(configure(bits, out), -1);
  EXPECT_EQ(out, "fpgaConfig: FPGA configuration failed! \n");
  expectRestored();
}

TEST_F(FpgaTest, LoadReadsTheBitstreamFileFromTheFlashFileSystem) {
  const std::vector<UINT8> bits = sim::fpgaBitstreamBuild(design());
  const int fd = ioOpen("/tffs/host.bit", O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ioWrite(fd, bits.data(), bits.size()), int(bits.size()));
  ioClose(fd);
  EXPECT_EQ(fpgaLoad("host.bit"), 0);
  EXPECT_TRUE(board->fpga().configured());

  testing::internal::CaptureStdout();
  EXPECT_EQ(fpgaLoad("missing.bit"), -1);
  EXPECT_EQ(fpgaLoad("../host.bit"), -1);
  EXPECT_EQ(fpgaLoad("/save/host.bit"), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              HasSubstr("fpgaLoad: Couldn't open file: ../host.bit\n"));
}

std::vector<int> calls;
void routineA(int arg) { calls.push_back(arg); }
void routineB(int arg) { calls.push_back(100 + arg); }

TEST(FpgaInterrupts, ConnectBeforeInitialisationFails) {
  EXPECT_EQ(fpgaIntConnect(routineA, 1), -1);
  EXPECT_EQ(fpgaIntDisconnect(routineA, 1), -1);
}

TEST(FpgaInterrupts, CommonHandlerCallsEachPairInConnectionOrder) {
  ASSERT_EQ(fpgaIntLibInit(), 0);
  ASSERT_EQ(fpgaIntConnect(routineA, 1), 0);
  ASSERT_EQ(fpgaIntConnect(routineB, 7), 0);
  ASSERT_EQ(fpgaIntConnect(routineA, 2), 0);
  ASSERT_EQ(intEnable(FPGA_INT_VEC), OK);
  calls.clear();
  intPulse(FPGA_INT_VEC);
  intDrain();
  EXPECT_EQ(calls, (std::vector<int>{1, 107, 2}));

  EXPECT_EQ(fpgaIntDisconnect(routineA, 1), 0);
  EXPECT_EQ(fpgaIntDisconnect(routineA, 1), -1);
  EXPECT_EQ(fpgaIntDisconnect(routineB, 8), -1);
  calls.clear();
  intPulse(FPGA_INT_VEC);
  intDrain();
  EXPECT_EQ(calls, (std::vector<int>{107, 2}));
  intDisable(FPGA_INT_VEC);
  EXPECT_EQ(fpgaIntDisconnect(routineB, 7), 0);
  EXPECT_EQ(fpgaIntDisconnect(routineA, 2), 0);
}

TEST(FpgaInterrupts, DisconnectRemovesEveryNodeOfThePair) {
  ASSERT_EQ(fpgaIntLibInit(), 0);
  ASSERT_EQ(fpgaIntConnect(routineA, 3), 0);
  ASSERT_EQ(fpgaIntConnect(routineA, 3), 0);
  ASSERT_EQ(fpgaIntConnect(routineB, 3), 0);
  EXPECT_EQ(fpgaIntDisconnect(routineA, 3), 0);
  calls.clear();
  fpgaInt();
  EXPECT_EQ(calls, (std::vector<int>{103}));
  EXPECT_EQ(fpgaIntDisconnect(routineB, 3), 0);
}

}  // namespace
