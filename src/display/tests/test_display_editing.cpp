// The display's editing helpers on the instrument state: normalisation of times, frequencies and
// sample counts with their clipping pop-ups and keyboard lock, the marker reference sum, units
// scaling of linear entries, and the saved editing state's cancel and apply. The keyboard, the
// active-function object and the pop-up queue are recording doubles; the records of the
// front-panel description are fixture records under their own names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "src/display/popupmgr.h"
#include "src/display/tests/assert_capture.h"
#include "src/drivers/keyboard.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/meas_env.h"
#include "generated/fcodes/fcodes.h"
#include "src/meas/tests/user_tables_env.h"
#include "generated/fpanel/fpanel.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the keyboard saw, in order, with the time of each step.
struct KeyStep {
  std::string what;
  Clock::time_point at;
};
std::vector<KeyStep> keySteps;
void kbStep(const char* what) { keySteps.push_back({what, Clock::now()}); }
void kbLock(fp_Keyboard*) { kbStep("lock"); }
void kbUnlock(fp_Keyboard*) { kbStep("unlock"); }
void kbBusy(fp_Keyboard*) { kbStep("busy"); }
void kbIdle(fp_Keyboard*) { kbStep("idle"); }
void kbFlush(fp_Keyboard*) { kbStep("flush"); }

struct FloatSet {
  const Fp2_AFPtr* record;
  double value;
  const Fp2_SuffixData* suffix;
  uint8_t mode;
  std::vector<int> subs;
};
std::vector<FloatSet> floatSets;
int clearedAFs = 0;

HapCode setFloat64(Fp2_AFHandle*, const Fp2_AFPtr* r, double v, const Fp2_SuffixData* s, const uint8_t* mode, ...) {
  FloatSet f{r, v, s, *mode, {}};
  if (*mode == FP2_USE_SOPC) {
    va_list args;
    va_start(args, mode);
    const int n = va_arg(args, int);
    for (int i = 0; i < n; ++i) f.subs.push_back(va_arg(args, int));
    va_end(args);
  }
  floatSets.push_back(f);
  return hap_OK;
}
// Unsigned sets land in the same list, their suffix null and their value as a double.
HapCode setUInt32(Fp2_AFHandle*, const Fp2_AFPtr* r, uint32_t v, const uint8_t* mode, ...) {
  FloatSet f{r, static_cast<double>(v), nullptr, *mode, {}};
  if (*mode == FP2_USE_SOPC) {
    va_list args;
    va_start(args, mode);
    const int n = va_arg(args, int);
    for (int i = 0; i < n; ++i) f.subs.push_back(va_arg(args, int));
    va_end(args);
  }
  floatSets.push_back(f);
  return hap_OK;
}
HapCode clearAF(Fp2_AFHandle*) {
  ++clearedAFs;
  return hap_OK;
}

fp_Keyboard keyboard{};
display_struct fakeDisplay{};
fp_windows windows{};
Fp2_AFHandle af{};
popUpMgr_t manager{};

// The pop-up texts queued since the last call ("" for a clear).
std::vector<std::string> popUps() {
  std::vector<std::string> out;
  popUpMsg m{};
  while (manager.fifo->pop(manager.fifo, &m) == 1) out.push_back(m.header == 0 ? m.text : "");
  return out;
}
std::vector<std::string> keyOrder() {
  std::vector<std::string> out;
  for (const KeyStep& s : keySteps) out.push_back(s.what);
  return out;
}
double lockedSeconds() {
  Clock::time_point locked{}, flushed{};
  for (const KeyStep& s : keySteps) {
    if (s.what == "lock") locked = s.at;
    if (s.what == "flush") flushed = s.at;
  }
  return std::chrono::duration<double>(flushed - locked).count();
}

double f64(const Is_IdStruct* d, int e) { return readState<double>(d, e, nox_F64, -1.0); }
void setF64(const Is_IdStruct* d, int e, double v) { writeState<double>(d, e, nox_F64, v); }

const std::vector<std::string> kTimedLock = {"lock", "busy", "flush", "unlock", "idle"};

