// SENSe averaging, scalar corrections and measurement speed against the real channel and
// calculate tasks on the simulated motherboard; the pop-ups go to a recorder standing for the
// display task's pop-up manager.
#include <gtest/gtest.h>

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
#include "src/meas/calculate.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/mp.h"
#include "src/meas/tests/board_env.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/set_apply.h"

namespace {

// The pop-up and screen requests the display took since the last look, in order:
// "show<kind>:<text>", "redraw:<text>", "clear", "hide<owner>", "restore", or the operation's name.
std::vector<std::string> takeScreenCalls() {
  std::vector<std::string> out;
  for (const DisplayCall& c : displayDouble_takeCalls()) {
    if (c.name == "requestPopUp")
      out.push_back("show" + std::to_string(c.a) + ":" + c.text);
    else if (c.name == "redrawTopPopUp")
      out.push_back("redraw:" + c.text);
    else if (c.name == "restorePopUpArea")
      out.emplace_back("clear");
    else if (c.name == "hideMeasurementWindows")
      out.push_back("hide" + std::to_string(c.a));
    else if (c.name == "restoreMeasurementWindows")
      out.emplace_back("restore");
    else if (c.name == "removeFullScreens" || c.name == "initialMenu" || c.name == "waitPopUpsClear")
      out.push_back(c.name);
  }
  return out;
}

const Nox_IntAlignStruct kA{{1, 0, 0, 0}};
const Nox_IntAlignStruct kB{{2, 0, 0, 0}};
const Nox_IntAlignStruct kC{{3, 0, 0, 0}};
constexpr Se_DataType kNumber = static_cast<Se_DataType>(11);
constexpr Se_DataType kMinKind = static_cast<Se_DataType>(6);
constexpr Se_DataType kMaxKind = static_cast<Se_DataType>(7);

std::vector<std::string> takeErrors() {
  std::vector<std::string> out;
  for (int i = 0; i < 40; ++i) {
    char text[256] = {};
    int16_t number = 0;
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    if (number == 0) break;
    out.push_back(text);
  }
  return out;
}

double f64(const Is_IdStruct* d, int e) { return readState<double>(d, e, nox_F64, -1.0); }
void setF64(const Is_IdStruct* d, int e, double v) { writeState<double>(d, e, nox_F64, v); }
std::string text(const Is_IdStruct* d, int e) {
  char buffer[64] = {};
  istateHandle->lockedGet(istateHandle, d, buffer, e, nox_STRING);
  return buffer;
}
void setText(const Is_IdStruct* d, int e, const char* v) {
  char buffer[64] = {};
  std::strncpy(buffer, v, sizeof buffer - 1);
  istateHandle->lockedSet(istateHandle, d, buffer, e, nox_STRING);
}

class ChannelSettings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    boardEnvironment();
    calculate->initialise(calculate);
    process* p = calculate->calcProcess;
    ASSERT_EQ(p->spawn(p, "CALC", 130, 4000, reinterpret_cast<_Vx_usr_arg_t>(calculate)), 0);
    ASSERT_EQ(semTake(processReadySemaphore, 10 * sysClkRateGet()), OK);
  }
  void SetUp() override {
    for (Channel* ch : channels) {
      const int e = ch->channel;
      ch->sensorRecord->setDetection(ch->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
      ch->measMode = AVERAGE_MODE;
      ch->measPeriod = 50000;
      ch->filterSwitchCount = 16;
      ch->cwMeasFlag = 0;
      ch->measPath->filterMode = 2;
      writeEnum(IST_sense_sensorMode, e, 0);
      writeEnum(IST_sense_speed, e, 0);
      writeEnum(IST_trig_source, e, 5);
      writeEnum(IST_filterMode, e, 0);
      writeBool(IST_sense_average_state, e, true);
      writeBool(IST_sense_average_count_auto, e, true);
      writeBool(IST_sense_average_sdet, e, true);
      writeState<int32_t>(IST_sense_average_count, e, nox_I32, 4);
      writeBool(IST_sense_corr_gain2_state, e, false);
      writeBool(IST_sense_corr_loss2_state, e, false);
      writeBool(IST_sense_corr_dcycle_state, e, false);
      setF64(IST_sense_corr_gain1_mag, e, 1.0);
      setF64(IST_sense_corr_loss1_mag, e, 0.0);
      setF64(IST_sense_corr_gain2_mag, e, 1.0);
      writeState<uint16_t>(IST_trig_count, e, nox_U16, 1);
    }
    setF64(IST_trig_level_max, 0, 0.1);
    static const char* const expr[4] = {"(SENS1)", "(SENS2)", "(SENS1)", "(SENS2)"};
    for (int w = 0; w < 4; ++w) {
      writeBool(IST_calc_gain_state, w, false);
      writeBool(IST_calc_rel_state, w, false);
      setText(IST_calc_math_expr, w, expr[w]);
    }
    displayDouble_reset();
    hrScpiHandle->clearStatus(hrScpiHandle);
    takeErrors();
    takeScreenCalls();
  }
  static void sensor(Channel* ch, int32_t kind, sensor_type_t type, uint32_t variant = 0) {
    ch->sensorRecord->setDetection(ch->sensorRecord, kind, type, variant);
  }
};

