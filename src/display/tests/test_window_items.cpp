// The information items of the measurement windows with the display task running on the
// simulated LCD: which update bits a changed setting sets, what the next cycles draw (read back
// from the display list's nodes and off the glass), the function, frequency and cal-factor texts
// and the trigger items. The channels run without acquisition boards; their sensor records are
// set by hand. Upper frame numeric (window 0 at position 0), lower frame numeric (window 1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/lcd/lcdController.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/measwnd.h"
#include "src/display/sarvek/display.h"
#include "src/display/tests/assert_capture.h"
#include "src/display/tests/lcd_probe.h"
#include "src/display/wnditems.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/meas_env.h"
#include "src/meas/window.h"

namespace {

sim::LcdController* lcd = nullptr;
int dispTask = 0;

class WindowItemsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(true);
    ASSERT_FALSE(HasFatalFailure());
    displayCycleTicks = 1;
    lcdprobe::startDisplay(lcd, dispTask, 20);
    ASSERT_FALSE(HasFatalFailure());
    fpWindows->windowFormat[0] = 0;
    fpWindows->windowFormat[1] = 0;
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }

  void SetUp() override {
    ASSERT_NE(display, nullptr);
    for (int p = 0; p < 4; ++p) {
      writeBool(IST_calc_rel_state, p, false);
      writeBool(IST_calc_gain_state, p, false);
      writeBool(IST_calc_lim_state, p, false);
    }
    for (int c = 0; c < 2; ++c) {
      writeBool(IST_sense_corr_dcycle_state, c, false);
      writeBool(IST_sense_corr_gain2_state, c, false);
      writeBool(IST_sense_corr_cset_state, c, false);
      writeBool(IST_sense_corr_cset2_state, c, false);
      writeEnum(IST_range_setting, c, 0);
      channels[c]->measMode = AVERAGE_MODE;
    }
    setFunction(0, 0);
    lcdprobe::waitCycles(2);
  }

  // The calculate window's function as the display reads it.
  static void setFunction(int position, int32_t function) {
    calc_instance()->windows[position]->function = function;
  }
  static numWnd* numAt(int position) { return static_cast<numWnd*>(display->measWnd[position]); }
  static bool visible(INT16 tag) {
    return (dsNodePool[tag].flags & (DsFlag::hidden | DsFlag::hiddenByAncestor)) == 0;
  }
  static bool itemShown(int position, int item) { return visible(numAt(position)->items[item]); }
  // The glass, once the task has drawn what was asked before the call.
  static lcdprobe::Frame glass() {
    lcdprobe::waitCycles(3);
    return lcdprobe::shown(*lcd);
  }
  static bool glassShows(const lcdprobe::Frame& f, int position, const char* text, int font) {
    return lcdprobe::shows(f, lcdprobe::boxOf(measWnd_frame(position)), text, font, 1);
  }
};

TEST_F(WindowItemsTest, ChangedSettingSetsItsBitInEveryPositionInUse) {
  struct Case {
    const Is_IdStruct* parameter;
    int bit;
  } cases[] = {{IST_sense_corr_dcycle_state, 7}, {IST_range_setting, 8},      {IST_sense_corr_gain2_state, 9},
               {IST_calc_gain_state, 9},         {IST_calc_rel_state, 10},    {IST_calc_measMode, 1},
               {IST_sense_sensorMode, 0},        {IST_acquisitionMode, 0},    {IST_trig_source, 0},
               {IST_trig_slope, 0},              {IST_final_measurement, 0}};
  ASSERT_EQ(display->measWnd[2], display->dummyWnd);
  ASSERT_EQ(display->measWnd[3], display->dummyWnd);
  for (const Case& c : cases) {
    // The task holds still while the bits are read.
    lcdprobe::holdDisplay(dispTask);
    for (int p = 0; p < 4; ++p) display->itemUpdates[p] = 0, display->lastIst[p] = nullptr;
    infoWindowUpdate(c.parameter);
    const uint16_t bit = static_cast<uint16_t>(1u << c.bit);
    EXPECT_EQ(display->itemUpdates[0].load(), bit) << c.bit;
    EXPECT_EQ(display->itemUpdates[1].load(), bit) << c.bit;
    EXPECT_EQ(display->itemUpdates[2].load(), 0u) << "a dummy position is not in use";
    EXPECT_EQ(display->itemUpdates[3].load(), 0u);
    if (c.bit == 0) {
      EXPECT_EQ(display->lastIst[0].load(), c.parameter);
      EXPECT_EQ(display->lastIst[2].load(), nullptr);
    }
    ASSERT_EQ(taskResume(dispTask), OK);
    lcdprobe::waitCycles(2);
    EXPECT_EQ(display->itemUpdates[0].load(), 0u) << "the next cycle takes the bit";
    EXPECT_EQ(display->lastIst[0].load(), nullptr);
  }
}