class Editing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    userTablesEnvironment();   // the channel objects and the evaluator the frequency goes through
    manager.fifo = popUpFifo_create(POPUP_FIFO_CAPACITY);
    keyboard.lock = kbLock;
    keyboard.unlock = kbUnlock;
    keyboard.setBusy = kbBusy;
    keyboard.clearBusy = kbIdle;
    keyboard.clearKeyFifo = kbFlush;
    fakeDisplay.keyboard = &keyboard;
    af.fpa_setFloat64 = setFloat64;
    af.fpa_setUInt32 = setUInt32;
    af.fpa_clearAF = clearAF;
  }
  void SetUp() override {
    savedDisplay = display, savedWindows = fpWindows, savedAF = afHandle, savedMgr = popUpMgr;
    display = &fakeDisplay;
    fpWindows = &windows;
    afHandle = &af;
    popUpMgr = &manager;
    windows.editIst = nullptr;
    windows.activeWindow = 0;
    windows.traceFeed[0] = 0;
    windows.traceFeed[1] = 1;
    windows.wattsMultiplier = 13;
    keySteps.clear();
    floatSets.clear();
    clearedAFs = 0;
    popUps();
  }
  void TearDown() override {
    popUps();
    display = savedDisplay, fpWindows = savedWindows, afHandle = savedAF, popUpMgr = savedMgr;
  }
  display_struct* savedDisplay = nullptr;
  fp_windows* savedWindows = nullptr;
  Fp2_AFHandle* savedAF = nullptr;
  popUpMgr_t* savedMgr = nullptr;
};

TEST_F(Editing, TimesNormaliseToTheUnitThatKeepsThemShort) {
  const struct {
    double seconds, shown;
  } cases[] = {{0.0005, 500}, {5e-7, 500}, {0.5, 500}, {2, 2}, {0, 0}, {-0.0005, -500}, {-0.5, -500}};
  for (const auto& c : cases) {
    setF64(IST_trig_delay, 1, c.seconds);
    display_normalizeTime(1, IST_trig_delay);
    EXPECT_NEAR(f64(IST_trig_delay, 1), c.shown, 1e-9) << c.seconds;
  }
  // The trace scale is only converted back: its value stays in seconds.
  setF64(IST_sense_traceXScaleDiv, 0, 0.0005);
  display_normalizeTime(0, IST_sense_traceXScaleDiv);
  EXPECT_DOUBLE_EQ(f64(IST_sense_traceXScaleDiv, 0), 0.0005);
  setF64(IST_trig_delay, 1, 0.0);
}

TEST_F(Editing, TimeEntryIsCutToElevenDecimalsBeforeItsUnit) {
  setF64(IST_trig_delay, 0, 1.23456789012345);
  display_deNormalizeTime(1, 0, IST_trig_delay);
  EXPECT_NEAR(f64(IST_trig_delay, 0), 0.00123456789012, 1e-17);
  EXPECT_TRUE(popUps().empty());
  EXPECT_TRUE(keySteps.empty());
  setF64(IST_trig_delay, 0, 0.0);
}

TEST_F(Editing, GateLengthBelowItsLimitIsClippedWithTheKeyboardLockedForOneAndAHalfSeconds) {
  const int element = 6;   // channel B, gate 3
  setF64(IST_sense_timeGatingLength, element, -5);   // -5 us as typed
  display_deNormalizeTime(2, element, IST_sense_timeGatingLength);
  EXPECT_DOUBLE_EQ(f64(IST_sense_timeGatingLength, element), f64(IST_sense_timeGatingLength_min, 0));
  EXPECT_EQ(popUps(), (std::vector<std::string>{" Value clipped to lower limit ", ""}));
  EXPECT_EQ(clearedAFs, 1);
  EXPECT_EQ(keyOrder(), kTimedLock);
  EXPECT_GE(lockedSeconds(), 1.45);
  EXPECT_LT(lockedSeconds(), 3.0);
  setF64(IST_sense_timeGatingLength, element, 0.0);
}

TEST_F(Editing, FrequenciesNormaliseToGigahertzFromOneGigahertzOn) {
  const struct {
    double hertz, shown;
  } cases[] = {{1e9, 1}, {999999999.999, 999.999999999}, {50e6, 50}, {18e9, 18}};
  const double before = f64(IST_conf_frequency, 1);
  for (const auto& c : cases) {
    setF64(IST_conf_frequency, 1, c.hertz);
    display_setUpNormalisedFrequency(1);
    EXPECT_NEAR(f64(IST_display_freq, 1), c.shown, 1e-9) << c.hertz;
  }
  setF64(IST_conf_frequency, 1, before);
}