// ---- averaging ----

struct AverageCase {
  const char* what;
  std::function<void()> before;
  int32_t given, stored;
  Se_DataType kind;
  HapCode code;
  bool averaging, automatic;
  int32_t cwFilter;     // the measurement path's CW filter kind after the command
  int32_t filterMode;
  uint16_t length;      // the first filter's length afterwards
};

TEST_F(ChannelSettings, AveragingCountCases) {
  const AverageCase rows[] = {
      {"manual count below the NORMal threshold: fast filter", nullptr, 8, 8, kNumber, hap_OK, true, false, 1, 1, 8},
      {"manual count at the NORMal threshold: slow filter",
       [] { channelA->measPath->filterMode = 1; }, 16, 16, kNumber, hap_OK, true, false, 2, 1, 16},
      {"20 at DOUBle is below its threshold",
       [] {
         writeEnum(IST_sense_speed, 0, 1);
         channelA->filterSwitchCount = 32;
       },
       20, 20, kNumber, hap_OK, true, false, 1, 1, 20},
      {"at FAST the count is kept and averaging refused", [] { writeEnum(IST_sense_speed, 0, 2); }, 16, 16, kNumber,
       HAP_SETTINGS_CONFLICT, false, false, 2, 0, 16},
      {"MIN applies the stored minimum", nullptr, 5, 1, kMinKind, hap_OK, true, false, 1, 1, 1},
      {"a value the evaluator did not store applies nothing", nullptr, 16, 8, kNumber, hap_OK, true, true, 2, 0, 4},
  };
  for (const AverageCase& r : rows) {
    SetUp();
    for (channel_filter_pair& p : channelA->filters) filter_change_length_MA64(p.longFilter, 4);
    if (r.before) r.before();
    writeState<int32_t>(IST_sense_average_count, 0, nox_I32, r.stored);
    const int32_t speed = readEnum(IST_sense_speed, 0);
    EXPECT_EQ(sense_average_count_c(r.given, &kA, istateHandle, r.stored, 1, speed, r.kind), r.code) << r.what;
    EXPECT_EQ(readBool(IST_sense_average_state, 0), r.averaging) << r.what;
    EXPECT_EQ(readBool(IST_sense_average_count_auto, 0), r.automatic) << r.what;
    EXPECT_EQ(channelA->measPath->filterMode, r.cwFilter) << r.what;
    EXPECT_EQ(readEnum(IST_filterMode, 0), r.filterMode) << r.what;
    for (const channel_filter_pair& p : channelA->filters) EXPECT_EQ(p.longFilter->length, r.length) << r.what;
  }
}

