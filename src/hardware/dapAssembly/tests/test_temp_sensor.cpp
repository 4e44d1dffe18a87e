/*
 * Runs the temperature sensor driver of a DAPAssembly against a simulated board and checks both
 * the values it returns and the command words that reached the sensor. The fixture attaches a
 * bench with its second board absent, builds the assembly on it and borrows the driver and board
 * pointers from those two. The tests set registers or faults on the board, call the driver and
 * compare.
 */
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TempSensorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::DapBenchSettings s = dapTestSettings();
    s.boards[1].present = false;
    bench = sim::dapAttach(s);
    ASSERT_NE(nullptr, bench);
    a = std::make_unique<DAPAssembly>(&latches, 0);
    ASSERT_EQ(3u, a->GetHardwareStatus());
    drv = a->GetTempSensDrvHandle();
    board = bench->board(0);
    // Whatever was recorded while the assembly was built is dropped here; the tests that compare
    // the command list count from this point.
    board->clearSensorCommands();
  }
  // Members are destroyed in reverse order: the assembly first, then the latches it was given,
  // then the bench.
  std::unique_ptr<sim::DapBench> bench;
  LatchManager latches;
  std::unique_ptr<DAPAssembly> a;
  DAPTempSensDrv* drv = nullptr;
  sim::DapBoard* board = nullptr;
};

TEST_F(TempSensorTest, EachSensorReadsItsRegisterWithTwoCommandWords) {
  struct Case {
    DAPTempSensDrv::TempSensor sensor;
    UINT32 pointerWord;
    int degrees;
  };
  const Case cases[] = {{DAPTempSensDrv::LOCAL, 0x01000030, 35},
                        {DAPTempSensDrv::REMOTE_D1, 0x01003030, -25},
                        {DAPTempSensDrv::REMOTE_D2, 0x01000130, 127},
                        {DAPTempSensDrv::REMOTE_D3, 0x01003130, -128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sensor);
    board->setSensorTemperature(c.sensor, c.degrees);
    board->clearSensorCommands();
    signed char t = 0;
    ASSERT_TRUE(drv->ReadTemperature(c.sensor, &t));
    EXPECT_EQ(c.degrees, t);
    EXPECT_EQ((std::vector<UINT32>{c.pointerWord, 0x02000031}), board->sensorCommands());
  }
}

TEST_F(TempSensorTest, ByteE7ReadsAsMinus25) {
  // 0xE7 is 231, which as a signed byte is 231 - 256 = -25.
  board->setSensorRegister(0x30, 0xE7);
  signed char t = 0;
  ASSERT_TRUE(drv->ReadTemperature(DAPTempSensDrv::REMOTE_D1, &t));
  EXPECT_EQ(-25, t);
}

TEST_F(TempSensorTest, UnknownSensorFailsWithoutBusTraffic) {
  // 11 is a marker: a failed read must leave the caller's variable alone.
  signed char t = 11;
  EXPECT_FALSE(drv->ReadTemperature(static_cast<DAPTempSensDrv::TempSensor>(4), &t));
  EXPECT_EQ(11, t);
  EXPECT_TRUE(board->sensorCommands().empty());
}

TEST_F(TempSensorTest, NoAcknowledgeFailsAfterAtMost300usOfPollingPerOperation) {
  board->setSensorNoAck(true);
  board->setSensorBusyUs(1000000);  // the bus never finishes within the driver's window
  const unsigned long before = board->bar1Reads(0x058);
  signed char t = 0;
  EXPECT_FALSE(drv->ReadTemperature(DAPTempSensDrv::REMOTE_D1, &t));
  // The pointer write fails, so no read follows it: one operation, one busy read and ten
  // re-reads 30 us apart, then the error flag.
  EXPECT_EQ((std::vector<UINT32>{0x01003030}), board->sensorCommands());
  EXPECT_EQ(12u, board->bar1Reads(0x058) - before);
}

TEST_F(TempSensorTest, SelfTestReportsOpenDiodeAndWrongManufacturerId) {
  struct Case {
    int openDiode;
    bool wrongId;
    bool noAck;
    unsigned char errors;
  };
  // Bit 0 reports the wrong id, bits 1 to 3 an open diode of that number and bit 4 a missing
  // acknowledge. Diode 2 together with a wrong id gives 0x04 | 0x01 = 0x05.
  const Case cases[] = {{0, false, false, 0x00}, {2, true, false, 0x05}, {1, false, false, 0x02},
                        {3, false, false, 0x08}, {0, false, true, 0x10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.errors));
    board->setOpenDiode(c.openDiode);
    board->setWrongSensorManufacturerId(c.wrongId);
    board->setSensorNoAck(c.noAck);
    // 0xEE matches no expected result, so the 0x00 case proves that a passing self test writes the
    // byte too.
    unsigned char errors = 0xEE;
    EXPECT_EQ(c.errors == 0, drv->SelfTest(&errors));
    EXPECT_EQ(c.errors, errors);
  }
  unsigned char id = 0, rev = 0;
  board->setSensorNoAck(false);
  board->setWrongSensorManufacturerId(false);
  ASSERT_TRUE(drv->ReadManufID(&id));
  EXPECT_EQ(0x01, id);
  ASSERT_TRUE(drv->ReadDieRevCode(&rev));
  EXPECT_EQ(0x03, rev);
}

}  // namespace