TEST_F(Editing, SampleCountsAreClippedAndSnappedToHundredMillions) {
  const struct {
    double typed;
    int unit;
    double stored;
    const char* popUp;   // null: none, no lock
  } cases[] = {
      {0.05, 0, 1e8, " Counts out of range \nvalue clipped to lower limit"},
      {2.34, 0, 2.3e9, nullptr},
      {2.35, 0, 2.4e9, nullptr},
      {12, 0, 1e10, " Counts out of range \nvalue clipped to upper limit"},
      {250, 1, 3e8, nullptr},
  };
  for (const auto& c : cases) {
    keySteps.clear();
    setF64(IST_sample_counts, 0, c.typed);
    display_deNormalizedSampleCounts(c.unit, IST_sample_counts);
    EXPECT_DOUBLE_EQ(f64(IST_sample_counts, 0), c.stored) << c.typed;
    if (c.popUp != nullptr) {
      EXPECT_EQ(popUps(), (std::vector<std::string>{"", c.popUp})) << c.typed;
      EXPECT_EQ(keyOrder(), kTimedLock) << c.typed;
      EXPECT_GE(lockedSeconds(), 2.45) << c.typed;
    } else {
      EXPECT_TRUE(popUps().empty()) << c.typed;
      EXPECT_TRUE(keySteps.empty()) << c.typed;
    }
  }
  setF64(IST_sample_counts, 0, 999999);
  display_normalizedSampleCounts(IST_sample_counts);
  EXPECT_DOUBLE_EQ(f64(IST_sample_counts, 0), 0);
  setF64(IST_sample_counts, 0, 2.3e9);
  display_normalizedSampleCounts(IST_sample_counts);
  EXPECT_DOUBLE_EQ(f64(IST_sample_counts, 0), 2300);
  setF64(IST_sample_counts, 0, 1e8);
}

TEST_F(Editing, MarkerReferenceSumOfAHundredIsRefusedAndTheSavedValuePutBack) {
  writeEnum(IST_inputSettingsChannel, 0, 1);
  writeEnum(IST_traceCtrl_gateNoEnum, 0, 2);
  const int element = 1 * 4 + 2;
  setF64(IST_marker2_ref, element, 40);
  const struct {
    double typed, stored;
    bool refused;
  } cases[] = {{60, 25, true}, {59.9, 59.9, false}, {100, 25, true}};
  for (const auto& c : cases) {
    setF64(IST_marker1_ref, element, 25);
    display_saveCurrentIState(IST_marker1_ref, nullptr, element);
    setF64(IST_marker1_ref, element, c.typed);
    display_markerRefPercentage(element, IST_marker1_ref);
    EXPECT_DOUBLE_EQ(f64(IST_marker1_ref, element), c.stored) << c.typed;
    std::vector<std::string> expected{""};
    if (c.refused) expected.push_back(" Data out of range \n No change ");
    EXPECT_EQ(popUps(), expected) << c.typed;
    // Act-on after a marker reference calls no handler and sets nothing.
    display_actOnCurrentIState();
    EXPECT_DOUBLE_EQ(f64(IST_marker1_ref, element), c.stored) << c.typed;
  }
  setF64(IST_marker1_ref, element, 0);
  setF64(IST_marker2_ref, element, 0);
  writeEnum(IST_inputSettingsChannel, 0, 0);
  writeEnum(IST_traceCtrl_gateNoEnum, 0, 0);
}

TEST_F(Editing, LinearEntryStartsAtTheMultiplierOfItsValue) {
  const struct {
    double value;
    int units;
    int32_t multiplier;
  } cases[] = {{0.004, 1, 5}, {1.0, 1, 6}, {0.0, 1, 0}, {-2.0, 1, 0}, {0.5, 3, 6},
               {1e-16, 1, 0}, {2e18, 1, 12}, {999.0, 1, 6}, {1000.0, 1, 7}};
  for (const auto& c : cases) {
    setF64(IST_disp_wind_met_upp, 0, c.value);
    display_setAFunSuffix(&AFUN_anaMax, c.units, IST_disp_wind_met_upp, 0);
    EXPECT_EQ(windows.wattsMultiplier, c.multiplier) << c.value;
    EXPECT_EQ(readEnum(IST_current_watts_multiplier, 0), c.multiplier) << c.value;
  }
}

