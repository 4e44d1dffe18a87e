// The SENSe handlers of the sensor connection road (detector function, measurement rate, CSET
// state, automatic ranging) against the real channel tasks on the simulated motherboard, as a
// table of cases; then the same function codes through the evaluator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/rlock.h"
#include "framework/semeval/semeval.h"
#include "framework/status/shr.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/board_env.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/set_apply.h"

namespace {

// Calls the SENSe handlers for channel A while the channel's own task runs, and checks the result
// code, the stored settings and the channel's fields. Most tests are tables of Case rows worked
// through by run, which resets the channel, plugs in the row's sensor, applies the row's
// preparation, makes the call and then runs the check. Handlers store settings in the instrument
// state and have the channel's task carry them out, so a check on a channel field shows that the
// task did its part. State, channel and error queue are shared by all rows, which is why reset
// runs before and after each test as well as before each row.
std::vector<std::string> takeErrors() {
  std::vector<std::string> out;
  // The limit keeps a queue that never reports empty from hanging the test.
  for (int i = 0; i < 40; ++i) {
    // Cleared and passed as one byte shorter, so the text ends in a zero even if the whole length
    // is filled.
    char text[256] = {};
    int16_t number = 0;
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    // Error number 0 means that the queue is empty.
    if (number == 0) break;
    out.push_back(text);
  }
  return out;
}

// The first element is the header's channel suffix, which counts from 1: channel A is 1 here but
// element 0 in the state.
const Nox_IntAlignStruct kA{{1, 0, 0, 0}};
// Suffix 3 names a channel the meter does not have, for the out-of-range rows.
const Nox_IntAlignStruct kC{{3, 0, 0, 0}};
// The second element picks the CSET set, 1 or 2; the rows also try 3.
Nox_IntAlignStruct cset(uint16_t channelSuffix, uint16_t set) { return {{channelSuffix, set, 0, 0}}; }

// One row of a table. An empty before or check is skipped, and what names the row in a failure
// message.
struct Case {
  const char* what;
  int32_t kind;
  sensor_type_t type;
  std::function<void()> before;
  std::function<HapCode()> call;
  HapCode code;
  std::function<void()> check;
};

class SenseHandlers : public ::testing::Test {
 protected:
  // An evaluator of the instrument's function codes on the instrument state, standing for the
  // front panel's until the front-panel engine opens it.
  static void SetUpTestSuite() {
    boardEnvironment();
    ASSERT_NE(channelA, nullptr);
    Rlock_Handle* rl = rl_open(memMgrHandle, &inst_rl);
    ASSERT_NE(rl, nullptr);
    Se_Handle* se = se_open(memMgrHandle, &inst_semeval);
    ASSERT_NE(se, nullptr);
    se->registerHandle(se, "istate", istateHandle);
    se->registerHandle(se, "rlock", rl);
    se->registerHandle(se, "hapreporter", &hrScpiHandle->reporter);
    // Assigned last, once the evaluator has its handles; a failed assertion above returns before
    // this line.
    semevalHandle = se;
  }
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Gives each row the same start: an analog sensor in average mode at normal speed, free run and
  // automatic ranging, with both CSET states off. Fields not listed here, such as speedState, stay
  // as a row left them.
  static void reset() {
    Channel* c = channelA;
    c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
    c->measMode = AVERAGE_MODE;
    writeEnum(IST_sense_sensorMode, 0, 0);
    writeEnum(IST_sense_speed, 0, 0);
    // Trigger source 5 is free run. Rows that need a trigger write 0 for INT1 or 2 for EXTernal.
    writeEnum(IST_trig_source, 0, 5);
    writeEnum(IST_range_setting, 0, 0);
    writeBool(IST_sense_corr_cset_state, 0, false);
    writeBool(IST_sense_corr_cset2_state, 0, false);
    // Writing the range to the state does not by itself reach the channel. The event does that,
    // and waiting for it keeps the task from still working on it when the row starts.
    scpi_sendEventToChannelAndWait(c, RANGE_EVENT);
    // The period and filter count of normal speed; DOUBle halves the first to 25000 and doubles
    // the second to 32.
    c->measPeriod = 50000;
    c->filterSwitchCount = 16;
    // Drops errors raised by the row before, so a check that counts errors sees only its own.
    takeErrors();
    c->captureSize = 0;   // the peak set-up's free-run capture sets it
  }
  // The channel's peak set-up ran: its free-run capture of a normal-speed acquisition (no board,
  // so no sample loss). The mode event's completion orders the channel's writes before this read.
  static bool peakSetUp() { return channelA->captureSize == 16000; }
  static void run(const Case* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const Case& r = rows[i];
      // Has to come before the detection below, because reset plugs in its own analog sensor.
      reset();
      channelA->sensorRecord->setDetection(channelA->sensorRecord, r.kind, r.type, 0);
      // Runs after the detection, so a row can change fields of the sensor and channel that are
      // already set up.
      if (r.before) r.before();
      EXPECT_EQ(r.call(), r.code) << r.what;
      if (r.check) r.check();
    }
  }
  static int32_t stored(const Is_IdStruct* d) { return readEnum(d, 0); }
};