TEST_F(ChannelSettings, AveragingStateProgramsTheCwFilterAndTheHoldOff) {
  // Averaging off: the fast filter at NORMal, no filter at FAST.
  writeBool(IST_sense_average_state, 0, false);
  EXPECT_EQ(sense_average_state(&kA, istateHandle, 1, 0), hap_OK);
  EXPECT_EQ(channelA->measPath->filterMode, 1);
  EXPECT_EQ(readEnum(IST_filterMode, 0), 2);
  EXPECT_EQ(sense_average_state(&kA, istateHandle, 1, 2), hap_OK);
  EXPECT_EQ(channelA->measPath->filterMode, 0);
  // In normal mode with the CW external trigger armed, averaging is refused.
  writeBool(IST_sense_average_state, 0, true);
  channelA->measMode = PEAK_MODE;
  channelA->cwMeasFlag = 1;
  EXPECT_EQ(sense_average_state(&kA, istateHandle, 1, 0), HAP_SETTINGS_CONFLICT);
  EXPECT_FALSE(readBool(IST_sense_average_state, 0));
  channelA->measMode = AVERAGE_MODE;
  channelA->cwMeasFlag = 0;

  // A manual count with step detection off holds a range change for as many readings.
  writeBool(IST_sense_average_sdet, 0, false);
  writeState<int32_t>(IST_sense_average_count, 0, nox_I32, 64);
  EXPECT_EQ(sense_average_count_c(64, &kA, istateHandle, 64, 1, 0, kNumber), hap_OK);
  EXPECT_EQ(channelA->rangeHoldOffReload, 64);
  writeBool(IST_sense_average_sdet, 0, true);
  EXPECT_EQ(sense_average_sdet(&kA), hap_OK);
  EXPECT_EQ(channelA->rangeHoldOffReload, 0);

  // ONCE stores the automatic count; OFF with averaging off is filter mode 2.
  writeBool(IST_sense_average_count_auto, 0, false);
  EXPECT_EQ(sense_average_count_auto(&kA, 2, istateHandle, 0), hap_OK);
  EXPECT_TRUE(readBool(IST_sense_average_count_auto, 0));
  EXPECT_EQ(readEnum(IST_filterMode, 0), 0);
  writeBool(IST_sense_average_state, 0, false);
  EXPECT_EQ(sense_average_count_auto(&kA, 0, istateHandle, 0), hap_OK);
  EXPECT_EQ(readEnum(IST_filterMode, 0), 2);

  EXPECT_EQ(sense_average_state(&kC, istateHandle, 1, 0), HAP_HEADER_SUFFIX_OUT_OF_RANGE);
  EXPECT_EQ(sense_average_count_c(4, &kC, istateHandle, 4, 1, 0, kNumber), HAP_HEADER_SUFFIX_OUT_OF_RANGE);
}

// ---- corrections ----

TEST_F(ChannelSettings, CalFactorIsRefusedForAnEepromCalibratedSensor) {
  sensor(channelA, SENSOR_KIND_EEPROM, SENSOR_VESK);
  setF64(IST_sense_corr_gain1_mag, 0, 0.5);
  EXPECT_EQ(sense_corr_gain1_mag_c(istateHandle, &kA), HAP_HARDWARE_MISSING);
  EXPECT_EQ(f64(IST_sense_corr_gain1_mag, 0), 1.0);
  EXPECT_DOUBLE_EQ(f64(IST_sense_corr_loss1_mag, 0), 0.5) << "loss 1 follows the refused value";
  double out = 0;
  EXPECT_EQ(sense_corr_gain1_mag_q(&out, nullptr, 0.01, 1.5, 1.0, &kA), HAP_HARDWARE_MISSING);
  EXPECT_EQ(out, 1.0);
  setF64(IST_sense_corr_loss1_mag, 0, 0.25);
  EXPECT_EQ(sense_corr_loss1_mag_c(istateHandle, 0.25, &kA), HAP_HARDWARE_MISSING);
  EXPECT_DOUBLE_EQ(f64(IST_sense_corr_gain1_mag, 0), 0.75);
  EXPECT_EQ(f64(IST_sense_corr_loss1_mag, 0), 0.0);

  // A type-9 sensor of odd minor revision and an analog sensor take a manual factor.
  for (auto [kind, type, variant] : {std::tuple{SENSOR_KIND_EEPROM, SENSOR_TOLVIK, 1u},
                                     std::tuple{SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0u}}) {
    sensor(channelA, kind, type, variant);
    setF64(IST_sense_corr_gain1_mag, 0, 0.5);
    EXPECT_EQ(sense_corr_gain1_mag_c(istateHandle, &kA), hap_OK);
    EXPECT_EQ(f64(IST_sense_corr_gain1_mag, 0), 0.5);
    EXPECT_DOUBLE_EQ(f64(IST_sense_corr_loss1_mag, 0), 0.5);
  }
}