TEST_F(Editing, LinearEntryIsScaledToTheTerminatorKeyAndApplied) {
  const struct {
    double entered;   // IST_linear_editing_value, watts at the starting multiplier
    int32_t start, key;
    double applied;
  } cases[] = {
      {0.003, 5, 4, 3e-6},              // 3 with the uW key
      {1.2345678e-3, 5, 5, 1.234e-3},   // cut to three decimals of mW
      {1.2345678, 6, 7, 1234.5678},     // kilowatts: not cut
      {1.2345678e-3, 5, 13, 1.2345678e-3},
  };
  windows.activeWindow = 1;
  for (const auto& c : cases) {
    floatSets.clear();
    windows.editIst = IST_disp_wind_met_upp;
    windows.editIndex = 1;
    windows.wattsMultiplier = c.start;
    setF64(IST_linear_editing_value, 0, c.entered);
    writeEnum(IST_current_watts_multiplier, 0, c.key);
    display_unitsScaling();
    ASSERT_EQ(floatSets.size(), 1u) << c.entered;
    EXPECT_EQ(floatSets[0].record, &AFUN_anaMax);
    EXPECT_NEAR(floatSets[0].value, c.applied, c.applied * 1e-12) << c.entered;
    EXPECT_EQ(floatSets[0].suffix, SUFF_watt);
    EXPECT_EQ(floatSets[0].mode, FP2_USE_SOPC);
    EXPECT_EQ(floatSets[0].subs, (std::vector<int>{2}));   // the lower frame
    EXPECT_EQ(windows.wattsMultiplier, 13);
  }
}

TEST_F(Editing, CancelledGateLengthOfChannelBGateThreeIsRestoredThroughItsActiveFunction) {
  const int element = 6;
  setF64(IST_sense_timeGatingLength, element, 0.00025);
  display_saveCurrentIState(IST_sense_timeGatingLength, nullptr, element);
  EXPECT_EQ(windows.editIst, IST_sense_timeGatingLength);
  EXPECT_EQ(windows.editIndex, element);
  display_normalizeTime(element, IST_sense_timeGatingLength);
  EXPECT_DOUBLE_EQ(f64(IST_sense_timeGatingLength, element), 250);
  display_restoreCurrentIState();
  ASSERT_EQ(floatSets.size(), 1u);
  EXPECT_EQ(floatSets[0].record, &AFUN_timeGatingLength);
  EXPECT_DOUBLE_EQ(floatSets[0].value, 0.00025);
  EXPECT_EQ(floatSets[0].suffix, SUFF_sec);
  EXPECT_EQ(floatSets[0].subs, (std::vector<int>{2, 3}));
  // A second cancel repeats the first.
  display_restoreCurrentIState();
  ASSERT_EQ(floatSets.size(), 2u);
  EXPECT_EQ(floatSets[1].subs, (std::vector<int>{2, 3}));
  setF64(IST_sense_timeGatingLength, element, 0.0);
}

TEST_F(Editing, SavedEditsWithoutAnActiveFunctionAreWrittenBackOrLeftAlone) {
  // The bus address goes straight back into the state.
  const int32_t address = readState<int32_t>(IST_qxibAddress, 0, nox_I32, 0);
  display_saveCurrentIState(IST_qxibAddress, nullptr, 0);
  writeState<int32_t>(IST_qxibAddress, 0, nox_I32, 7);
  display_restoreCurrentIState();
  EXPECT_EQ(readState<int32_t>(IST_qxibAddress, 0, nox_I32, 0), address);
  // A meter limit's entry edited only the linear copy: the cancel sets nothing.
  setF64(IST_disp_wind_met_upp, 1, 0.25);
  display_saveCurrentIState(IST_disp_wind_met_upp, nullptr, 3);
  EXPECT_DOUBLE_EQ(f64(IST_linear_editing_value, 0), 0.25);
  EXPECT_DOUBLE_EQ(windows.savedReal, 0.25);
  display_restoreCurrentIState();
  EXPECT_TRUE(floatSets.empty());
  // A host name is only recorded.
  display_saveCurrentIState(IST_lanHostNameStr, nullptr, 0);
  EXPECT_EQ(windows.editIst, IST_lanHostNameStr);
  display_restoreCurrentIState();
  EXPECT_TRUE(floatSets.empty());
}

