// The range-calibration coordinator on boards of revision 1 (one shared input switch) and later,
// and the internal power reference's register and LED.
#include <vector>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "src/hardware/frontpanel/fpanelDrv.h"
#include "src/meas/calibrator.h"
#include "src/meas/rangeCalCoord.h"
#include "src/meas/tests/board_env.h"

namespace {

// The range-calibrator input bit (CW input register bit 2) reads 0 while connected.
bool connected(sim::MotherboardFpga* f, int ch) { return (f->written(ch == 0 ? 0x4C : 0x50) & 0x04) == 0; }

struct Sensor {
  int32_t kind;
  sensor_type_t type;
};
// In the idle cases below, a channel with kNone or kQuiggle can be given the range calibrator,
// while one with kPellin or kAnalog is passed over.
constexpr Sensor kNone{SENSOR_KIND_NONE, SENSOR_NONE};
constexpr Sensor kPellin{SENSOR_KIND_EEPROM, SENSOR_PELLIN};
constexpr Sensor kQuiggle{SENSOR_KIND_EEPROM, SENSOR_QUIGGLE};
constexpr Sensor kAnalog{SENSOR_KIND_ANALOG, SENSOR_T330X_B};

class RangeCalTest : public ::testing::Test {
 protected:
  void SetUp() override { env = &boardEnvironment(); }
  void TearDown() override {
    useSensor(channelA, SENSOR_KIND_NONE, SENSOR_NONE);
    useSensor(channelB, SENSOR_KIND_NONE, SENSOR_NONE);
    sim::setMotherboardRevision(*env->fpga, 2);
    signed char rev;
    env->mb->GetHWRevision(&rev);
  }
  // Call this before constructing a RangeCALCoord: the tests expect the coordinator to hold the
  // board's revision, and the start state that goes with it, straight after construction.
  void board(int revision) {
    sim::setMotherboardRevision(*env->fpga, revision);
    signed char rev = 0;
    ASSERT_TRUE(env->mb->GetHWRevision(&rev));
    ASSERT_EQ(rev, revision);
  }
  BoardEnv* env = nullptr;
};

TEST_F(RangeCalTest, IdleConnectionFollowsTheSensors) {
  struct Case {
    int revision;
    Sensor a, b;
    int32_t forced;
    int32_t state;
    bool inputA, inputB;
  };
  // On revision 1 the state names the one connected input: 1 for A, 2 for B, 0 for neither. On
  // revision 2 it is 3 throughout and the two inputs switch separately. With both channels free
  // and nothing forced, revision 1 takes A. A forced channel gives way to its sensor: in the sixth
  // row A is forced but carries a Pellin, so the state is 2.
  const Case cases[] = {
      {1, kNone, kNone, 0, 1, true, false},
      {1, kNone, kNone, 2, 2, false, true},
      {1, kPellin, kNone, 0, 2, false, true},
      {1, kPellin, kAnalog, 0, 0, false, false},
      {1, kQuiggle, kPellin, 0, 1, true, false},
      {1, kPellin, kQuiggle, 1, 2, false, true},
      {2, kNone, kNone, 0, 3, true, true},
      {2, kPellin, kNone, 0, 3, false, true},
      {2, kQuiggle, kAnalog, 0, 3, true, false},
      {2, kPellin, kAnalog, 0, 3, false, false},  // stays as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "revision " << c.revision << " A " << c.a.type << " B " << c.b.type
                                    << " forced " << c.forced);
    board(c.revision);
    RangeCALCoord rc;
    EXPECT_EQ(rc.mbHwRev, c.revision);
    // The start state does not depend on the sensors. The fourth row is constructed while the
    // third row's Pellin is still on A, yet it starts at 1.
    EXPECT_EQ(rc.connectState.load(), c.revision == 1 ? 1 : 3) << "after construction";
    useSensor(channelA, c.a.kind, c.a.type);
    useSensor(channelB, c.b.kind, c.b.type);
    rc.setForcedChannel(c.forced);
    rc.determineRangeCalConnect(false);
    EXPECT_EQ(rc.connectState.load(), c.state);
    EXPECT_EQ(connected(env->fpga, 0), c.inputA);
    EXPECT_EQ(connected(env->fpga, 1), c.inputB);
  }
}

TEST_F(RangeCalTest, EnablingForACalibrationRoutesTheCalibrator) {
  board(1);
  RangeCALCoord rc;
  // The Pellin keeps B out of the idle connection, so state 2 below can only come from the
  // calibration request, and disabling has to lead back to A.
  useSensor(channelB, kPellin.kind, kPellin.type);
  rc.CWEnableRangeCalForCAL(channelB);
  EXPECT_EQ(rc.connectState.load(), 2);
  EXPECT_TRUE(connected(env->fpga, 1));
  EXPECT_FALSE(connected(env->fpga, 0));
  EXPECT_EQ(env->fpga->written(0x84), 33400) << "calibration DAC through channel A's path";
  EXPECT_EQ(env->fpga->written(0x98) & 0x08, 0) << "calibration DAC connected";
  rc.CWDisableRangeCal(channelB);
  EXPECT_NE(env->fpga->written(0x98) & 0x08, 0);
  EXPECT_EQ(rc.connectState.load(), 1) << "back to the idle connection: A is free";
}

