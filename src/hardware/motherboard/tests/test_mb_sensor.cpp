/*
 * Tests sensor detection on two channels with two connectors each, using simulated ID levels. A
 * detection moves a threshold DAC and returns a kind and type; the tests check that result
 * together with the threshold left behind and the number of writes it took. The change interrupt
 * bits of both channels live in one write-only register, so the controllers share its address
 * object and through it one shadow copy.
 */
#include <set>

#include "src/hardware/motherboard/MotherboardSensorCtrl.h"
#include "src/hardware/motherboard/tests/mbFixture.h"

namespace {

// One write-only register seen three ways: as a whole word, as bit 3 (0x08) for channel A and as
// bit 4 (0x10) for channel B. The address comes first because the handles point to it.
struct IntEnable {
  MemMapAddress address{0x400000CC, Address::WO, 0};
  PassThruAddressHandle<UINT16> word{&address};
  MaskedAddressHandle<UINT16> changeA{&address, 3, 1}, changeB{&address, 4, 1};
};

class SensorCtrlTest : public MotherboardTest {
 protected:
  IntEnable ie;
  MotherboardSensorCtrl a{CHANNEL_A, &ie.changeA, 56};
  MotherboardSensorCtrl b{CHANNEL_B, &ie.changeB, 60};
};

TEST_F(SensorCtrlTest, EveryIdLevelIsClassified) {
  using K = sim::SensorIdKind;
  struct Case {
    K kind;
    INT32 resultKind, resultType;
    UINT16 thresholdLeft;
    // Counts DAC writes for one detection. They grow from 2 for an empty connector to 7 for X, but
    // A, with the lowest final threshold, takes 6.
    unsigned thresholdWrites;
  } cases[] = {
      {K::None, 2, 10, 1023, 2}, {K::Eeprom, 1, 10, 966, 3}, {K::D, 0, 2, 702, 4}, {K::B, 0, 1, 453, 5},
      {K::H, 0, 3, 298, 6},      {K::X, 0, 4, 170, 7},       {K::A, 0, 0, 56, 6},
  };
  for (int ch = 0; ch < 2; ++ch) {
    MotherboardSensorCtrl& ctrl = ch == 0 ? a : b;
    for (int conn = 0; conn < 2; ++conn) {
      // Gives 0x40 and 0x42 for channel A, 0x44 and 0x46 for channel B.
      const UINT32 dacOffset = (ch == 0 ? 0x40 : 0x44) + 2 * conn;
      for (const Case& c : cases) {
        fpga.plugSensor(ch, conn, c.kind);
        // The simulator's count is cumulative, so each case is measured as a difference.
        const unsigned writes = fpga.writeCount(dacOffset);
        const sensor_detect_t r = ctrl.sensorDetect(static_cast<panel_connector_t>(conn));
        const std::string where = "ch " + std::to_string(ch) + " conn " + std::to_string(conn) + " kind " +
                                  std::to_string(static_cast<int>(c.kind));
        EXPECT_EQ(r.kind, c.resultKind) << where;
        EXPECT_EQ(r.type, c.resultType) << where;
        EXPECT_EQ(r.variant, 0) << where;
        EXPECT_EQ(r.eepromFormat, 0) << where;
        EXPECT_EQ(fpga.written(dacOffset), c.thresholdLeft) << where;
        EXPECT_EQ(fpga.writeCount(dacOffset) - writes, c.thresholdWrites) << where;
      }
      fpga.unplugSensor(ch, conn);
    }
  }
}

TEST_F(SensorCtrlTest, ConnectorsAreIndependent) {
  fpga.plugSensor(0, 1, sim::SensorIdKind::H);
  EXPECT_EQ(a.sensorDetect(FRONT_CONNECTOR).kind, 2) << "front stays empty";
  const sensor_detect_t rear = a.sensorDetect(REAR_CONNECTOR);
  EXPECT_EQ(rear.kind, 0);
  EXPECT_EQ(rear.type, 3);
  EXPECT_EQ(b.sensorDetect(REAR_CONNECTOR).kind, 2) << "channel B sees nothing";
}

TEST_F(SensorCtrlTest, UnstableReadingGivesOnlyTheNeighbouringResults) {
  // An ID line sitting on the EEPROM/D boundary with noise: each detection is one reading, and
  // the two neighbours are the only answers.
  fpga.setIdLevel(0, 0, 702);
  fpga.setIdNoise(0, 0, 30, 1234);
  // Comparing whole sets demands that both neighbours, EEPROM {1, 10} and D {0, 2}, turn up at
  // least once in the 60 detections and that nothing else does.
  std::set<std::pair<INT32, INT32>> seen;
  for (int i = 0; i < 60; ++i) {
    const sensor_detect_t r = a.sensorDetect(FRONT_CONNECTOR);
    seen.insert({r.kind, r.type});
  }
  const std::set<std::pair<INT32, INT32>> expected = {{1, 10}, {0, 2}};
  EXPECT_EQ(seen, expected);
}

TEST_F(SensorCtrlTest, DeltaBitsAndReset) {
  fpga.setIdLevel(0, 0, 1023);
  fpga.setIdLevel(0, 1, 10);
  a.resetSensorDetect();
  EXPECT_EQ(fpga.written(0x40), 1023);
  EXPECT_EQ(fpga.written(0x42), 1023);
  EXPECT_TRUE(a.deltaBitSet(FRONT_CONNECTOR));
  EXPECT_FALSE(a.deltaBitSet(REAR_CONNECTOR));
  // The levels are swapped so that front and rear give opposite answers again; connector 5 reading
  // true can then only come from the rear bit.
  fpga.setIdLevel(0, 1, 1023);
  fpga.setIdLevel(0, 0, 10);
  EXPECT_TRUE(a.deltaBitSet(static_cast<panel_connector_t>(5))) << "any other connector reads bit 1";
  EXPECT_FALSE(a.deltaBitSet(FRONT_CONNECTOR));
}

// Uses no fixture because the mask must be filled before the controllers are built. Starting from
// 0x7E, construction clears bits 3 and 4 (0x18) and leaves 0x66.
TEST(SensorCtrlInterrupt, ConstructionDisablesAndEnableSetsOnlyItsBit) {
  sim::MotherboardFpga fpga;
  IntEnable ie;
  ie.word.Write(static_cast<UINT16>(0x007E));
  MotherboardSensorCtrl a(CHANNEL_A, &ie.changeA, 56);
  MotherboardSensorCtrl b(CHANNEL_B, &ie.changeB, 60);
  EXPECT_EQ(fpga.written(0xCC), 0x0066);
  ie.word.Write(static_cast<UINT16>(0));
  b.sensorChangeInterruptEnable(true);
  UINT16 mask = 0;
  // This read is answered from the shadow, as the address is write-only; the bus reads below fetch
  // the pending bits at the same location, and the first of them clears those bits.
  ie.word.Read(mask);
  EXPECT_EQ(mask, 0x0010);
  fpga.plugSensor(1, 0, sim::SensorIdKind::Eeprom);
  fpga.plugSensor(0, 0, sim::SensorIdKind::Eeprom);
  EXPECT_EQ(busRead16(0x400000CC), 0x0010) << "only the enabled channel's change is pending";
  EXPECT_EQ(busRead16(0x400000CC), 0x0000);
}

}  // namespace