TEST_F(ChannelSettings, OffsetSetsItsLossFormAndTheTriggerLevelLimit) {
  setF64(IST_sense_corr_gain2_mag, 0, 4.0);
  EXPECT_EQ(sense_corr_gain2_mag_c(4.0, istateHandle, 4.0, 0, &kA, kNumber), hap_OK);
  EXPECT_TRUE(readBool(IST_sense_corr_gain2_state, 0));
  EXPECT_TRUE(readBool(IST_sense_corr_loss2_state, 0));
  EXPECT_DOUBLE_EQ(f64(IST_sense_corr_loss2_mag, 0), 0.25);
  EXPECT_DOUBLE_EQ(f64(IST_trig_level_max, 0), 0.4);
  writeBool(IST_sense_corr_gain2_state, 0, false);
  EXPECT_EQ(sense_corr_gain2_state_c(istateHandle, 0, 4.0, &kA), hap_OK);
  EXPECT_FALSE(readBool(IST_sense_corr_loss2_state, 0));
  EXPECT_DOUBLE_EQ(f64(IST_trig_level_max, 0), 0.1);

  // Loss 2 sets the offset to its inverse and both states on; it leaves the limit alone.
  setF64(IST_sense_corr_loss2_mag, 0, 0.5);
  EXPECT_EQ(sense_corr_loss2_mag_c(0.5, istateHandle, 0.5, 0, &kA, kNumber), hap_OK);
  EXPECT_DOUBLE_EQ(f64(IST_sense_corr_gain2_mag, 0), 2.0);
  EXPECT_TRUE(readBool(IST_sense_corr_gain2_state, 0));
  EXPECT_DOUBLE_EQ(f64(IST_trig_level_max, 0), 0.1);

  // At FAST both states are refused; the offset path puts the limit back.
  setF64(IST_trig_level_max, 0, 0.4);
  EXPECT_EQ(sense_corr_gain2_mag_c(4.0, istateHandle, 4.0, 2, &kA, kNumber), HAP_SETTINGS_CONFLICT);
  EXPECT_FALSE(readBool(IST_sense_corr_gain2_state, 0));
  EXPECT_DOUBLE_EQ(f64(IST_trig_level_max, 0), 0.1);
  writeBool(IST_sense_corr_loss2_state, 0, true);
  EXPECT_EQ(sense_corr_loss2_state_c(istateHandle, 2, &kA), HAP_SETTINGS_CONFLICT);
  EXPECT_FALSE(readBool(IST_sense_corr_loss2_state, 0));

  double out = 0;
  EXPECT_EQ(sense_corr_loss2_mag_q(&out, kMaxKind, 0.5, 1e-10, 1e10, &kA), hap_OK);
  EXPECT_EQ(out, 1e10);
  EXPECT_EQ(sense_corr_loss2_mag_q(&out, kMinKind, 0.5, 1e-10, 1e10, &kA), hap_OK);
  EXPECT_EQ(out, 1e-10);
  EXPECT_EQ(sense_corr_loss2_mag_q(&out, kNumber, 0.5, 1e-10, 1e10, &kA), hap_OK);
  EXPECT_EQ(out, 0.5);
}