TEST_F(RangeCalTest, EnablingAnAlreadyConnectedChannelKeepsTheSettleTime) {
  for (int revision : {1, 2}) {
    SCOPED_TRACE(revision);
    board(revision);
    RangeCALCoord rc;
    const uint64_t switched = rc.lastSwitchTime.load();
    // Lets the time base move on, so that a wrongly restarted settle time would differ from the
    // stored one.
    taskDelay(2);
    rc.CWEnableRangeCalForCAL(channelA);
    EXPECT_EQ(rc.lastSwitchTime.load(), switched);
    // Only revision 1 has to switch for B, from state 1 to 2. In state 3 B may be connected
    // already.
    if (revision == 1) {
      rc.CWEnableRangeCalForCAL(channelB);
      EXPECT_GT(rc.lastSwitchTime.load(), switched) << "a change of connection restarts it";
    }
  }
}

TEST_F(RangeCalTest, SettledConnectionPassesTheWaitAtOnce) {
  board(2);
  RangeCALCoord rc;
  // Puts the last switch one tick further back than the settle time. The wait polls once a second,
  // so even one poll would break the limit below.
  rc.lastSwitchTime = cw_timeBase() - RangeCALCoord::kSettleTicks - 1;
  const auto start = std::chrono::steady_clock::now();
  rc.determineRangeCalConnect(true);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// ---- power reference ----

struct LedCalls {
  // One entry per LED code in call order; the flag is true for on and false for off.
  std::vector<std::pair<bool, unsigned char>> calls;
};
// The driver's callbacks take no context argument, so they reach the log through this pointer. It
// must be set before any LED call, as they use it unchecked.
LedCalls* ledLog = nullptr;
UINT32 recordOn(FPD, FpCodes codes, unsigned char count) {
  for (unsigned i = 0; i < count; ++i) ledLog->calls.emplace_back(true, codes[i]);
  return 0;
}
UINT32 recordOff(FPD, FpCodes codes, unsigned char count) {
  for (unsigned i = 0; i < count; ++i) ledLog->calls.emplace_back(false, codes[i]);
  return 0;
}

class PowerReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override { env = &boardEnvironment(); }
  void TearDown() override { setState(0); }
  static void setState(uint8_t on) { istateHandle->lockedSet(istateHandle, IST_outp_rosc_state, &on, 0, nox_BOOLEAN); }
  BoardEnv* env = nullptr;
};

TEST_F(PowerReferenceTest, StartsInTheSavedStateAndFollowsOnOff) {
  // The order matters: the first pass leaves the reference on, so the second shows that
  // construction with a saved 0 switches it off.
  for (uint8_t saved : {1, 0}) {
    SCOPED_TRACE(int(saved));
    setState(saved);
    CalibratorInst ref;
    EXPECT_EQ(ref.motherboard, env->mb);
    EXPECT_EQ(ref.fpDrv, nullptr) << "no front panel here";
    EXPECT_EQ(ref.isOn.load(), saved == 1);
    EXPECT_EQ(sim::powerReferenceOn(*env->fpga), saved == 1);
    ref.on();
    EXPECT_EQ(sim::powerReferenceRegister(*env->fpga), 0xFFFF);
    EXPECT_TRUE(ref.isOn.load());
    ref.off();
    EXPECT_EQ(sim::powerReferenceRegister(*env->fpga), 0);
    EXPECT_FALSE(ref.isOn.load());
    // The reference is off at this point, so only initialise() applying the setting can turn it
    // on.
    setState(1);
    ref.initialise();
    EXPECT_TRUE(sim::powerReferenceOn(*env->fpga)) << "a reset applies the setting";
  }
}

TEST_F(PowerReferenceTest, LedFollowsWithAFrontPanelDriver) {
  LedCalls log;
  ledLog = &log;
  fpanelDrv drv{};
  drv.ledOn = recordOn;
  drv.ledOff = recordOff;
  CalibratorInst ref;
  // Set after construction, so the log holds just the three calls below. The second on() is logged
  // too: the LED call is repeated even when the state does not change.
  ref.fpDrv = &drv;
  ref.on();
  ref.on();
  ref.off();
  const std::vector<std::pair<bool, unsigned char>> expected = {{true, 'A'}, {true, 'A'}, {false, 'A'}};
  EXPECT_EQ(log.calls, expected);
  EXPECT_EQ(sim::powerReferenceRegister(*env->fpga), 0);
  ledLog = nullptr;
}

TEST(PowerReferenceWithoutMotherboard, OnlyTheStateChanges) {
  boardEnvironment();
  HardwareManager withoutBoards{HardwareManager::NoBoards{}};
  HardwareManager* const saved = hwManager;
  // The swap needs to cover only the construction, because the instance keeps the motherboard
  // pointer it found then. The real manager is back before the checks, so later tests are not
  // affected.
  hwManager = &withoutBoards;
  CalibratorInst ref;
  hwManager = saved;
  EXPECT_EQ(ref.motherboard, nullptr);
  ref.on();
  EXPECT_TRUE(ref.isOn.load());
  ref.off();
  EXPECT_FALSE(ref.isOn.load());
}

}  // namespace