// Mode 0 is average and 1 is peak. A refused change must leave the stored mode, the channel's mode
// and the peak set-up as they were, and an accepted one must reach both the state and the
// channel's task.
TEST_F(SenseHandlers, SensorModeCases) {
  const Case rows[] = {
      {"no sensor", SENSOR_KIND_NONE, SENSOR_NONE, nullptr, [] { return sense_sensorMode_c(0, istateHandle, &kA); },
       HAP_HARDWARE_MISSING, nullptr},
      {"channel 3", SENSOR_KIND_ANALOG, SENSOR_T330X_D, nullptr,
       [] { return sense_sensorMode_c(0, istateHandle, &kC); }, HAP_HEADER_SUFFIX_OUT_OF_RANGE, nullptr},
      {"peak mode with an analog sensor", SENSOR_KIND_ANALOG, SENSOR_T330X_D, nullptr,
       [] { return sense_sensorMode_c(1, istateHandle, &kA); }, HAP_SETTINGS_CONFLICT,
       [] {
         EXPECT_EQ(stored(IST_sense_sensorMode), 0);
         EXPECT_FALSE(peakSetUp());
         EXPECT_EQ(channelA->measMode.load(), AVERAGE_MODE);
       }},
      {"peak mode with a Vesk sensor", SENSOR_KIND_EEPROM, SENSOR_VESK, nullptr,
       [] { return sense_sensorMode_c(1, istateHandle, &kA); }, HAP_SETTINGS_CONFLICT, nullptr},
      {"peak mode at DOUBle speed", SENSOR_KIND_EEPROM, SENSOR_PELLIN, [] { writeEnum(IST_sense_speed, 0, 1); },
       [] { return sense_sensorMode_c(1, istateHandle, &kA); }, HAP_SETTINGS_CONFLICT,
       [] { EXPECT_EQ(stored(IST_sense_sensorMode), 0); }},
      {"Pellin to peak mode", SENSOR_KIND_EEPROM, SENSOR_PELLIN, [] { writeEnum(IST_sense_lastPellinMode, 0, 0); },
       [] { return sense_sensorMode_c(1, istateHandle, &kA); }, hap_OK,
       [] {
         EXPECT_EQ(stored(IST_sense_sensorMode), 1);
         // The row stored 0 beforehand, so the 1 comes from this call. The Quiggle row below
         // starts the same way and expects 0 to stay, as only a Pellin sensor's mode is remembered
         // here.
         EXPECT_EQ(stored(IST_sense_lastPellinMode), 1);
         EXPECT_FALSE(readBool(IST_sense_corr_dcycle_state, 0));
         // The channel's mode change set the Pellin peak path up.
         EXPECT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }));
         EXPECT_TRUE(peakSetUp());
       }},
      {"Quiggle to peak mode", SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, [] { writeEnum(IST_sense_lastPellinMode, 0, 0); },
       [] { return sense_sensorMode_c(1, istateHandle, &kA); }, hap_OK,
       [] {
         EXPECT_EQ(stored(IST_sense_sensorMode), 1);
         EXPECT_EQ(stored(IST_sense_lastPellinMode), 0);
         // The channel's task takes up the mode after the call has returned, so the check polls.
         // The capture size is read only once the mode has arrived.
         EXPECT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }));
         EXPECT_TRUE(peakSetUp());
       }},
      // A mode change would set the average mode: the channel's peak mark stays.
      {"the mode already set", SENSOR_KIND_EEPROM, SENSOR_PELLIN, [] { channelA->measMode = PEAK_MODE; },
       [] { return sense_sensorMode_c(0, istateHandle, &kA); }, hap_OK,
       [] {
         // An unwanted mode change would come from the channel's task a little later; the delay
         // gives it time to show before the mark is read.
         taskDelay(5);
         EXPECT_EQ(channelA->measMode.load(), PEAK_MODE);
       }},
      {"average mode after a connection's 999, triggered by INT1", SENSOR_KIND_ANALOG, SENSOR_T330X_D,
       [] {
         // 999 marks a sensor that is still being set up. It differs from 0, so asking for average
         // mode counts as a change and is not skipped as already set.
         writeEnum(IST_sense_sensorMode, 0, 999);
         writeEnum(IST_trig_source, 0, 0);
         writeEnum(IST_acquisitionMode, 0, 1);
         // Starts the channel in peak mode, so that average mode afterwards proves the change
         // arrived.
         channelA->measMode = PEAK_MODE;
       },
       [] { return scpi_sensorMode(0, 0); }, hap_OK,
       [] {
         EXPECT_EQ(stored(IST_sense_sensorMode), 0);
         EXPECT_EQ(stored(IST_trig_source), 5) << "free run";
         EXPECT_TRUE(eventually([] { return channelA->measMode.load() == AVERAGE_MODE; }));
         EXPECT_FALSE(peakSetUp());
       }},
  };
  run(rows, std::size(rows));
  // The suffix is refused before the result is written, so a null result pointer does no harm in
  // this call.
  EXPECT_EQ(sense_sensorMode_q(nullptr, &kC, 0), HAP_HEADER_SUFFIX_OUT_OF_RANGE);
  int32_t mode = -1;
  EXPECT_EQ(sense_sensorMode_q(&mode, &kA, 1), hap_OK);
  EXPECT_EQ(mode, 1);
  // A sensor being set up: the connection's marker in the stored mode.
  for (int32_t measuring : {AVERAGE_MODE, PEAK_MODE}) {
    channelA->measMode = measuring;
    EXPECT_EQ(sense_sensorMode_q(&mode, &kA, 999), hap_OK);
    EXPECT_EQ(mode, measuring);
  }
  channelA->measMode = AVERAGE_MODE;
}

