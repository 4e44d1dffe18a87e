// The trigger-source body, the trigger checks and the setting apply helpers, against the real
// channel tasks on the simulated motherboard (both channels given an analog sensor).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/rlock.h"
#include "framework/semeval/semeval.h"
#include "generated/fcodes/fcodes.h"
#include "manager/NoxManager.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/set_apply.h"

namespace {

// Drains the error queue; true when one of the errors' texts holds the fragment.
bool errorQueued(const char* fragment) {
  bool found = false;
  for (int i = 0; i < 40; ++i) {
    char text[256] = {};
    int16_t number = 0;
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    if (number == 0) break;
    if (std::strstr(text, fragment) != nullptr) found = true;
  }
  return found;
}

Nox_IntAlignStruct suffix(uint16_t s0, uint16_t s1 = 0) { return {{s0, s1, 0, 0}}; }

class SetApplyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    boardEnvironment();
    ASSERT_NE(channelA, nullptr);
    ASSERT_NE(channelB, nullptr);
  }
  void SetUp() override {
    for (Channel* c : channels) {
      c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
      writeEnum(IST_sense_sensorMode, c->channel, 0);
      writeEnum(IST_sense_speed, c->channel, 0);
      // The channel task takes the events of a channel with a sensor from its next wait on.
      scpi_sendEventToChannelAndWait(c, RANGE_EVENT);
    }
    displayDouble_reset();
    errorQueued("");
  }
  // Both channels' sources and initiation, with the machines derived from them.
  static void sources(int32_t a, int32_t b, bool continuous = true) {
    const int32_t s[2] = {a, b};
    for (Channel* c : channels) {
      writeBool(IST_init_continuous, c->channel, continuous);
      writeEnum(IST_trig_source, c->channel, s[c->channel]);
      c->trig->resetInstanceVars(c->trig);
    }
    displayDouble_takeCalls();
  }
};

TEST_F(SetApplyTest, TriggerSourceFollowsTheSharedTriggerRules) {
  struct Row {
    int32_t a, b;       // sources before
    uint16_t channel;   // suffix
    int32_t value;      // keyword value 0..8
    HapCode result;
    int32_t afterA, afterB;
  } rows[] = {
      {5, 5, 2, 0, hap_OK, 5, 0},                      // B to INT1, A on IMMediate: B only
      {2, 5, 2, 0, hap_OK, 0, 0},                      // B to INT1, A on EXTernal: A follows
      {5, 0, 1, 3, HAP_SETTINGS_CONFLICT, 5, 0},       // A to BUS while B triggers on INT1
      {5, 5, 2, 6, hap_OK, 5, 0},                      // INTernal stores INT1
      {5, 5, 1, 8, hap_OK, 1, 5},                      // INTERNAL2 stores INT2
      {5, 1, 1, 0, hap_OK, 0, 0},                      // A IMMediate to INT1 with B on INT2
      {5, 5, 3, 0, HAP_HEADER_SUFFIX_OUT_OF_RANGE, 5, 5},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(n++);
    sources(r.a, r.b);
    const Nox_IntAlignStruct s = suffix(r.channel);
    EXPECT_EQ(trig_source_c(&s, r.value), r.result);
    EXPECT_EQ(readEnum(IST_trig_source, 0), r.afterA);
    EXPECT_EQ(readEnum(IST_trig_source, 1), r.afterB);
  }
}

TEST_F(SetApplyTest, ARealSourceCopiesTheInitiationOfTheChannelItJoins) {
  // A from IMMediate to INT1 while B is on INT2: A's continuous initiation (off) goes to B first.
  sources(5, 1);
  writeBool(IST_init_continuous, 0, false);
  EXPECT_EQ(scpi_trig_source(0, 0), hap_OK);
  EXPECT_FALSE(readBool(IST_init_continuous, 1));
  EXPECT_EQ(readEnum(IST_trig_source, 1), 0);
  EXPECT_EQ(channelB->trig->trigger_state.load(), TRIGGER_IDLE);
}

TEST_F(SetApplyTest, AnUnchangedSourceDoesNothing) {
  sources(3, 5);
  displayDouble.ccdfViewShown[0] = 1;
  EXPECT_EQ(scpi_trig_source(3, 0), hap_OK);
  EXPECT_TRUE(displayDouble_takeCalls().empty());
  EXPECT_EQ(channelA->trig->trigger_state.load(), TRIGGER_SINGLE_SHOT);
}