TEST_F(ChannelSettings, DutyCycleCases) {
  // A Quiggle sensor has no duty-cycle correction.
  sensor(channelA, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE);
  EXPECT_EQ(sense_corr_dcycle_mag_c(0.5, istateHandle, 0.5, 0, 0, &kA, kNumber), HAP_HARDWARE_MISSING);
  EXPECT_FALSE(readBool(IST_sense_corr_dcycle_state, 0));
  // In sensor mode NORMal the value stays stored and the state off.
  sensor(channelA, SENSOR_KIND_ANALOG, SENSOR_T330X_D);
  EXPECT_EQ(sense_corr_dcycle_mag_c(0.5, istateHandle, 0.5, 0, 1, &kA, kNumber), HAP_SETTINGS_CONFLICT);
  EXPECT_FALSE(readBool(IST_sense_corr_dcycle_state, 0));
  // Otherwise the value switches the correction on.
  EXPECT_EQ(sense_corr_dcycle_mag_c(0.5, istateHandle, 0.5, 0, 0, &kA, kNumber), hap_OK);
  EXPECT_TRUE(readBool(IST_sense_corr_dcycle_state, 0));
  EXPECT_TRUE(takeErrors().empty());
  // At FAST the state is refused.
  EXPECT_EQ(sense_corr_dcycle_state_c(istateHandle, 2, 0, &kA), HAP_SETTINGS_CONFLICT);
  EXPECT_FALSE(readBool(IST_sense_corr_dcycle_state, 0));
  // With a Pellin sensor on channel B it works, with a warning.
  sensor(channelB, SENSOR_KIND_EEPROM, SENSOR_PELLIN);
  writeBool(IST_sense_corr_dcycle_state, 1, true);
  EXPECT_EQ(sense_corr_dcycle_state_c(istateHandle, 0, 0, &kB), hap_OK);
  EXPECT_TRUE(readBool(IST_sense_corr_dcycle_state, 1));
  const std::vector<std::string> errors = takeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("ChB Dty Cyc may impair accuracy with WCP sensor"), std::string::npos);
}

// ---- speed ----

TEST_F(ChannelSettings, NumericSpeedForms) {
  uint16_t perSecond = 0;
  for (auto [speed, expected] : {std::pair{0, 20}, std::pair{1, 40}, std::pair{2, 200}}) {
    EXPECT_EQ(sense_speedNumeric_q(&kA, speed, &perSecond), hap_OK);
    EXPECT_EQ(perSecond, expected);
  }
  EXPECT_EQ(sense_speedNumeric_q(&kA, 3, &perSecond), hap_systemError);
  EXPECT_EQ(sense_speedNumeric(&kA, istateHandle, 100), hap_illegalParmValue);
  EXPECT_EQ(readEnum(IST_sense_speed, 0), 0);
  EXPECT_EQ(sense_speedNumeric(&kA, istateHandle, 40), hap_OK);
  EXPECT_EQ(readEnum(IST_sense_speed, 0), 1);
  EXPECT_EQ(channelA->measPeriod, 25000u);
  EXPECT_EQ(sense_speedNumeric(&kA, istateHandle, 200), HAP_HARDWARE_MISSING) << "an analog sensor";
  EXPECT_EQ(sense_speedNumeric(&kA, istateHandle, 20), hap_OK);
  EXPECT_EQ(channelA->measPeriod, 50000u);
}