// Speed 0 is NORMal, 1 DOUBle and 2 FAST. An accepted change sets the period and filter count and
// has the channel's task change its speed state.
TEST_F(SenseHandlers, SpeedCases) {
  const Case rows[] = {
      {"channel 3", SENSOR_KIND_ANALOG, SENSOR_T330X_D, nullptr, [] { return sense_speed(&kC, istateHandle, 1); },
       HAP_HEADER_SUFFIX_OUT_OF_RANGE, nullptr},
      {"FAST with an analog sensor", SENSOR_KIND_ANALOG, SENSOR_T330X_D, nullptr,
       [] { return sense_speed(&kA, istateHandle, 2); }, HAP_HARDWARE_MISSING, nullptr},
      {"FAST with a Tolvik sensor", SENSOR_KIND_EEPROM, SENSOR_TOLVIK, nullptr,
       [] { return sense_speed(&kA, istateHandle, 2); }, HAP_HARDWARE_MISSING, nullptr},
      {"FAST with a Pellin sensor in average mode on EXTernal", SENSOR_KIND_EEPROM, SENSOR_PELLIN,
       [] { writeEnum(IST_trig_source, 0, 2); }, [] { return sense_speed(&kA, istateHandle, 2); },
       HAP_DUMMY_HAPPENING,
       [] {
         // The handler has queued its own detailed message here, so its result code carries no
         // reason and the text has to come from the error queue.
         const std::vector<std::string> errors = takeErrors();
         // A fatal check, since the next line reads the first entry.
         ASSERT_EQ(errors.size(), 1u);
         EXPECT_NE(errors[0].find("CW external trigger in FAST mode is not supported by S6020 sensor."),
                   std::string::npos);
         EXPECT_EQ(stored(IST_sense_speed), 0);
       }},
      {"DOUBle from NORMal", SENSOR_KIND_ANALOG, SENSOR_T330X_D, nullptr,
       [] { return sense_speed(&kA, istateHandle, 1); }, hap_OK,
       [] {
         EXPECT_EQ(stored(IST_sense_speed), 1);
         EXPECT_EQ(channelA->measPeriod, 25000u);
         EXPECT_EQ(channelA->filterSwitchCount, 32);
         // Read without polling: the channel's task has to be done with the speed change by the
         // time the call returns.
         EXPECT_EQ(channelA->speedState.load(), 1) << "the channel's speed change ran";
       }},
      {"NORMal from DOUBle", SENSOR_KIND_ANALOG, SENSOR_T330X_D,
       [] {
         // Sets up the whole DOUBle condition by hand, state and channel alike, so each value
         // checked below has to be changed by the call.
         writeEnum(IST_sense_speed, 0, 1);
         channelA->measPeriod = 25000;
         channelA->filterSwitchCount = 32;
         channelA->speedState = 1;
       },
       [] { return sense_speed(&kA, istateHandle, 0); }, hap_OK,
       [] {
         EXPECT_EQ(stored(IST_sense_speed), 0);
         EXPECT_EQ(channelA->measPeriod, 50000u);
         EXPECT_EQ(channelA->filterSwitchCount, 16);
         EXPECT_EQ(channelA->speedState.load(), 0) << "the channel's speed change ran";
       }},
      {"NORMal without a sensor", SENSOR_KIND_NONE, SENSOR_NONE, [] { writeEnum(IST_sense_speed, 0, 1); },
       [] { return sense_speed(&kA, istateHandle, 0); }, hap_OK,
       [] { EXPECT_EQ(stored(IST_sense_speed), 0); }},
      // A speed change would set the channel's speed state back to 0.
      {"the speed already set", SENSOR_KIND_ANALOG, SENSOR_T330X_D, [] { channelA->speedState = 1; },
       [] { return sense_speed(&kA, istateHandle, 0); }, hap_OK,
       [] {
         EXPECT_EQ(channelA->speedState.load(), 1) << "no speed change";
         // Reset does not touch this field, so the row clears it for the tests that follow.
         channelA->speedState = 0;
       }},
  };
  run(rows, std::size(rows));
  int32_t speed = -1;
  EXPECT_EQ(sense_speed_q(&kA, 1, &speed), hap_OK);
  EXPECT_EQ(speed, 1);
}

