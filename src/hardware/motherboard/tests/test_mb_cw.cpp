/*
 * Runs the CW controller against a simulated FPGA and checks the register words its operations
 * leave behind. Controllers for channels A and B get their own register offsets but share the DAC
 * registers and one interrupt-enable register, where they own different bits. Most checks compare
 * a whole word, so a disturbed neighbouring field shows up too. The last tests go the other way
 * and let the simulator raise status bits and chop data for the controller to read.
 */
#include <chrono>
#include <functional>
#include <thread>

#include "src/hardware/motherboard/MotherboardCWCtrl.h"
#include "src/hardware/motherboard/tests/mbFixture.h"

namespace {

// The interrupt-enable register as the motherboard shares it between the controllers.
struct IntEnable {
  // The four handles share this one register object, so a change to one bit keeps the others. Each
  // handle takes a bit position and a width: chopA is bit 1, or 0x0002, and overB is bit 6, or
  // 0x0040.
  MemMapAddress address{0x400000CC, Address::WO, 0};
  MaskedAddressHandle<UINT16> chopA{&address, 1, 1}, chopB{&address, 2, 1};
  MaskedAddressHandle<UINT16> overA{&address, 5, 1}, overB{&address, 6, 1};
};

class CWCtrlTest : public MotherboardTest {
 protected:
  // The offsets are decimal here but hexadecimal in the checks: 56 is 0x38, 72 is 0x48 and 76 is
  // 0x4C. The value 100, or 0x64, is the DAC address that both channels use.
  std::unique_ptr<MotherboardCWCtrl> makeA() {
    return std::make_unique<MotherboardCWCtrl>(56, 72, 76, 84, 100, &ie.chopA, &ie.overA);
  }
  std::unique_ptr<MotherboardCWCtrl> makeB() {
    return std::make_unique<MotherboardCWCtrl>(60, 74, 80, 92, 100, &ie.chopB, &ie.overB);
  }
  IntEnable ie;
};

TEST_F(CWCtrlTest, FreshControllerHasItsInterruptsAndOpenCircuitOff) {
  // Starting from all ones makes cleared bits visible: the expected result is 0xFFDD.
  ie.address.Write(static_cast<UINT16>(0xFFFF));
  auto a = makeA();
  EXPECT_EQ(fpga.written(0xCC), 0xFFFF & ~0x0022) << "only channel A's two enables cleared";
  EXPECT_EQ(fpga.written(0x4C), 0x0000);
  EXPECT_EQ(fpga.writeCount(0x4C), 1u);
  EXPECT_EQ(fpga.writeCount(0x48), 0u) << "nothing else written at construction";
  EXPECT_EQ(fpga.writeCount(0x38), 0u);
}

TEST_F(CWCtrlTest, EachOperationWritesItsField) {
  using Op = std::function<void(MotherboardCWCtrl&)>;
  // Some fields are inverted: auto-zero on and range calibration connected are zeros, while
  // switching them off sets 0x0001 and 0x0004.
  struct Row {
    const char* name;
    bool channelB;
    Op op;
    UINT32 offset;
    UINT16 word;
  } rows[] = {
      {"chopper", false, [](auto& c) { c.chopperEnable(true); }, 0x48, 0x0001},
      {"chopper B", true, [](auto& c) { c.chopperEnable(true); }, 0x4A, 0x0001},
      {"W-series rate", false, [](auto& c) { c.setWSeriesChopRate(true); }, 0x48, 0x0004},
      {"Pellin mode", false, [](auto& c) { c.pellinModeEnable(true); }, 0x48, 0x0010},
      {"Quiggle zero", false, [](auto& c) { c.enableQuiggleZeroFromMAD(true); }, 0x48, 0x0080},
      {"ranging auto", false, [](auto& c) { c.setMbPellinRanging(RANGE_AUTO); }, 0x48, 0x0020},
      {"ranging lower", false, [](auto& c) { c.setMbPellinRanging(RANGE_LOWER); }, 0x48, 0x0040},
      {"ranging upper", false,
       [](auto& c) {
         // Lower ranging sets 0x0040 first; without it the expected zero would hold even if
         // selecting the upper range wrote nothing.
         c.setMbPellinRanging(RANGE_LOWER);
         c.setMbPellinRanging(RANGE_UPPER);
       },
       0x48, 0x0000},
      {"auto-zero on", false, [](auto& c) { c.enableAutoZero(true); }, 0x4C, 0x0000},
      {"auto-zero off", false, [](auto& c) { c.enableAutoZero(false); }, 0x4C, 0x0001},
      {"equaliser", false, [](auto& c) { c.enableEqualiser(true); }, 0x4C, 0x0002},
      {"range cal disconnected", false, [](auto& c) { c.rangeCalInput(false); }, 0x4C, 0x0004},
      {"range cal connected", false, [](auto& c) { c.rangeCalInput(true); }, 0x4C, 0x0000},
      {"open circuit", false, [](auto& c) { c.openCircuitInput(true); }, 0x4C, 0x0008},
      {"input B", true, [](auto& c) { c.enableEqualiser(true); }, 0x50, 0x0002},
      {"chop level one", false, [](auto& c) { c.setChopLevelOne(512); }, 0x38, 512},
      {"chop level two", false, [](auto& c) { c.setChopLevelTwo(1023); }, 0x3A, 1023},
      {"chop level two B", true, [](auto& c) { c.setChopLevelTwo(230); }, 0x3E, 230},
      {"range cal DAC", false, [](auto& c) { c.setRangeCal(0xC000); }, 0x64, 0xC000},
      {"test path A", false, [](auto& c) { c.enableChannelATestPath(1); }, 0x66, 0x0001},
      {"test path A low bit only", false, [](auto& c) { c.enableChannelATestPath(2); }, 0x66, 0x0000},
      {"test path B", false, [](auto& c) { c.enableChannelBTestPath(3); }, 0x66, 0x0002},
      {"load DAC", false, [](auto& c) { c.loadDAC(); }, 0x66, 0x0004},
      {"reset DAC", false, [](auto& c) { c.resetDAC2Zero(); }, 0x66, 0x0008},
      {"mid-scale keeps test path", false,
       [](auto& c) {
         // The test path's 0x0001 has to survive beside the mid-scale bit 0x0010, giving 0x0011.
         c.enableChannelATestPath(1);
         c.setDAC2MidScale();
       },
       0x66, 0x0011},
      {"chop interrupt", false, [](auto& c) { c.chopperInterruptEnable(true); }, 0xCC, 0x0002},
      {"chop interrupt B", true, [](auto& c) { c.chopperInterruptEnable(true); }, 0xCC, 0x0004},
      {"over-range interrupt", false, [](auto& c) { c.overRangeInterruptEnable(true); }, 0xCC, 0x0020},
      {"over-range interrupt B", true, [](auto& c) { c.overRangeInterruptEnable(true); }, 0xCC, 0x0040},
  };
  for (const Row& r : rows) {
    // A new register object and controller for each row keep bits of earlier rows out of the
    // expected word. It is declared before the controller, which holds pointers to its handles.
    IntEnable fresh;
    auto c = r.channelB ? std::make_unique<MotherboardCWCtrl>(60, 74, 80, 92, 100, &fresh.chopB, &fresh.overB)
                        : std::make_unique<MotherboardCWCtrl>(56, 72, 76, 84, 100, &fresh.chopA, &fresh.overA);
    r.op(*c);
    EXPECT_EQ(fpga.written(r.offset), r.word) << r.name;
  }
}

TEST_F(CWCtrlTest, PellinRangingLogsLowerAndUpperOnlyFromLevelTwo) {
  auto a = makeA();
  {
    LogCapture log(2);
    a->setMbPellinRanging(RANGE_AUTO);
    a->setMbPellinRanging(RANGE_UPPER);
    // An unknown range is handled as upper, which is why that message is expected twice.
    a->setMbPellinRanging(static_cast<sensor_range_t>(7));
    a->setMbPellinRanging(RANGE_LOWER);
    EXPECT_EQ(log.count("setMbPellinRanging RANGE_UPPER, 0"), 2);
    EXPECT_EQ(log.count("setMbPellinRanging RANGE_LOWER, 1"), 1);
    EXPECT_EQ(log.count("setMbPellinRanging"), 3) << "automatic ranging prints nothing";
  }
  LogCapture quiet(1);
  a->setMbPellinRanging(RANGE_UPPER);
  EXPECT_EQ(quiet.count("setMbPellinRanging"), 0);
}

TEST_F(CWCtrlTest, ChannelsKeepSeparateShadowsOfTheSharedDac) {
  auto a = makeA();
  auto b = makeB();
  // Each controller composes the shared word from its own remembered fields. A writes 0x0001, B
  // then writes 0x0004 and so drops A's path, and A's next write restores it: 0x0001 + 0x0004 =
  // 0x0005.
  a->enableChannelATestPath(1);
  b->loadDAC();
  EXPECT_EQ(fpga.written(0x66), 0x0004) << "B writes back its own idea of the other fields";
  a->loadDAC();
  EXPECT_EQ(fpga.written(0x66), 0x0005);
}

TEST_F(CWCtrlTest, OverloadFollowsTheStatusBit) {
  auto a = makeA();
  auto b = makeB();
  // Going back to false shows that the status is read afresh and not remembered; channel A must
  // stay unaffected throughout.
  for (bool on : {true, false}) {
    fpga.settableSignal(1).setCwOverload(on);
    EXPECT_EQ(b->cwADCOverload(), on);
    EXPECT_FALSE(a->cwADCOverload());
  }
}

TEST_F(CWCtrlTest, ReadCWMeasReturnsThePairAndServesTheSource) {
  auto b = makeB();
  fpga.settableSignal(1).setChopPair(0xDEADBEEF, 0x01234567);
  b->chopperInterruptEnable(true);
  b->chopperEnable(true);
  // Polls for at least ten seconds before giving up, and ends as soon as channel B's chop data is
  // pending.
  for (int i = 0; i < 10000 && !(fpga.interruptCauses() & 0x0004); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Stopped before the read, so that no new pair can raise the source again and spoil the final
  // check.
  b->chopperEnable(false);
  ASSERT_TRUE(fpga.interruptCauses() & 0x0004);
  UINT32 first = 0, second = 0;
  b->readCWMeas(&first, &second);
  EXPECT_EQ(first, 0xDEADBEEFu);
  EXPECT_EQ(second, 0x01234567u);
  // Reading the pair is what clears the source; there is no separate acknowledgement.
  EXPECT_EQ(fpga.interruptCauses() & 0x0004, 0);
}

}  // namespace