TEST_F(WindowItemsTest, NextCycleRedrawsExactlyTheItemsAsked) {
  ASSERT_FALSE(itemShown(0, 4));
  ASSERT_FALSE(itemShown(0, 1));
  writeBool(IST_calc_rel_state, 0, true);
  writeBool(IST_sense_corr_dcycle_state, 0, true);
  infoWindowUpdate(IST_calc_rel_state);
  const lcdprobe::Frame f = glass();
  EXPECT_TRUE(itemShown(0, 4)) << "relative shown";
  EXPECT_TRUE(glassShows(f, 0, "Rel", 2));
  EXPECT_FALSE(itemShown(0, 1)) << "duty cycle not asked for yet";
  EXPECT_FALSE(itemShown(1, 4)) << "window 1 is not relative";
  infoWindowUpdate(IST_sense_corr_dcycle_state);
  lcdprobe::waitCycles(3);
  EXPECT_TRUE(itemShown(0, 1));
  writeBool(IST_calc_rel_state, 0, false);
  writeBool(IST_sense_corr_dcycle_state, 0, false);
  infoWindowUpdate(IST_calc_rel_state);
  infoWindowUpdate(IST_sense_corr_dcycle_state);
  lcdprobe::waitCycles(3);
  EXPECT_FALSE(itemShown(0, 4));
  EXPECT_FALSE(itemShown(0, 1));
}

TEST_F(WindowItemsTest, AnnunciatorsFollowTheChannelsOfTheFunction) {
  // Range hold on channel B only: a function of A hides it, of B or of both shows it.
  writeEnum(IST_range_setting, 1, 1);
  struct Case {
    int32_t function;
    bool shown;
  } cases[] = {{0, false}, {1, true}, {3, false}, {4, true}, {8, true}, {11, true}};
  for (const Case& c : cases) {
    setFunction(0, c.function);
    infoWindowUpdate(IST_range_setting);
    lcdprobe::waitCycles(3);
    EXPECT_EQ(itemShown(0, 2), c.shown) << "function " << c.function;
  }
  // Offset: the window's own offset shows it whatever the channels say.
  setFunction(0, 0);
  writeBool(IST_calc_gain_state, 0, true);
  infoWindowUpdate(IST_calc_gain_state);
  lcdprobe::waitCycles(3);
  EXPECT_TRUE(itemShown(0, 3));
  writeBool(IST_calc_gain_state, 0, false);
  infoWindowUpdate(IST_calc_gain_state);
  lcdprobe::waitCycles(3);
  EXPECT_FALSE(itemShown(0, 3));
}

TEST_F(WindowItemsTest, LimitItemsFollowStateAndValue) {
  struct Case {
    bool state;
    int32_t value;
    bool over, under;
  } cases[] = {{true, 1, true, false}, {true, 2, false, true}, {true, 0, false, false}, {false, 1, false, false}};
  for (const Case& c : cases) {
    writeBool(IST_calc_lim_state, 0, c.state);
    writeEnum(IST_limits, 0, c.value);
    ASSERT_EQ(readEnum(IST_limits, 0), c.value);
    display_markWindowItem(display, 0, 2);
    lcdprobe::waitCycles(3);
    EXPECT_EQ(itemShown(0, 5), c.over) << c.state << "," << c.value;
    EXPECT_EQ(itemShown(0, 6), c.under) << c.state << "," << c.value;
  }
}