TEST_F(ChannelSettings, FastModeSavesAndRestoresAcrossBothChannels) {
  sensor(channelA, SENSOR_KIND_EEPROM, SENSOR_VESK);
  sensor(channelB, SENSOR_KIND_EEPROM, SENSOR_VESK);
  writeBool(IST_sense_corr_gain2_state, 0, true);
  writeBool(IST_sense_corr_dcycle_state, 0, true);
  writeBool(IST_calc_gain_state, 2, true);
  writeBool(IST_calc_rel_state, 3, true);
  setText(IST_calc_math_expr, 1, "(SENS1-SENS2)");
  writeState<uint8_t>(IST_calc_gateNumber, 3, nox_U8, 4);
  writeState<uint16_t>(IST_trig_count, 0, nox_U16, 5);
  writeBool(IST_zero_auto, 0, false);
  writeBool(IST_fastModeSave_zero_auto, 0, true);
  displayDouble.screenOwner = 7;   // a page the full-screen close leaves open

  ASSERT_EQ(sense_speed(&kA, istateHandle, 2), hap_OK);
  EXPECT_EQ(readEnum(IST_sense_speed, 0), 2);
  EXPECT_FALSE(readBool(IST_sense_average_state, 0));
  EXPECT_FALSE(readBool(IST_sense_corr_gain2_state, 0));
  EXPECT_FALSE(readBool(IST_sense_corr_dcycle_state, 0));
  EXPECT_TRUE(readBool(IST_fastModeSave_sense_corr_gain2_state, 0));
  const char* const single[4] = {"(SENS1)", "(SENS2)", "(SENS1)", "(SENS2)"};
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(text(IST_calc_math_expr, w), single[w]);
    EXPECT_FALSE(readBool(IST_calc_gain_state, w));
    EXPECT_FALSE(readBool(IST_calc_rel_state, w));
  }
  EXPECT_EQ(calc_instance()->windows[1]->function.load(), 1) << "window 2 shows channel B alone";
  // The full screens and the menus close, the measurement windows hide behind the pop-up (the
  // screen keeping its owner) once the pop-ups shown are gone.
  EXPECT_EQ(takeScreenCalls(), (std::vector<std::string>{"removeFullScreens", "initialMenu", "hide7", "waitPopUpsClear",
                                                         "show6:Channel A\nis operating in\nFast Mode"}));
  // Averaging, offset and duty cycle are refused while the channel stays at FAST.
  writeBool(IST_sense_average_state, 0, true);
  EXPECT_EQ(sense_average_state(&kA, istateHandle, 1, 2), HAP_SETTINGS_CONFLICT);

  // The second channel: no new window saves; with no pop-up shown, a late one.
  takeScreenCalls();
  displayDouble.popUpShown = 0;
  ASSERT_EQ(sense_speed(&kB, istateHandle, 2), hap_OK);
  EXPECT_EQ(takeScreenCalls(), std::vector<std::string>{"show6:Channels A and B\nare operating in\nFast Mode"});
  EXPECT_EQ(text(IST_fastModeSave_calc_math_expr, 1), "(SENS1-SENS2)") << "the first channel's save stays";

  // A leaves: its states and its trigger count come back, the windows stay in FAST form.
  takeScreenCalls();
  displayDouble.popUpShown = 0;
  ASSERT_EQ(sense_speed(&kA, istateHandle, 0), hap_OK);
  EXPECT_TRUE(readBool(IST_sense_average_state, 0));
  EXPECT_TRUE(readBool(IST_sense_corr_gain2_state, 0));
  EXPECT_TRUE(readBool(IST_sense_corr_loss2_state, 0));
  EXPECT_TRUE(readBool(IST_sense_corr_dcycle_state, 0));
  EXPECT_EQ(readState<uint16_t>(IST_trig_count, 0, nox_U16, 0), 1);
  EXPECT_TRUE(readBool(IST_zero_auto, 0)) << "the trigger count's saved automatic zero";
  EXPECT_EQ(text(IST_calc_math_expr, 1), "(SENS2)");
  EXPECT_EQ(takeScreenCalls(), std::vector<std::string>{"show6:Channel B\nis operating in\nFast Mode"});

  // B leaves last: the window settings come back and the pop-up area is cleared twice (the
  // pop-ups were late).
  takeScreenCalls();
  ASSERT_EQ(sense_speed(&kB, istateHandle, 1), hap_OK);
  EXPECT_EQ(text(IST_calc_math_expr, 1), "(SENS1-SENS2)");
  EXPECT_TRUE(readBool(IST_calc_gain_state, 2));
  EXPECT_TRUE(readBool(IST_calc_rel_state, 3));
  EXPECT_EQ(readState<uint8_t>(IST_calc_gateNumber, 3, nox_U8, 0), 4);
  EXPECT_EQ(calc_instance()->windows[1]->function.load(), 10) << "window 2 shows the difference again";
  EXPECT_EQ(takeScreenCalls(), (std::vector<std::string>{"clear", "clear", "restore"}));
  EXPECT_EQ(channelB->measPeriod, 25000u);
  EXPECT_EQ(channelB->filterSwitchCount, 32);
  writeEnum(IST_sense_speed, 1, 0);
}

