// The motherboard interrupt's channel entries before the channels exist (none installed, or the
// channels' own entries with no channel made): every entry reports that nobody took the source,
// and the dispatch drains what is pending and returns.
#include <chrono>
#include <memory>
#include <thread>

#include "platform/bus.h"
#include "platform/interrupts.h"
#include "sim/lcd/lcdController.h"
#include "sim/motherboard/motherboardFpga.h"
#include "src/display/sarvek/dsMoDli.h"
#include "src/hardware/frontpanel/tests/fpanelFixture.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/hardware/motherboard/mbChannels.h"
#include "src/meas/channel.h"
#include "src/meas/mbChannelEntries.h"

namespace {

TEST(MbChannelEntries, WithoutChannelsNothingIsTaken) {
  channelA = nullptr;
  channelB = nullptr;
  const mbChannels::Entries empty{};
  for (const mbChannels::Entries* table : {static_cast<const mbChannels::Entries*>(nullptr), &empty,
                                           &channelInterruptEntries()}) {
    mbChannels::install(table);
    for (int ch : {0, 1, 2, -1}) {
      EXPECT_FALSE(mbChannels::deliverChopData(ch, 1, 2)) << ch;
      EXPECT_FALSE(mbChannels::sensorChange(ch)) << ch;
      EXPECT_FALSE(mbChannels::overRange(ch)) << ch;
    }
  }
}

class MbDispatchWithoutChannels : public FpanelFixture {
 protected:
  bool startsDriver() override { return false; }
  void SetUp() override {
    FpanelFixture::SetUp();
    channelA = nullptr;
    channelB = nullptr;
    mbChannels::install(&channelInterruptEntries());
    lcd = std::make_unique<sim::LcdController>();
    ASSERT_EQ(OK, lcd->map());
    lcd->setReportedMemSize(4096);
    board->pub().gate(nullptr);
    fpga = std::make_unique<sim::MotherboardFpga>(board->pub());
    ASSERT_TRUE(fpga->windowsMapped());
  }
  void TearDown() override {
    assembly.reset();
    intDisable(sim::kMotherboardIntVector);
    fpga.reset();
    display_driver = nullptr;
    lcd.reset();
    FpanelFixture::TearDown();
  }
  std::unique_ptr<sim::LcdController> lcd;
  std::unique_ptr<sim::MotherboardFpga> fpga;
  LatchManager latches;
  std::unique_ptr<MotherboardAssembly> assembly;
};

TEST_F(MbDispatchWithoutChannels, PendingSourcesAreDrainedAndTheRoutineReturns) {
  fpga->settableSignal(0).setCwOverRange(true);
  assembly = std::make_unique<MotherboardAssembly>(&latches, 0x40000000);
  ASSERT_TRUE(assembly->InterruptsEnabled());
  MotherboardCWCtrl* cw = assembly->GetChannelACWCtrlHandle();
  cw->setWSeriesChopRate(true);
  cw->chopperInterruptEnable(true);
  cw->overRangeInterruptEnable(true);
  assembly->GetChannelBSensorCtrlHandle()->sensorChangeInterruptEnable(true);
  cw->chopperEnable(true);
  fpga->plugSensor(1, 0, sim::SensorIdKind::Eeprom);
  ASSERT_TRUE(eventually([&] { return fpga->chopPairs(0) > 5; }));
  cw->chopperEnable(false);
  intDrain();
  ASSERT_TRUE(eventually([&] { return !fpga->interruptLine(); }));
  intDrain();
  EXPECT_EQ(0, busRead16(0x400000CC)) << "nothing left pending";
  // Chop data was read (nothing overran beyond what the routine could not reach in time), the
  // over-range source nobody serves was switched off, the others stay on.
  EXPECT_LT(fpga->chopOverruns(0), fpga->chopPairs(0));
  EXPECT_EQ(0x0012, fpga->interruptEnable());
  EXPECT_FALSE(fpga->interruptLine());
}

}  // namespace