TEST_F(WindowItemsTest, UnknownOrMissingParameterIsAnAssertion) {
  EXPECT_EQ(disptest::assertionOf([] { infoWindowUpdate(IST_conf_frequency); }), "0");
  EXPECT_EQ(disptest::assertionOf([] { infoWindowUpdate(nullptr); }), "istate != IS_NO_ISID");
}

TEST_F(WindowItemsTest, FunctionTextNamesFeedsAndPeakGates) {
  window* w = calc_instance()->windows[0];
  writeEnum(IST_calc_feedChannel, 0, 0);
  writeEnum(IST_calc_feedChannel, 1, 1);
  w->line[0].gate = 3;
  w->line[1].gate = 2;
  writeEnum(IST_trig_source, 0, 0);
  writeEnum(IST_trig_source, 1, 0);
  // The frequency text stands where a five-letter function text ends.
  display_nullFreqInfo(0);
  struct Case {
    int32_t function;
    bool aPeak, bPeak;
    int32_t sourceA;
    const char* text;
  } cases[] = {{8, true, false, 0, "A3/B"},   {8, true, true, 0, "A3/B2"}, {10, false, true, 0, "A-B2"},
               {0, true, false, 5, "A"},      {0, true, false, 6, "A3"},   {9, false, false, 0, "A/B"}};
  for (const Case& c : cases) {
    channels[0]->measMode = c.aPeak ? PEAK_MODE : AVERAGE_MODE;
    channels[1]->measMode = c.bPeak ? PEAK_MODE : AVERAGE_MODE;
    writeEnum(IST_trig_source, 0, c.sourceA);
    ASSERT_EQ(readEnum(IST_trig_source, 0), c.sourceA);
    ASSERT_EQ(readEnum(IST_trig_source, 1), 0);
    setFunction(0, c.function);
    display_markWindowItem(display, 0, 5);
    const lcdprobe::Frame f = glass();
    EXPECT_TRUE(glassShows(f, 0, c.text, 1))
        << "function " << c.function << " text " << c.text;
  }
  writeEnum(IST_trig_source, 0, 5);
  writeEnum(IST_trig_source, 1, 5);
  EXPECT_EQ(disptest::assertionOf([] { display_functionStringUpdate(0, 7); }), "0");
}

TEST_F(WindowItemsTest, FrequencyForms) {
  struct Case {
    double hz;
    const char* text;
  } cases[] = {{999.996e6, "1.0GHz"}, {999.994e6, "1000.0MHz"}, {999.4, "999.4Hz"},
               {1500.0, "1.5kHz"},    {50e6, "50.0MHz"},        {2e12, "2.0THz"}};
  for (const Case& c : cases) {
    writeState<double>(IST_conf_frequency, 0, nox_F64, c.hz);
    ASSERT_EQ(readState<double>(IST_conf_frequency, 0, nox_F64, 0.0), c.hz);
    char text[16];
    formatFreq(0, text);
    EXPECT_STREQ(text, c.text) << c.hz;
  }
  writeState<double>(IST_conf_frequency, 0, nox_F64, 50e6);
}