// Switching a set on needs a sensor without its own EEPROM calibration and a selected table that
// holds points. Switching it off always succeeds here and also undoes what the set had in use.
TEST_F(SenseHandlers, CalFactorTableStateCases) {
  const Case rows[] = {
      {"set 1 off releases the selected table", SENSOR_KIND_ANALOG, SENSOR_T330X_D,
       [] {
         // Selects table 5 and marks both the set and that table as on. The call has to clear both
         // marks, otherwise the table would still count as in use.
         writeState<uint16_t>(IST_sense_corr_cset_sel, 0, nox_U16, 5);
         writeBool(IST_sense_corr_cset_state, 0, true);
         writeState<uint8_t>(IST_cf_tableOnOffChA, 5, nox_BOOLEAN, 1);
       },
       [] { return scpi_sense_corr_cset_state(0, 1, false); }, hap_OK,
       [] {
         EXPECT_FALSE(readBool(IST_sense_corr_cset_state, 0));
         EXPECT_FALSE(readBool(IST_cf_tableOnOffChA, 5));
       }},
      {"set 3", SENSOR_KIND_ANALOG, SENSOR_T330X_D, nullptr,
       [] {
         const Nox_IntAlignStruct s = cset(1, 3);
         return sense_corr_cset_state_c(0, istateHandle, 99, 99, 5e7, 1.0, &s);
       },
       HAP_HEADER_SUFFIX_OUT_OF_RANGE, nullptr},
      {"set 1 on with an EEPROM-calibrated sensor", SENSOR_KIND_EEPROM, SENSOR_VESK,
       [] { writeBool(IST_sense_corr_cset_state, 0, true); },
       [] {
         const Nox_IntAlignStruct s = cset(1, 1);
         return sense_corr_cset_state_c(1, istateHandle, 5, 99, 5e7, 1.0, &s);
       },
       HAP_HARDWARE_MISSING, [] { EXPECT_FALSE(readBool(IST_sense_corr_cset_state, 0)); }},
      {"set 1 on with no table selected", SENSOR_KIND_ANALOG, SENSOR_T330X_D,
       [] { writeBool(IST_sense_corr_cset_state, 0, true); },
       [] {
         const Nox_IntAlignStruct s = cset(1, 1);
         // 99 stands for no selected table. The row after this passes 5, a table that is selected
         // but empty, and gets the same conflict.
         return sense_corr_cset_state_c(1, istateHandle, 99, 99, 5e7, 1.0, &s);
       },
       HAP_SETTINGS_CONFLICT, [] { EXPECT_FALSE(readBool(IST_sense_corr_cset_state, 0)); }},
      {"set 1 on with an empty table", SENSOR_KIND_ANALOG, SENSOR_T330X_D,
       [] { writeBool(IST_sense_corr_cset_state, 0, true); },
       [] {
         const Nox_IntAlignStruct s = cset(1, 1);
         return sense_corr_cset_state_c(1, istateHandle, 5, 99, 5e7, 1.0, &s);
       },
       HAP_SETTINGS_CONFLICT, [] { EXPECT_FALSE(readBool(IST_sense_corr_cset_state, 0)); }},
      {"set 2 off puts the offset gain back to its default", SENSOR_KIND_ANALOG, SENSOR_T330X_D,
       [] {
         writeBool(IST_sense_corr_cset2_state, 0, true);
         // Any value other than the default 1.0 would do; it shows that switching set 2 off writes
         // the gain.
         writeState<double>(IST_sense_corr_gain4_mag, 0, nox_F64, 3.0);
       },
       [] { return scpi_sense_corr_cset_state(0, 2, false); }, hap_OK,
       [] {
         EXPECT_FALSE(readBool(IST_sense_corr_cset2_state, 0));
         EXPECT_EQ(readState<double>(IST_sense_corr_gain4_mag, 0, nox_F64, 0), 1.0);
       }},
  };
  run(rows, std::size(rows));
  uint8_t state = 9;
  const Nox_IntAlignStruct two = cset(1, 2);
  // The query gets the states of both sets, 0 and 1, and picks by the suffix. Set 2 therefore
  // answers 1, and the starting value 9 could not pass for either.
  EXPECT_EQ(sense_corr_cset_state_q(&state, 0, 1, &two), hap_OK);
  EXPECT_EQ(state, 1);
}