// The legacy language allows filter lengths up to 512 (the length's low 16 bits); a longer entry
// is limited with a six-second message that drops the keys typed meanwhile, and the cancel that
// follows sets 512 through the filter's record.
TEST_F(Editing, LegacyLanguageLimitsTheFilterLengthTo512WithATimedMessage) {
  const int32_t language = readEnum(IST_lang_mode, 0);
  const struct {
    int32_t language, length;
    const Is_IdStruct* edited;
  } passes[] = {{0, 600, IST_sense_average_count},    // SCPI: any length
                {1, 512, IST_sense_average_count},
                {1, 65536 + 512, IST_sense_average_count},
                {1, 600, IST_trig_level}};             // another entry
  for (const auto& c : passes) {
    SCOPED_TRACE(testing::Message() << c.language << " " << c.length);
    writeEnum(IST_lang_mode, 0, c.language);
    writeState<int32_t>(IST_sense_average_count, 1, nox_I32, c.length);
    display_saveCurrentIState(c.edited, nullptr, 1);
    EXPECT_EQ(FP_filterAvgTest(), 0);
    EXPECT_TRUE(popUps().empty());
    EXPECT_TRUE(keySteps.empty());
  }
  writeEnum(IST_lang_mode, 0, 1);
  writeState<int32_t>(IST_sense_average_count, 1, nox_I32, 513);
  display_saveCurrentIState(IST_sense_average_count, nullptr, 1);
  EXPECT_EQ(windows.savedInteger, 513);
  EXPECT_EQ(FP_filterAvgTest(), 1);
  EXPECT_EQ(windows.savedInteger, 512);
  EXPECT_EQ(popUps(), (std::vector<std::string>{"In QX519A Language,\nmaximum filter length\nallowed is 512.", ""}));
  EXPECT_EQ(keyOrder(), kTimedLock);
  EXPECT_GE(lockedSeconds(), 5.95);
  EXPECT_LT(lockedSeconds(), 8.0);
  display_restoreCurrentIState();
  ASSERT_EQ(floatSets.size(), 1u);
  EXPECT_EQ(floatSets[0].record, &AFUN_setFilter);
  EXPECT_DOUBLE_EQ(floatSets[0].value, 512.0);
  EXPECT_EQ(floatSets[0].subs, (std::vector<int>{2}));
  writeState<int32_t>(IST_sense_average_count, 1, nox_I32, 4);
  writeEnum(IST_lang_mode, 0, language);
}

// The ended delay entry goes through the trigger's delay handler with the element as its suffix:
// with neither channel on a real trigger source the handler refuses it and puts the trigger's
// own delay back, which a mere state write would not. A cancel goes back through the delay's
// record with that suffix.
TEST_F(Editing, EndedTriggerDelayEntryGoesThroughItsHandler) {
  setF64(IST_trig_delay, 0, 0.0);
  display_saveCurrentIState(IST_trig_delay, nullptr, 0);
  setF64(IST_trig_delay, 0, 20);   // 20 ms as typed
  display_deNormalizeTime(1, 0, IST_trig_delay);
  EXPECT_NEAR(f64(IST_trig_delay, 0), 0.02, 1e-15);
  display_actOnCurrentIState();
  EXPECT_DOUBLE_EQ(f64(IST_trig_delay, 0), 0.0);
  display_restoreCurrentIState();
  ASSERT_EQ(floatSets.size(), 1u);
  EXPECT_EQ(floatSets[0].record, &AFUN_trigDelay);
  EXPECT_DOUBLE_EQ(floatSets[0].value, 0.0);
  EXPECT_EQ(floatSets[0].suffix, SUFF_sec);
  EXPECT_EQ(floatSets[0].subs, (std::vector<int>{1}));
  setF64(IST_trig_delay, 0, 0.0);
}