// With the pop-up still shown, the other channel's change rewrites its text.
TEST_F(ChannelSettings, FastModeRewritesTheShownPopUp) {
  sensor(channelA, SENSOR_KIND_EEPROM, SENSOR_VESK);
  sensor(channelB, SENSOR_KIND_EEPROM, SENSOR_VESK);
  ASSERT_EQ(sense_speed(&kA, istateHandle, 2), hap_OK);
  takeScreenCalls();
  displayDouble.popUpShown = 1;
  ASSERT_EQ(sense_speed(&kB, istateHandle, 2), hap_OK);
  EXPECT_EQ(takeScreenCalls(), std::vector<std::string>{"redraw:Channels A and B\nare operating in\nFast Mode"});
  ASSERT_EQ(sense_speed(&kA, istateHandle, 0), hap_OK);
  EXPECT_EQ(takeScreenCalls(), std::vector<std::string>{"redraw:Channel B\nis operating in\nFast Mode"});
  ASSERT_EQ(sense_speed(&kB, istateHandle, 0), hap_OK);
  EXPECT_EQ(takeScreenCalls(), (std::vector<std::string>{"clear", "restore"}));
}

TEST_F(ChannelSettings, FastModeRefusals) {
  sensor(channelA, SENSOR_KIND_NONE, SENSOR_NONE);
  EXPECT_EQ(sense_speed(&kA, istateHandle, 2), HAP_HARDWARE_MISSING);
  EXPECT_EQ(sense_speed(&kA, istateHandle, 1), hap_OK) << "DOUBle without a sensor";
  sensor(channelA, SENSOR_KIND_EEPROM, SENSOR_TOLVIK);
  EXPECT_EQ(sense_speed(&kA, istateHandle, 2), HAP_HARDWARE_MISSING);
  EXPECT_EQ(sense_speed(&kC, istateHandle, 0), HAP_HEADER_SUFFIX_OUT_OF_RANGE);
  EXPECT_TRUE(takeScreenCalls().empty());
}

// The reset's and the connection's route: the function code through the evaluator.
TEST_F(ChannelSettings, TheSpeedFunctionCodeRunsTheWholeHandler) {
  Rlock_Handle* rl = rl_open(memMgrHandle, &inst_rl);
  Se_Handle* se = se_open(memMgrHandle, &inst_semeval);
  ASSERT_NE(se, nullptr);
  se->registerHandle(se, "istate", istateHandle);
  se->registerHandle(se, "rlock", rl);
  se->registerHandle(se, "hapreporter", &hrScpiHandle->reporter);
  Se_Handle* saved = semevalHandle;
  semevalHandle = se;
  sensor(channelA, SENSOR_KIND_EEPROM, SENSOR_VESK);
  EXPECT_EQ(scpi_speed(0, 2), hap_OK);
  EXPECT_FALSE(readBool(IST_sense_average_state, 0));
  EXPECT_EQ(scpi_speed(0, 0), hap_OK);
  EXPECT_TRUE(readBool(IST_sense_average_state, 0)) << "leaving FAST restored averaging";
  EXPECT_EQ(takeScreenCalls(), (std::vector<std::string>{"removeFullScreens", "initialMenu", "hide0", "waitPopUpsClear",
                                                         "show6:Channel A\nis operating in\nFast Mode", "clear",
                                                         "restore"}));
  semevalHandle = saved;
  se->head.close(se);
  rl->head.close(rl);
}

}  // namespace