// A stored range setting of 0 means automatic ranging. ON stores 0, while OFF has to store a fixed
// range and so needs a sensor that has ranges to choose from.
TEST_F(SenseHandlers, AutomaticRangingCases) {
  const Case rows[] = {
      {"a Quiggle sensor", SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, nullptr,
       [] { return sense_pow_ac_range_auto_c(&kA, istateHandle, 1); }, HAP_HARDWARE_MISSING, nullptr},
      {"ON", SENSOR_KIND_ANALOG, SENSOR_T330X_D, [] { writeEnum(IST_range_setting, 0, 2); },
       [] { return sense_pow_ac_range_auto_c(&kA, istateHandle, 1); }, hap_OK,
       [] {
         EXPECT_EQ(stored(IST_range_setting), 0);
         EXPECT_EQ(channelA->rangeSetting, 0) << "the range event was handled";
       }},
      {"OFF with an analog sensor", SENSOR_KIND_ANALOG, SENSOR_T330X_D, nullptr,
       [] { return sense_pow_ac_range_auto_c(&kA, istateHandle, 0); }, HAP_HARDWARE_MISSING, nullptr},
      {"OFF keeps the range automatic ranging left", SENSOR_KIND_EEPROM, SENSOR_VESK,
       [] { channelA->sensorRecord->sensorRange = RANGE_UPPER; },
       [] { return sense_pow_ac_range_auto_c(&kA, istateHandle, 0); }, hap_OK,
       [] { EXPECT_EQ(stored(IST_range_setting), 2); }},
      {"a value of 5", SENSOR_KIND_ANALOG, SENSOR_T330X_D, nullptr,
       [] { return sense_pow_ac_range_auto_c(&kA, istateHandle, 5); }, hap_illegalParmValue, nullptr},
      {"a Pellin sensor on the peak path triggered by INT1", SENSOR_KIND_EEPROM, SENSOR_PELLIN,
       [] {
         channelA->measMode = PEAK_MODE;
         writeEnum(IST_trig_source, 0, 0);
       },
       [] { return sense_pow_ac_range_auto_c(&kA, istateHandle, 1); }, HAP_SETTINGS_CONFLICT, nullptr},
  };
  run(rows, std::size(rows));
  uint8_t on = 9;
  EXPECT_EQ(sense_pow_ac_range_auto_q(&kA, 0, &on), hap_OK);
  // The answer is the reverse of the stored number: setting 0 is automatic, so the query gives 1.
  EXPECT_EQ(on, 1);
  EXPECT_EQ(sense_pow_ac_range_auto_q(&kC, 0, &on), HAP_HEADER_SUFFIX_OUT_OF_RANGE);
}

// The first argument is the channel's index, 0 for channel A, unlike the suffix 1 used by the
// direct handler calls. The changed period proves that the handler ran, since a plain write to the
// state would not touch the channel. Going back to speed 0 checks the other direction.
TEST_F(SenseHandlers, TheSpeedFunctionCodeReachesItsHandlerThroughTheEvaluator) {
  EXPECT_EQ(scpi_speed(0, 1), hap_OK);
  EXPECT_EQ(readEnum(IST_sense_speed, 0), 1);
  EXPECT_EQ(channelA->measPeriod, 25000u);
  EXPECT_EQ(scpi_speed(0, 0), hap_OK);
  EXPECT_EQ(channelA->measPeriod, 50000u);
}

}  // namespace