TEST_F(SetApplyTest, ARealSourceWithACcdfViewOpenSwitchesBothWindowsToDigital) {
  sources(5, 5);
  displayDouble.ccdfViewShown[2] = 1;
  displayDouble.windowFormat[0] = 5;
  displayDouble.windowFormat[1] = 5;
  EXPECT_EQ(scpi_trig_source(2, 0), hap_OK);
  EXPECT_EQ(displayPort_frameFormat(0), 0);
  EXPECT_EQ(displayPort_frameFormat(1), 0);
  // Average sensor mode: the trace goes and so does the trace window of channel A.
  bool removed = false;
  for (const auto& call : displayDouble_takeCalls())
    if (call.name == "removeTraceWindow" && call.a == 0) removed = true;
  EXPECT_TRUE(removed);
}

TEST_F(SetApplyTest, RealSourceAgainstFastSpeedInNormalMode) {
  struct Row {
    int32_t source;
    int channel;
    int32_t modeA, modeB, speed;  // speed of `channel`
    HapCode result;
  } rows[] = {
      {2, 0, 1, 0, 2, HAP_SETTINGS_CONFLICT}, {2, 0, 0, 1, 2, hap_OK},  {0, 1, 1, 0, 2, HAP_SETTINGS_CONFLICT},
      {1, 0, 1, 0, 2, hap_OK},                {6, 0, 0, 1, 2, HAP_SETTINGS_CONFLICT}, {3, 0, 1, 1, 2, hap_OK},
      {2, 0, 1, 0, 1, hap_OK},
  };
  for (const Row& r : rows) {
    writeEnum(IST_sense_sensorMode, 0, r.modeA);
    writeEnum(IST_sense_sensorMode, 1, r.modeB);
    writeEnum(IST_sense_speed, r.channel, r.speed);
    EXPECT_EQ(scpi_checkTriggerSource(r.source, r.channel), r.result) << r.source << " " << r.channel;
    writeEnum(IST_sense_speed, r.channel, 0);
  }
}

TEST_F(SetApplyTest, MasterTriggerCheck) {
  struct Row {
    int32_t a, b;
    bool sensorA, sensorB;
    HapCode result;
    int master;
    int32_t source;
  } rows[] = {
      {5, 3, true, true, HAP_SETTINGS_CONFLICT, -1, -1},
      {1, 1, true, true, hap_OK, 1, 1},
      {5, 0, true, true, hap_OK, 0, 0},
      {0, 0, false, true, HAP_HARDWARE_MISSING, -1, -1},
      {2, 2, false, true, hap_OK, 1, 2},
      {2, 5, true, true, hap_OK, 0, 2},
      {2, 2, false, false, HAP_HARDWARE_MISSING, 0, 2},
  };
  for (const Row& r : rows) {
    writeEnum(IST_trig_source, 0, r.a);
    writeEnum(IST_trig_source, 1, r.b);
    channelA->sensorRecord->setDetection(channelA->sensorRecord, r.sensorA ? SENSOR_KIND_ANALOG : SENSOR_KIND_NONE,
                                         r.sensorA ? SENSOR_T330X_D : SENSOR_NONE, 0);
    channelB->sensorRecord->setDetection(channelB->sensorRecord, r.sensorB ? SENSOR_KIND_ANALOG : SENSOR_KIND_NONE,
                                         r.sensorB ? SENSOR_T330X_D : SENSOR_NONE, 0);
    int master = -1;
    int32_t source = -1;
    EXPECT_EQ(scpi_trigSettingsCheckForMasterTrig(&master, &source), r.result) << r.a << " " << r.b;
    EXPECT_EQ(master, r.master) << r.a << " " << r.b;
    EXPECT_EQ(source, r.source) << r.a << " " << r.b;
  }
}

TEST(ResolutionRule, RiseAndFallOfAChannelsResolution) {
  struct Row {
    int32_t functions[4];
    int32_t resolutions[4];
    int window;
    int32_t own, other;           // before
    int32_t ownAfter, otherAfter;
  } rows[] = {
      // Window 0 (SENS1) raised to 3: channel A follows.
      {{0, 1, 0, 1}, {3, 1, 1, 1}, 0, 1, 1, 3, 1},
      // Lowered to 0: A falls back to the highest other SENS1 window (window 2 at 2).
      {{0, 1, 0, 1}, {0, 1, 2, 1}, 0, 3, 1, 2, 1},
      // With a two-channel window at 3, lowering a one-channel window sets both to 3.
      {{0, 1, 8, 1}, {0, 1, 3, 1}, 0, 2, 1, 3, 3},
      // Raising a one-channel window with a two-channel window present raises both.
      {{0, 1, 8, 1}, {3, 1, 1, 1}, 0, 1, 1, 3, 3},
      // A two-channel window above both channels raises both.
      {{8, 1, 0, 1}, {3, 1, 1, 1}, 0, 1, 2, 3, 3},
      // A two-channel window at or below both: both take the highest of all four windows.
      {{8, 1, 0, 1}, {1, 2, 0, 0}, 0, 3, 3, 2, 2},
  };
  for (const Row& r : rows) {
    int32_t own = r.own, other = r.other;
    scpi_setChannelResolution(&own, &other, r.functions, r.resolutions, r.window);
    EXPECT_EQ(own, r.ownAfter);
    EXPECT_EQ(other, r.otherAfter);
  }
}