TEST_F(WindowItemsTest, FrequencyEventDrawsTheCalFactorOrTheTableState) {
  sensor* s = channels[0]->sensorRecord;
  writeState<double>(IST_conf_frequency, 0, nox_F64, 1e9);
  writeState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 1.0);
  writeState<uint16_t>(IST_sense_corr_cset2_sel, 0, nox_U16, 2);
  writeEnum(IST_calc_feedChannel, 0, 0);
  calc_instance()->windows[0]->line[0].channel = 0;
  struct Case {
    int32_t kind;
    bool offsetTable;
    std::vector<const char*> lines;
  } cases[] = {{SENSOR_KIND_ANALOG, false, {"CF: 100.0%"}},
               {SENSOR_KIND_ANALOG, true, {"CF: 100.0%", "1.0GHz(C)"}},
               {SENSOR_KIND_EEPROM, false, {"1.0GHz"}},
               {SENSOR_KIND_EEPROM, true, {"1.0GHz", "(C)"}}};
  for (const Case& c : cases) {
    s->setDetection(s, c.kind, c.kind == SENSOR_KIND_ANALOG ? SENSOR_T330X_A : SENSOR_PELLIN, 0);
    writeBool(IST_sense_corr_cset2_state, 0, c.offsetTable);
    processFreqInfo(0);
    const lcdprobe::Frame f = glass();
    for (const char* line : c.lines)
      EXPECT_TRUE(glassShows(f, 0, line, 2))
          << c.kind << "," << c.offsetTable << ": " << line;
    EXPECT_TRUE(itemShown(0, 0));
  }
  s->setDetection(s, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  writeBool(IST_sense_corr_cset2_state, 0, false);
  writeState<double>(IST_conf_frequency, 0, nox_F64, 50e6);
}

TEST_F(WindowItemsTest, TriggerItemsFollowPathModeAndSource) {
  writeEnum(IST_trig_slope, 0, 0);
  struct Case {
    int32_t sensorMode, acquisition, source;
    bool glyph, letter;
    const char* text;
  } cases[] = {{0, 2, 0, false, false, nullptr},   // average path, free run: nothing
               {1, 1, 0, true, true, "A"},
               {1, 1, 1, true, true, "B"},
               {1, 1, 2, true, true, "E"},
               {1, 1, 6, true, true, "E"},          // the second external input
               {1, 1, 5, false, false, nullptr},    // immediate: no slope or source
               {1, 2, 0, true, false, nullptr}};    // free run on the peak path: the state glyph
  for (const Case& c : cases) {
    writeEnum(IST_sense_sensorMode, 0, c.sensorMode);
    writeEnum(IST_acquisitionMode, 0, c.acquisition);
    writeEnum(IST_trig_source, 0, c.source);
    if (readEnum(IST_sense_sensorMode, 0) != c.sensorMode || readEnum(IST_acquisitionMode, 0) != c.acquisition ||
        readEnum(IST_trig_source, 0) != c.source) {
      ADD_FAILURE() << "set-up refused: " << c.sensorMode << "," << c.acquisition << "," << c.source;
      continue;
    }
    infoWindowUpdate(IST_trig_source);
    const lcdprobe::Frame f = glass();
    const std::string what = std::to_string(c.sensorMode) + "," + std::to_string(c.acquisition) + "," +
                             std::to_string(c.source);
    EXPECT_EQ(itemShown(0, 7), c.glyph) << what;
    EXPECT_EQ(itemShown(0, 8), c.letter) << what;
    if (c.text != nullptr) {
      EXPECT_TRUE(glassShows(f, 0, c.text, 2)) << what;
    }
  }
  writeEnum(IST_trig_source, 0, 5);
  writeEnum(IST_acquisitionMode, 0, 2);
  writeEnum(IST_sense_sensorMode, 0, 0);
}

TEST_F(WindowItemsTest, MeasurementUpdateRedrawsOnlyWhenNoRunningMeasurementWill) {
  writeEnum(IST_meas_units, 0, 0);
  writeState<uint16_t>(IST_disp_wind_res_uint16, 0, nox_U16, 4);
  struct Case {
    int32_t acquisition;
    double watts;
    const char* text;
    bool drawn;
  } cases[] = {{2, 1.2345e-3, "1.235", false}, {1, 2.5e-3, "2.500", true}};
  for (const Case& c : cases) {
    writeEnum(IST_acquisitionMode, 0, c.acquisition);
    ASSERT_EQ(readEnum(IST_acquisitionMode, 0), c.acquisition);
    writeState<double>(IST_final_measurement, 0, nox_F64, c.watts);
    display_measurementUpdate(0, 0);
    const lcdprobe::Frame f = glass();
    EXPECT_EQ(glassShows(f, 0, c.text, 0), c.drawn) << "acquisition " << c.acquisition;
  }
  writeEnum(IST_acquisitionMode, 0, 2);
}

}  // namespace