// Each cancel sets the saved value through the parameter's own records, with the element's
// sub-ops, the companion flag with it.
TEST_F(Editing, CancelPutsTheSavedValueBackThroughTheParametersRecords) {
  struct Set {
    const Fp2_AFPtr* record;
    double value;
    const Fp2_SuffixData* suffix;
    uint8_t mode;
    std::vector<int> subs;
  };
  auto sets = [](std::initializer_list<Set> l) { return std::vector<Set>(l); };
  writeEnum(IST_inputSettingsChannel, 0, 1);
  writeEnum(IST_traceCtrl_gateNoEnum, 0, 2);
  const struct Case {
    const char* name;
    const Is_IdStruct* parameter;
    const Is_IdStruct* companion;
    uint16_t index;
    std::function<void()> before;   // the values the save sees
    std::function<void()> edit;     // what the entry changed afterwards
    std::vector<Set> expected;
  } cases[] = {
      {"video average count and state", IST_sense_videoAvgCount, IST_sense_videoAvgState, 1,
       [] { writeState<uint16_t>(IST_sense_videoAvgCount, 1, nox_U16, 16), writeBool(IST_sense_videoAvgState, 1, true); },
       [] { writeState<uint16_t>(IST_sense_videoAvgCount, 1, nox_U16, 64), writeBool(IST_sense_videoAvgState, 1, false); },
       sets({{&AFUN_videoAvgCount, 16, SUFF_watt, FP2_USE_SOPC, {2}},
             {&AFUN_videoAvgState, 1, nullptr, FP2_USE_SOPC, {2}}})},
      {"display offset of window 3", IST_calc_gain_mag, IST_calc_gain_state, 2,
       [] { setF64(IST_calc_gain_mag, 2, 2.5), writeBool(IST_calc_gain_state, 2, true); },
       [] { setF64(IST_calc_gain_mag, 2, 7.0); },
       sets({{&AFUN_displayOffset, 2.5, SUFF_plainNumber, FP2_USE_SOPC, {3}},
             {&AFUN_displayOffsetOnOff, 1, nullptr, FP2_USE_SOPC, {3}}})},
      // The offsets and the hysteresis are held as ratios and edited in dB: the saved ratio goes
      // back as a plain number, which their units do not convert.
      {"channel offset of channel B", IST_sense_corr_gain2_mag, IST_sense_corr_gain2_state, 1,
       [] { setF64(IST_sense_corr_gain2_mag, 1, 1.9952623149688795), writeBool(IST_sense_corr_gain2_state, 1, true); },
       [] { setF64(IST_sense_corr_gain2_mag, 1, 5.0); },
       sets({{&AFUN_Offset, 1.9952623149688795, SUFF_plainNumber, FP2_USE_SOPC, {2}},
             {&AFUN_OffsetOnOff, 1, nullptr, FP2_USE_SOPC, {2}}})},
      {"trigger hysteresis of channel B", IST_trig_hysteresis, nullptr, 1,
       [] { setF64(IST_trig_hysteresis, 1, 1.5); },
       [] { setF64(IST_trig_hysteresis, 1, 1.9); },
       sets({{&AFUN_trigHysteresis, 1.5, SUFF_plainNumber, FP2_USE_SOPC, {2}}})},
      {"trace scale of a dB trace", IST_sense_traceYScaleDiv, nullptr, 1,
       [] { setF64(IST_sense_traceYScaleDiv, 1, 3.0), writeEnum(IST_trac_unit, 1, 1); },
       [] { setF64(IST_sense_traceYScaleDiv, 1, 5.0); },
       sets({{&AFUN_traceYScaleDiv_dB, 3.0, SUFF_watt, FP2_USE_SOPC, {2}}})},
      {"trace scale of a watt trace", IST_sense_traceYScaleDiv, nullptr, 1,
       [] { setF64(IST_sense_traceYScaleDiv, 1, 3.0), writeEnum(IST_trac_unit, 1, 0); },
       [] {},
       sets({{&AFUN_traceYScaleDiv_W, 3.0, SUFF_watt, FP2_USE_SOPC, {2}}})},
      {"cal factor of channel B", IST_sense_corr_gain1_mag, nullptr, 1,
       [] { setF64(IST_sense_corr_gain1_mag, 1, 0.97); },
       [] {},
       sets({{&AFUN_calFacChB, 0.97, SUFF_watt, FP2_USE_TABLES, {}}})},
      {"marker 1 reference of gate 3", IST_marker1_ref, nullptr, 6,
       [] { setF64(IST_marker1_ref, 6, 30.0); },
       [] {},
       sets({{&AFUN_marker1RefAutoGate3Setting, 30.0, SUFF_refPercentage, FP2_USE_SOPC, {7}}})},
      {"gate 2 start of channel B", IST_sense_timeGatingStart, nullptr, 5,
       [] { setF64(IST_sense_timeGatingStart, 5, 2e-5); },
       [] { setF64(IST_sense_timeGatingStart, 5, 20); },
       sets({{&AFUN_timeGatingStart, 2e-5, SUFF_sec, FP2_USE_SOPC, {2, 2}}})},
      {"sensor mode of channel B", IST_sense_sensorMode, nullptr, 1,
       [] { writeEnum(IST_sense_sensorMode, 1, 0); },
       [] { writeEnum(IST_sense_sensorMode, 1, 1); },
       sets({{&AFUN_sense_sensorMode, 0, nullptr, FP2_USE_SOPC, {2}}})},
      {"marker 2 reference of gate 4", IST_marker2_ref, nullptr, 1,
       [] { setF64(IST_marker2_ref, 1, 80.0), writeEnum(IST_traceCtrl_gateNoEnum, 0, 3); },
       [] { writeEnum(IST_traceCtrl_gateNoEnum, 0, 2); },
       sets({{&AFUN_marker2RefAutoGate3Setting, 80.0, SUFF_refPercentage, FP2_USE_SOPC, {2}}})},
      {"sample count", IST_sample_counts, nullptr, 0,
       [] { setF64(IST_sample_counts, 0, 4e8); },
       [] {},
       sets({{&AFUN_sampleCounts, 4e8, SUFF_unitLessCounts, FP2_USE_SOPC, {1}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    display_saveCurrentIState(c.parameter, c.companion, c.index);
    c.edit();
    floatSets.clear();
    display_restoreCurrentIState();
    ASSERT_EQ(floatSets.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(floatSets[i].record, c.expected[i].record) << i;
      EXPECT_DOUBLE_EQ(floatSets[i].value, c.expected[i].value) << i;
      EXPECT_EQ(floatSets[i].suffix, c.expected[i].suffix) << i;
      EXPECT_EQ(floatSets[i].mode, c.expected[i].mode) << i;
      EXPECT_EQ(floatSets[i].subs, c.expected[i].subs) << i;
    }
  }
  // The trace scale's save gave the linear entry its copy.
  setF64(IST_sense_traceYScaleDiv, 1, 4.0);
  display_saveCurrentIState(IST_sense_traceYScaleDiv, nullptr, 1);
  EXPECT_DOUBLE_EQ(f64(IST_linear_editing_value, 0), 4.0);
  writeEnum(IST_inputSettingsChannel, 0, 0);
  writeEnum(IST_traceCtrl_gateNoEnum, 0, 0);
  writeEnum(IST_trac_unit, 1, 0);
}

// The trace length has no record of its own: a cancel writes the saved length back and applies it
// through the length's handler, so a length the ended entry had applied leaves the channel too,
// with its X scale per division.
TEST_F(Editing, CancelledTraceLengthGoesBackIntoTheChannel) {
  Channel* c = channelA;
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->sensorRecord, nullptr);
  const auto kind = c->sensorRecord->kind.load();
  const auto type = c->sensorRecord->type.load();
  const auto mode = c->measMode.load();
  c->sensorRecord->kind = SENSOR_KIND_EEPROM;   // a peak sensor on its peak path takes lengths
  c->sensorRecord->type = SENSOR_QUIGGLE;
  c->measMode = PEAK_MODE;
  setF64(IST_sense_traceLength, 0, 1e-4);
  c->traceLength = 1e-4;
  display_saveCurrentIState(IST_sense_traceLength, nullptr, 0);
  setF64(IST_sense_traceLength, 0, 5e-4);   // the entry's length, applied
  display_actOnCurrentIState();
  ASSERT_DOUBLE_EQ(c->traceLength, 5e-4);
  display_restoreCurrentIState();
  EXPECT_DOUBLE_EQ(f64(IST_sense_traceLength, 0), 1e-4);
  EXPECT_DOUBLE_EQ(c->traceLength, 1e-4);
  EXPECT_DOUBLE_EQ(f64(IST_sense_traceXScaleDiv, 0), 1e-5);
  EXPECT_TRUE(floatSets.empty());
  c->sensorRecord->kind = kind;
  c->sensorRecord->type = type;
  c->measMode = mode;
}

TEST_F(Editing, FrequencyEntryWithinItsLimitsIsAppliedAtOnce) {
  const double before = f64(IST_conf_frequency, 1);
  windows.freqChannel = 1;
  windows.editIst = IST_display_freq;
  setF64(IST_display_freq, 1, 2.5);
  const auto started = Clock::now();
  display_setFrequency(2);
  // Well under a notice's 2.5 s, with room for a loaded host.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 1.5);
  EXPECT_DOUBLE_EQ(f64(IST_conf_frequency, 1), 2.5e9);
  EXPECT_TRUE(popUps().empty());
  // Beyond the upper limit: the limit, with its notice for 2.5 s.
  setF64(IST_display_freq, 1, 5000);
  const auto clipped = Clock::now();
  display_setFrequency(2);
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - clipped).count(), 2.45);
  EXPECT_DOUBLE_EQ(f64(IST_conf_frequency, 1), f64(IST_conf_frequency_max, 1));
  EXPECT_EQ(popUps(), (std::vector<std::string>{" Freq out of range \nvalue clipped to upper limit", ""}));
  setF64(IST_conf_frequency, 1, before);
}

TEST_F(Editing, ImpossibleUnitsAndParametersStopWithAnAssertion) {
  setF64(IST_trig_delay, 0, 5);
  const struct {
    const char* name;
    std::function<void()> call;
    const char* expression;
  } cases[] = {
      {"time unit 4", [] { display_deNormalizeTime(4, 0, IST_trig_delay); }, "0"},
      {"time of an untimed parameter", [] { display_deNormalizeTime(0, 0, IST_calc_gain_mag); }, "0"},
      {"frequency unit 3", [] { display_setFrequency(3); }, "0"},
      {"count unit 2", [] { display_deNormalizedSampleCounts(2, IST_sample_counts); }, "0"},
      {"power units 4", [] { display_setAFunSuffix(&AFUN_anaMax, 4, IST_disp_wind_met_upp, 0); }, "0"},
      {"no parameter", [] { display_saveCurrentIState(nullptr, nullptr, 0); }, "istate != IS_NO_ISID"},
      {"unlisted parameter", [] { display_saveCurrentIState(IST_conf_frequency, nullptr, 0); }, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(disptest::assertionOf(c.call), c.expression) << c.name;
  EXPECT_DOUBLE_EQ(f64(IST_trig_delay, 0), 5) << "nothing stored";
  setF64(IST_trig_delay, 0, 0);
  windows.editIst = IST_conf_frequency;
  EXPECT_EQ(disptest::assertionOf([] { display_unitsScaling(); }), "0") << "scaling an unlisted parameter";
  EXPECT_EQ(disptest::assertionOf([] { display_restoreCurrentIState(); }), "0") << "restoring it";
}

// The gate helpers report in a 0.75 s pop-up: perpetual gating on a gate, which then refuses a
// one-shot placement of that gate, and off again.
TEST_F(Editing, PerpetualGatingMakesAOneShotAutoGateOfItsGateFail) {
  const struct {
    std::function<void()> call;
    std::vector<std::string> shown;
  } steps[] = {
      {[] { display_perpetualGatingToggle(1, 2, 1); }, {" Perpetual Gating On ", ""}},
      {[] { display_setAutoGate(1, 2); }, {" Auto Gate \n Failed ", ""}},
      {[] { display_perpetualGatingToggle(1, 2, 0); }, {" Perpetual Gating Off ", ""}},
  };
  for (const auto& step : steps) {
    const auto started = Clock::now();
    step.call();
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - started).count(), 0.7);
    EXPECT_EQ(popUps(), step.shown);
  }
  EXPECT_EQ(channels[1]->perpetualGateActive, 0);
}

}  // namespace