TEST_F(SetApplyTest, WindowResolutionDrivesTheChannelResolution) {
  for (int w = 0; w < 4; ++w) writeEnum(IST_disp_wind_res, w, 0);
  const int32_t functions[4] = {0, 1, 0, 1};
  for (int w = 0; w < 4; ++w) writeEnum(IST_function, w, functions[w]);
  writeEnum(IST_channel_resolution_setting, 0, 0);
  writeEnum(IST_channel_resolution_setting, 1, 0);
  EXPECT_EQ(disp_wind_res_uint16_c_utils(2, istateHandle, 2), hap_OK);  // window 2 (SENS1) to 2
  EXPECT_EQ(disp_wind_res_uint16_c_utils(0, istateHandle, 4), hap_OK);  // window 0 (SENS1) to 4
  EXPECT_EQ(readEnum(IST_channel_resolution_setting, 0), 3);
  EXPECT_EQ(disp_wind_res_uint16_c_utils(0, istateHandle, 1), hap_OK);
  EXPECT_EQ(readEnum(IST_disp_wind_res, 0), 0);
  EXPECT_EQ(readEnum(IST_channel_resolution_setting, 0), 1);
  EXPECT_EQ(readEnum(IST_channel_resolution_setting, 1), 0);
  for (int w = 0; w < 4; ++w) writeEnum(IST_disp_wind_res, w, 2);
  writeEnum(IST_channel_resolution_setting, 0, 2);
  writeEnum(IST_channel_resolution_setting, 1, 2);
}

TEST(WindowSuffixes, DisplayWindowAndLineGiveTheWindow) {
  const struct {
    uint16_t d, l;
    int window;
  } rows[] = {{1, 1, 0}, {2, 1, 1}, {1, 2, 2}, {2, 2, 3}};
  for (const auto& r : rows) {
    const Nox_IntAlignStruct s = suffix(r.d, r.l);
    EXPECT_EQ(scpi_2x2subopcodeToWindow(&s), r.window);
  }
}

TEST_F(SetApplyTest, ZeroCalLockOutSparesChannelsWithoutSensorOrReady) {
  struct Row {
    bool sensor;
    uint8_t zeroed, calibrated;
    uint8_t state;
    uint8_t locked;
  } rows[] = {
      {true, 0, 0, 1, 1}, {true, 1, 0, 1, 1}, {true, 1, 1, 1, 0}, {false, 0, 0, 1, 0}, {true, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    channelB->sensorRecord->setDetection(channelB->sensorRecord, r.sensor ? SENSOR_KIND_ANALOG : SENSOR_KIND_NONE,
                                         r.sensor ? SENSOR_T330X_D : SENSOR_NONE, 0);
    channelB->zeroed = r.zeroed;
    channelB->calibrated = r.calibrated;
    channelB->lock(0);
    scpi_cal_rcal(r.state);
    EXPECT_EQ(channelB->locked.load(), r.locked) << r.sensor << int(r.zeroed) << int(r.calibrated);
    EXPECT_EQ(displayDouble_hasCondition(26, 1), r.locked != 0);
  }
  scpi_cal_rcal(0);
  channelB->zeroed = channelB->calibrated = 0;
}

TEST_F(SetApplyTest, FilterModeFollowsTheAveragingSettings) {
  const struct {
    bool state, automatic;
    int32_t mode;
  } rows[] = {{false, true, 2}, {false, false, 2}, {true, true, 0}, {true, false, 1}};
  for (const auto& r : rows) {
    writeBool(IST_sense_average_state, 1, r.state);
    writeBool(IST_sense_average_count_auto, 1, r.automatic);
    determineFilterModeSetting(1);
    EXPECT_EQ(readEnum(IST_filterMode, 1), r.mode);
  }
  writeBool(IST_sense_average_state, 1, true);
  writeBool(IST_sense_average_count_auto, 1, true);
  determineFilterModeSetting(1);
}

TEST_F(SetApplyTest, InitiateContinuousRunsTheHandlerSoChannelsOnTheSharedTriggerFollow) {
  sources(2, 2, false);
  writeBool(IST_init_continuous, 0, true);
  EXPECT_EQ(scpi_initContinuous(0, true), hap_OK);
  EXPECT_EQ(channelA->trig->trigger_state.load(), TRIGGER_SINGLE_SHOT);
  EXPECT_TRUE(readBool(IST_init_continuous, 1));
  EXPECT_EQ(channelB->trig->trigger_state.load(), TRIGGER_SINGLE_SHOT);
}

TEST_F(SetApplyTest, ReturnToLocalTurnsSoftwareTriggeredChannelsToFreeRun) {
  sources(3, 2, false);
  scpi_initialiseLocalMode();
  EXPECT_EQ(readEnum(IST_acquisitionMode, 0), 2);
  EXPECT_EQ(readEnum(IST_trig_source, 0), 5);
  EXPECT_EQ(channelA->trig->trigger_state.load(), TRIGGER_CONTINUOUS);
  EXPECT_EQ(readEnum(IST_trig_source, 1), 2);  // a real source stays
  EXPECT_EQ(readEnum(IST_acquisitionMode, 1), 0);
}

}  // namespace
namespace {

// An evaluator of the instrument's function codes on the instrument state, standing for the
// front panel's until it is opened by the front-panel engine.
class FunctionCodeTest : public SetApplyTest {
 protected:
  void SetUp() override {
    SetApplyTest::SetUp();
    saved_ = semevalHandle;
    rl_ = rl_open(memMgrHandle, &inst_rl);
    ASSERT_NE(rl_, nullptr);
    se_ = se_open(memMgrHandle, &inst_semeval);
    ASSERT_NE(se_, nullptr);
    se_->registerHandle(se_, "istate", istateHandle);
    se_->registerHandle(se_, "rlock", rl_);
    se_->registerHandle(se_, "hapreporter", &hrScpiHandle->reporter);
    semevalHandle = se_;
  }
  void TearDown() override {
    semevalHandle = saved_;
    if (se_ != nullptr) se_->head.close(se_);
    if (rl_ != nullptr) rl_->head.close(rl_);
  }
  Se_Handle* saved_ = nullptr;
  Se_Handle* se_ = nullptr;
  Rlock_Handle* rl_ = nullptr;
};

// Each helper evaluates its record and passes the handler's answer back unchanged: on a meter
// with no sensor the window's relative state is taken and the channel settings refuse (no hardware,
// or not in the peak mode the gates need).
TEST_F(FunctionCodeTest, HelpersEvaluateTheirRecordsAndPassTheEvaluatorsAnswer) {
  struct Case {
    std::function<HapCode()> helper;
    HapCode answer;
    const char* error;
  } cases[] = {
      {[] { return scpi_calc_rel_state(3, true); }, hap_OK, nullptr},
      {[] { return scpi_videoAvgState(0, true); }, HAP_HARDWARE_MISSING, nullptr},
      {[] { return scpi_senseTimeGatingStart(1, 3, 1e-3); }, HAP_SETTINGS_CONFLICT, nullptr},
      {[] { return scpi_senseTimeGatingLength(0, 0, 2e-3); }, HAP_SETTINGS_CONFLICT, nullptr},
      {[] { return scpi_traceState(1, true); }, HAP_HARDWARE_MISSING, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(c.helper(), c.answer) << n;
    if (c.error != nullptr) {
      EXPECT_TRUE(errorQueued(c.error)) << n;
    }
    ++n;
  }
  EXPECT_EQ(readEnum(IST_sense_speed, 1), 0);
}

// The frequency record is bound to its handler, which stores the frequency in whole kHz.
TEST_F(FunctionCodeTest, FrequencyHelperStoresTheFrequency) {
  EXPECT_EQ(scpi_sense_freq(0, 1e9 + 123.0), hap_OK);
  EXPECT_DOUBLE_EQ(readState<double>(IST_conf_frequency, 0, nox_F64, 0), 1e9);
  EXPECT_EQ(readState<int32_t>(IST_meas_freq, 0, nox_I32, 0), 1000000);
  writeState<double>(IST_conf_frequency, 0, nox_F64, 50e6);
  writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
}

TEST_F(SetApplyTest, WithoutAnEvaluatorTheHelpersFail) {
  Se_Handle* saved = semevalHandle;
  semevalHandle = nullptr;
  EXPECT_EQ(scpi_speed(0, 1), hap_systemError);
  semevalHandle = saved;
}
}  // namespace
