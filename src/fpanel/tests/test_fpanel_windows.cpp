// Window feeds and measurement function, trigger and acquisition menu availability, perpetual
// gating, and the trace feed, scale and sample refresh.
#include <algorithm>
#include <cstring>
#include <functional>

#include "src/fpanel/tests/fpanel_env.h"
#include "src/meas/calculate.h"
#include "src/meas/ccdf.h"
#include "src/meas/ccdf_window_calls.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/maths.h"
#include "src/meas/trigger.h"
#include "src/meas/window.h"

namespace {

// Checks how front-panel routines turn feeds, sensors, trigger settings, gates and trace layouts
// into window functions, menu availability and redraw requests. Tests write state entries and fill
// channel, sensor or window records, call one routine, and read the result back from the state,
// the display double's request bits or its call log. Some routines answer from the state and
// others from the records, so a test has to fill the source its routine reads, and at times both.
// These objects are shared between tests, so the fixtures put back what they changed.
std::string mathExpr(int w) {
  // Zero-filled, so a read that stores nothing yields an empty string, which matches none of the
  // expected expressions.
  char text[64] = {};
  istateHandle->lockedGet(istateHandle, IST_calc_math_expr, text, w, nox_STRING);
  return text;
}

::window* record(int w) { return calc_instance()->windows[w]; }

// Both channels start on the peak path, so a feed can move between them without its mode being
// changed; a test that wants the average path sets it for the channel concerned.
class Feeds : public fpt::Env {
 protected:
  void SetUp() override {
    fpt::Env::SetUp();
    for (Channel* c : channels) c->measMode = PEAK_MODE;
  }
  void TearDown() override {
    for (Channel* c : channels) c->measMode = AVERAGE_MODE;
    // There are two feeds for each of four windows, stored at 2 * window + feed, which makes eight
    // entries.
    for (int i = 0; i < 8; ++i) writeEnum(IST_calc_measMode, i, 0);
    fpt::Env::TearDown();
  }
  // Writes both feeds of a window, so window 2 uses entries 4 and 5. Function 0 means a single
  // feed and 1 a combination; combination 2 is the ratio and 3 the difference.
  void feeds(int w, int32_t c1, int32_t c2, int32_t function, int32_t combination) {
    writeEnum(IST_calc_feedChannel, 2 * w, c1);
    writeEnum(IST_calc_feedChannel, 2 * w + 1, c2);
    writeEnum(IST_feedFunction, w, function);
    writeEnum(IST_feedCombination, w, combination);
  }
};

TEST_F(Feeds, FunctionCodeAndExpressionFollowTheFeeds) {
  struct Case {
    int window;
    int32_t c1, c2, function, combination;
    int32_t code;
    const char* expr;
  };
  // With function 0 the second feed and the combination have no effect: feeds 1 and 1 with
  // combination 3 still give code 1 and "(SENS2)". For two feeds the order matters, so A/B is 8
  // and B/A is 9, while A-B is 10 and B-A is 11.
  const Case cases[] = {
      {1, 1, 0, 1, 2, 9, "(SENS2/SENS1)"}, {0, 1, 0, 0, 2, 1, "(SENS2)"},
      {0, 1, 1, 0, 3, 1, "(SENS2)"},       {2, 0, 1, 0, 3, 0, "(SENS1)"},
      {3, 0, 0, 1, 2, 3, "(SENS1/SENS1)"}, {3, 1, 1, 1, 2, 4, "(SENS2/SENS2)"},
      {2, 0, 1, 1, 2, 8, "(SENS1/SENS2)"}, {0, 0, 0, 1, 3, 5, "(SENS1-SENS1)"},
      {0, 1, 1, 1, 3, 6, "(SENS2-SENS2)"}, {1, 0, 1, 1, 3, 10, "(SENS1-SENS2)"},
      {1, 1, 0, 1, 3, 11, "(SENS2-SENS1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    feeds(c.window, c.c1, c.c2, c.function, c.combination);
    fpanel_setFunctionFromFeeds(c.window);
    EXPECT_EQ(readEnum(IST_function, c.window), c.code);
    EXPECT_EQ(mathExpr(c.window), c.expr);
  }
  // The loop left code 6 on window 0 and 11 on window 1, so reading 0 from both afterwards proves
  // that each of the two change routines worked the function out again.
  feeds(0, 0, 1, 0, 2);
  fpanel_feedFunctionChange(0);
  feeds(1, 0, 1, 0, 2);
  fpanel_feedCombinationChange(1);
  EXPECT_EQ(readEnum(IST_function, 0), 0);
  EXPECT_EQ(readEnum(IST_function, 1), 0);
}

TEST_F(Feeds, MovingAPeakFeedToAnAveragePathChannelRequestsModeZeroFirst) {
  feeds(2, 0, 0, 1, 3);
  fpanel_setFunctionFromFeeds(2);
  // Entry 5 is window 2, feed 1. The mode is held both in this state and in the window record's
  // line, and both are set to 1 so that the feed counts as a peak measurement before it moves.
  writeEnum(IST_calc_measMode, 5, 1);
  record(2)->line[1].measType = 1;
  channels[1]->measMode = AVERAGE_MODE;
  writeEnum(IST_calc_feedChannel, 5, 1);
  // The arguments are feed 1 and window 2. Channel B is on the average path, so the feed's mode
  // falls to 0, and the function changes from A-A, code 5, to A-B, code 10.
  fpanel_feedChannelChange(1, 2);
  EXPECT_EQ(readEnum(IST_calc_measMode, 5), 0);
  EXPECT_EQ(readEnum(IST_function, 2), 10);
  // To a channel on the peak path nothing is requested.
  writeEnum(IST_calc_measMode, 5, 1);
  record(2)->line[1].measType = 1;
  channels[0]->measMode = PEAK_MODE;
  writeEnum(IST_calc_feedChannel, 5, 0);
  fpanel_feedChannelChange(1, 2);
  EXPECT_EQ(readEnum(IST_calc_measMode, 5), 1);
  EXPECT_EQ(readEnum(IST_function, 2), 5);
}

TEST_F(Feeds, MeasurementModeOfAFeedIsLimitedByTheOtherChannel) {
  struct Case {
    int32_t function;
    int32_t otherChannel;
    m_mode_t otherMode;
    int32_t max;
  };
  // The upper limit drops to 1 in one case only: a difference of two channels whose other channel
  // is on the average path. With both feeds on one channel, or a single feed, it stays at 3 even
  // though that channel is set to average.
  const Case cases[] = {{10, 1, AVERAGE_MODE, 1}, {10, 1, PEAK_MODE, 3}, {5, 0, AVERAGE_MODE, 3},
                        {1, 0, AVERAGE_MODE, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    record(1)->function = c.function;
    record(1)->line[1].channel = c.otherChannel;
    channels[c.otherChannel]->measMode = c.otherMode;
    // Starts outside the valid range, so a limit routine that returns OK without storing a value
    // is noticed.
    int32_t up = -1, low = -1;
    EXPECT_EQ(fpanel_measModeLimitUp(&up, nullptr, istateHandle, 2), hap_OK);   // window 1, feed 0
    EXPECT_EQ(fpanel_measModeLimitLow(&low, nullptr, istateHandle, 2), hap_OK);
    EXPECT_EQ(up, c.max);
    EXPECT_EQ(low, 0);
    // Puts the channel back on the peak path, so the next row changes only the channel it names.
    channels[c.otherChannel]->measMode = PEAK_MODE;
  }
}

TEST_F(Feeds, RatioRecorderAndWindowKindQuestions) {
  record(0)->function = 9;
  EXPECT_TRUE(fpanel_isRatioMeasurement(0));
  // Function 9 is a ratio by itself. A difference such as 10 becomes one only when the first line
  // measures type 2, the peak-to-average ratio.
  record(0)->function = 10;
  record(0)->line[0].measType = 0;
  EXPECT_FALSE(fpanel_isRatioMeasurement(0));
  record(0)->line[0].measType = 2;
  EXPECT_TRUE(fpanel_isRatioMeasurement(0));
  record(0)->line[0].measType = 0;
  record(0)->function = 0;
  // Output 2 reads as 0 from the selection routine, just as output 0 does, so only the validity
  // question tells the two apart.
  for (int32_t out : {0, 1, 2}) {
    writeEnum(IST_calc_recorderOutput, 3, out);
    EXPECT_EQ(fpanel_selectedRecorderOutput(3), out == 1 ? 1 : 0);
    EXPECT_EQ(fpanel_isValidRecorderOutput(3), out != 2);
  }
  // The upper frame shows the analog meter at position 2, the lower a trace at position 1; the
  // frames' other positions hold the dummy.
  displayDouble_layOut({0, 4, 2, 0}, {0, 1});
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(fpanel_windowIsAnalog(w), w == 2) << w;
    EXPECT_EQ(fpanel_windowIsTrace(w), w == 1) << w;
  }
  // Window numbers outside 0 to 3 must answer false, on either side of the range.
  EXPECT_FALSE(fpanel_windowIsAnalog(4));
  EXPECT_FALSE(fpanel_windowIsTrace(-1));
  displayDouble_reset();
}

// ---- trigger and acquisition menus ----

constexpr sensor_type_t kQuiggle = SENSOR_QUIGGLE;

class Menus : public fpt::Env {
 protected:
  void TearDown() override {
    for (int ch = 0; ch < 2; ++ch) {
      writeEnum(IST_acquisitionMode, ch, 2);
      writeEnum(IST_trig_source, ch, 5);
      writeEnum(IST_sense_sensorMode, ch, 0);
      channels[ch]->measMode = AVERAGE_MODE;
      detect(ch, SENSOR_KIND_ANALOG, SENSOR_T330X_A, AVERAGE_MODE);
    }
    fpt::Env::TearDown();
  }
  static void detect(int ch, int32_t kind, sensor_type_t type, m_mode_t mode) {
    sensor* s = channels[ch]->sensorRecord;
    s->setDetection(s, kind, type, 0);
    // Written after setDetection, so the path given by the test stands whatever the detection
    // leaves in the record.
    s->mode = mode;
  }
};

// Sensor path, channel mode and stored peak-path selection are separate inputs that need not
// agree: the Quiggle rows join a peak sensor to an average channel, and the BUS row has a peak
// sensor with the peak-path state at 0.
struct ChannelState {
  int32_t kind;
  sensor_type_t type;
  m_mode_t sensorMode;    // the sensor's own path
  m_mode_t channelMode;   // the channel's measurement mode
  int32_t acquisition;    // 0 single, 1 continuous, 2 free run
  int32_t source;
  int32_t peakPath;       // IST_sense_sensorMode
};

struct MenuCase {
  const char* name;
  ChannelState a, b;
  int triggered;
  int selectedSource;
  bool settingsValid;
  bool statistics;
  bool acqnA, acqnB;
  bool checks[3];   // EXTernal for the triggered channel, INT1 for A, INT2 for B
};

TEST_F(Menus, AvailabilityFollowsChannelsSensorsAndModes) {
  const ChannelState analogCont{SENSOR_KIND_ANALOG, SENSOR_T330X_A, AVERAGE_MODE, AVERAGE_MODE, 1, 0, 0};
  const ChannelState freeRunAvg{SENSOR_KIND_ANALOG, SENSOR_T330X_A, AVERAGE_MODE, AVERAGE_MODE, 2, 0, 0};
  const ChannelState none{SENSOR_KIND_NONE, SENSOR_T330X_A, AVERAGE_MODE, AVERAGE_MODE, 1, 0, 0};
  const ChannelState peakInt2{SENSOR_KIND_EEPROM, SENSOR_T330X_A, PEAK_MODE, PEAK_MODE, 1, 1, 1};
  const ChannelState quiggleFree{SENSOR_KIND_EEPROM, kQuiggle, PEAK_MODE, AVERAGE_MODE, 2, 0, 1};
  const ChannelState quiggleCont{SENSOR_KIND_EEPROM, kQuiggle, PEAK_MODE, AVERAGE_MODE, 1, 0, 1};
  const ChannelState busSource{SENSOR_KIND_ANALOG, SENSOR_T330X_A, PEAK_MODE, AVERAGE_MODE, 1, 3, 0};
  const ChannelState peakFree{SENSOR_KIND_EEPROM, SENSOR_T330X_A, PEAK_MODE, PEAK_MODE, 2, 0, 1};
  // The rows differ in few inputs, so each shows what one of them decides. A channel without a
  // sensor hands the trigger to B. A free-run Quiggle on B hides B's acquisition menu and makes
  // the statistics settings valid, and the same sensor on continuous does neither.
  const MenuCase cases[] = {
      {"both free run", freeRunAvg, freeRunAvg, 0, 0, false, false, true, true, {false, false, false}},
      {"A without sensor, B triggered", none, peakInt2, 1, 1, true, false, true, true, {true, false, true}},
      {"BUS source", busSource, freeRunAvg, 0, 0, false, false, true, true, {true, true, false}},
      {"INT1 on the average path", analogCont, analogCont, 0, 0, true, false, true, true, {true, false, false}},
      {"INT2 with B in free run", peakInt2, peakFree, 0, 1, true, false, true, true, {true, true, false}},
      {"free-run Quiggle on B", analogCont, quiggleFree, 0, 0, true, true, true, false, {true, false, false}},
      {"continuous Quiggle on B", analogCont, quiggleCont, 0, 0, true, false, true, true, {true, false, true}},
      {"free-run Quiggle on A, B free run", quiggleFree, freeRunAvg, 0, 0, false, true, true, true, {false, false, false}},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ChannelState* states[2] = {&c.a, &c.b};
    for (int ch = 0; ch < 2; ++ch) {
      const ChannelState& s = *states[ch];
      detect(ch, s.kind, s.type, s.sensorMode);
      channels[ch]->measMode = s.channelMode;
      writeEnum(IST_acquisitionMode, ch, s.acquisition);
      writeEnum(IST_trig_source, ch, s.source);
      writeEnum(IST_sense_sensorMode, ch, s.peakPath);
    }
    // The answers below rest on the acquisition mode, so the test first makes sure that the
    // trigger module sees the value just written, and stops if it does not.
    ASSERT_EQ(trigger_getAcquisitionMode(0), c.a.acquisition);
    EXPECT_EQ(fpanel_getTriggeredChannel(), c.triggered);
    EXPECT_EQ(fpanel_selectedTriggerSource(), c.selectedSource);
    // A source is real when the selection hands back the stored value unchanged. In the BUS row 3
    // is stored but 0 is selected, so the answer there is false.
    EXPECT_EQ(fpanel_isRealTriggerSource(), c.selectedSource == readEnum(IST_trig_source, c.triggered));
    EXPECT_EQ(fpanel_isTriggerSettingsValid(), c.settingsValid);
    EXPECT_EQ(fpanel_isStatSettTriggerSettingsValid(), c.statistics);
    EXPECT_EQ(fpanel_showAcqnMenu(0), c.acqnA);
    EXPECT_EQ(fpanel_showAcqnMenu(1), c.acqnB);
    EXPECT_EQ(fpanel_checkTriggerSource(2, c.triggered), c.checks[0]);
    EXPECT_EQ(fpanel_checkTriggerSource(0, 0), c.checks[1]);
    EXPECT_EQ(fpanel_checkTriggerSource(1, 1), c.checks[2]);
    // Stays 0 in every row, even where B is the triggered channel, so the two questions are not
    // interchangeable.
    EXPECT_EQ(fpanel_triggerSettingsChannel(), 0);
  }
}

TEST_F(Menus, OnlySignalSourcesMayBeChosen) {
  detect(0, SENSOR_KIND_EEPROM, SENSOR_T330X_A, PEAK_MODE);
  detect(1, SENSOR_KIND_EEPROM, SENSOR_T330X_A, PEAK_MODE);
  writeEnum(IST_acquisitionMode, 0, 1);
  writeEnum(IST_acquisitionMode, 1, 1);
  // Both channels have peak sensors and continuous acquisition, so nothing but the source number
  // itself can be the ground for refusal.
  for (int source : {3, 4, 5, 7, 8, -1}) EXPECT_FALSE(fpanel_checkTriggerSource(source, 0)) << source;
  // INTernal designates channel B here: refused while B runs free.
  EXPECT_TRUE(fpanel_checkTriggerSource(6, 0));
  writeEnum(IST_acquisitionMode, 1, 2);
  EXPECT_FALSE(fpanel_checkTriggerSource(6, 0));
  // A Quiggle sensor off the peak path allows only the external input.
  detect(0, SENSOR_KIND_EEPROM, kQuiggle, PEAK_MODE);
  // The sensor record still says peak here; it is the stored selection that takes the Quiggle
  // sensor off the peak path. INT1 is then refused, and setting the state back to 1 allows it
  // again.
  writeEnum(IST_sense_sensorMode, 0, 0);
  EXPECT_FALSE(fpanel_checkTriggerSource(0, 0));
  EXPECT_TRUE(fpanel_checkTriggerSource(2, 0));
  writeEnum(IST_sense_sensorMode, 0, 1);
  EXPECT_TRUE(fpanel_checkTriggerSource(0, 0));
  EXPECT_TRUE(fpanel_isSensorOnPeakPath(0));
  // Channel B also has a peak sensor record but its stored selection was not set, so the question
  // is answered from the state and not from the record.
  EXPECT_FALSE(fpanel_isSensorOnPeakPath(1));
}

TEST_F(Menus, AcquisitionMenuWithDifferentMeasurementModes) {
  detect(0, SENSOR_KIND_ANALOG, SENSOR_T330X_A, AVERAGE_MODE);
  detect(1, SENSOR_KIND_ANALOG, SENSOR_T330X_A, AVERAGE_MODE);
  channels[0]->measMode = AVERAGE_MODE;
  channels[1]->measMode = PEAK_MODE;
  writeEnum(IST_acquisitionMode, 0, 2);
  writeEnum(IST_acquisitionMode, 1, 1);
  // With differing measurement modes, A's menu is hidden while B runs continuously, although A
  // itself is in free run. Once B is in free run too, it appears.
  EXPECT_FALSE(fpanel_showAcqnMenu(0));
  writeEnum(IST_acquisitionMode, 1, 2);
  EXPECT_TRUE(fpanel_showAcqnMenu(0));
  // One Quiggle, equal modes: hidden for an average channel while the other is not free.
  channels[1]->measMode = AVERAGE_MODE;
  detect(0, SENSOR_KIND_EEPROM, kQuiggle, PEAK_MODE);
  writeEnum(IST_acquisitionMode, 1, 1);
  EXPECT_FALSE(fpanel_showAcqnMenu(0));
  // A Quiggle sensor on both channels brings the menu back, although B's acquisition is still 1.
  detect(1, SENSOR_KIND_EEPROM, kQuiggle, PEAK_MODE);
  EXPECT_TRUE(fpanel_showAcqnMenu(0));
}

// ---- perpetual gating ----

class Gates : public fpt::Env {
 protected:
  void TearDown() override {
    // Gate states are separate entries looked up by channel and gate, so all eight are cleared; a
    // gate left on would change what the next test finds active.
    for (int ch = 0; ch < 2; ++ch)
      for (int g = 0; g < 4; ++g) writeEnum(fpanel_perpetualGateState(ch, g), 0, 0);
    writeEnum(IST_inputSettingsChannel, 0, 0);
    fpt::Env::TearDown();
  }
  // Returns all four gates in order, so that one comparison shows both the gate switched on and
  // the one that had to go off.
  static std::vector<int> states(int ch) {
    std::vector<int> out;
    for (int g = 0; g < 4; ++g) out.push_back(readEnum(fpanel_perpetualGateState(ch, g), 0));
    return out;
  }
};

TEST_F(Gates, AtMostOnePerpetualGatePerChannel) {
  fpanel_perpetualGatingSetGates(0, 0, 1);
  fpanel_perpetualGatingSetGates(1, 1, 1);
  // Switching gate 2 on clears gate 0 of the same channel and leaves gate 1 of channel B alone.
  fpanel_perpetualGatingSetGates(0, 2, 1);
  EXPECT_EQ(states(0), (std::vector<int>{0, 0, 1, 0}));
  EXPECT_EQ(states(1), (std::vector<int>{0, 1, 0, 0}));
  // Switching off a gate that is already off must not touch the active one, so gate 2 stays on.
  fpanel_perpetualGatingSetGates(0, 3, 0);
  EXPECT_EQ(states(0), (std::vector<int>{0, 0, 1, 0}));
  fpanel_perpetualGatingSetGates(0, 2, 0);
  EXPECT_EQ(states(0), (std::vector<int>{0, 0, 0, 0}));
  fpanel_perpetualGatingSetGates(7, 3, 1);   // any channel other than 0 is B
  EXPECT_EQ(states(1), (std::vector<int>{0, 0, 0, 1}));
  for (int gate : {4, -1}) fpanel_perpetualGatingSetGates(0, gate, 1);
  EXPECT_EQ(states(0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(states(1), (std::vector<int>{0, 0, 0, 1}));
}

TEST_F(Gates, QueriesFollowTheInputSettingsChannel) {
  EXPECT_FALSE(fpanel_isAnyPerpetualGateStateActive());
  // With no gate on, the active gate reads as 3, the same number as when gate 3 really is on. A
  // caller has to ask whether any gate is active before using the number.
  EXPECT_EQ(fpanel_activePerpetualGateState(), 3);
  fpanel_perpetualGatingSetGates(0, 1, 1);
  EXPECT_TRUE(fpanel_isAnyPerpetualGateStateActive());
  EXPECT_EQ(fpanel_activePerpetualGateState(), 1);
  // Only the selected channel changes here. Gate 1 of channel A is still on, but the questions now
  // look at B and find nothing.
  writeEnum(IST_inputSettingsChannel, 0, 1);
  EXPECT_EQ(fpanel_inputSettingsCh(), 1);
  EXPECT_FALSE(fpanel_isAnyPerpetualGateStateActive());
  EXPECT_EQ(fpanel_activePerpetualGateState(), 3);
  fpanel_perpetualGatingSetGates(1, 3, 1);
  EXPECT_TRUE(fpanel_isAnyPerpetualGateStateActive());
  EXPECT_EQ(fpanel_activePerpetualGateState(), 3);
  writeEnum(IST_traceCtrl_gateNoEnum, 0, 2);
  EXPECT_EQ(fpanel_gateSel(), 2);
  writeEnum(IST_traceCtrl_gateNoEnum, 0, 0);
}

TEST_F(Gates, ToggleSetsTheStateThenSwitchesTheDisplay) {
  displayDouble_takeCalls();
  fpanel_perpetualGatingToggle(1, 2, 1);
  EXPECT_EQ(states(1), (std::vector<int>{0, 0, 1, 0}));
  const auto calls = displayDouble_takeCalls();
  // Exactly one display call, carrying channel 1 and gate 2, so the switch is not repeated and
  // does not reach another gate.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "perpetualGatingToggle");
  EXPECT_EQ(calls[0].a, 1);
  EXPECT_EQ(calls[0].b, 2);
}

// ---- trace feed, scale and sample refresh ----

class Trace : public fpt::Env {
 protected:
  void TearDown() override {
    displayDouble_reset();
    fpt::Env::TearDown();
  }
};

TEST_F(Trace, SameFeedChangesNothing) {
  displayDouble_takeCalls();
  for (auto& r : displayDouble.windowItemRequests) r = 0;
  // The stored feed already equals the one requested next, so the change has to end before any
  // display call or redraw request.
  writeEnum(IST_disp_traceFeed, 1, 1);
  fpanel_traceFeedChange(1, 1);
  EXPECT_TRUE(displayDouble_takeCalls().empty());
  for (auto& r : displayDouble.windowItemRequests) EXPECT_EQ(r.load(), 0u);
}

TEST_F(Trace, LowerWindowToBRedrawsBothLowerTraceSlots) {
  displayDouble_layOut({0, 4, 0, 4}, {0, 0});
  for (auto& r : displayDouble.windowItemRequests) r = 0;
  displayDouble_takeCalls();
  fpanel_traceFeedChange(1, 1);
  EXPECT_EQ(displayDouble.windowChannel[1].load(), 1);
  EXPECT_EQ(readEnum(IST_disp_traceFeed, 1), 1) << "the feed the display reads";
  // The redraw request is a bit mask with one bit per window item: bits 6 and 3 give 64 + 8 = 72,
  // and the comparison is exact, so an additional item would fail as well.
  const uint32_t items = (1u << 6) | (1u << 3);
  EXPECT_EQ(displayDouble.windowItemRequests[1].load(), items);
  // Positions 1 and 3 both belong to the lower frame, so a feed change on frame 1 marks both when
  // both hold a trace, and leaves 0 and 2 unmarked.
  EXPECT_EQ(displayDouble.windowItemRequests[3].load(), items);
  EXPECT_EQ(displayDouble.windowItemRequests[0].load(), 0u);
  EXPECT_EQ(displayDouble.windowItemRequests[2].load(), 0u);
  std::vector<std::string> names;
  for (const auto& c : displayDouble_takeCalls()) names.push_back(c.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "traceFeedChangeRequest"), names.end());
}

// Only the positions that hold a trace window of the new feed are redrawn: a frame's hidden
// position holds the dummy, though its frame shows a trace.
TEST_F(Trace, FeedChangeRedrawsThePositionsThatShowTheNewFeedsTrace) {
  constexpr uint32_t kItems = (1u << 6) | (1u << 3);
  struct Case {
    const char* name;
    int32_t slots[4];       // kinds at positions 0..3
    int32_t channels[2];    // the feeds the frames show before the change
    int window, feed;
    uint32_t marked[4];
  };
  // What counts is the feed a trace shows after the change, not the frame that was changed. With B
  // already in the upper frame, moving the lower one to B marks positions 0 and 3; with A in the
  // upper frame only position 3 is marked.
  const Case cases[] = {
      {"lower trace at 3", {1, 0, 0, 4}, {0, 0}, 1, 1, {0, 0, 0, kItems}},
      {"lower trace at 1", {1, 4, 0, 0}, {0, 0}, 1, 1, {0, kItems, 0, 0}},
      {"upper trace at 2, lower numeric", {0, 1, 4, 0}, {1, 1}, 0, 0, {0, 0, kItems, 0}},
      {"both frames trace, upper already B", {4, 0, 0, 4}, {1, 0}, 1, 1, {kItems, 0, 0, kItems}},
      {"both frames trace, upper A", {4, 0, 0, 4}, {0, 0}, 1, 1, {0, 0, 0, kItems}},
      {"no trace shown", {1, 0, 0, 2}, {0, 0}, 1, 1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    displayDouble_reset();
    displayDouble_layOut(c.slots, c.channels);
    // Cleared after the layout and not before, so requests made while laying out the windows do
    // not count as the feed change's own.
    for (auto& r : displayDouble.windowItemRequests) r = 0;
    fpanel_traceFeedChange(c.window, c.feed);
    EXPECT_EQ(displayDouble.windowChannel[c.window].load(), c.feed);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(displayDouble.windowItemRequests[p].load(), c.marked[p]) << "position " << p;
  }
}

TEST_F(Trace, FeedSelectionFollowsTheActiveWindowsHalf) {
  // The two halves hold opposite feeds, so mixing them up would fail for every window: 0 and 2
  // read the first entry, 1 and 3 the second.
  displayDouble.windowChannel[0] = 1;
  displayDouble.windowChannel[1] = 0;
  for (int w : {0, 2}) {
    displayDouble.activeWindow = w;
    EXPECT_EQ(fpanel_traceFeedSelection(), 1);
  }
  for (int w : {1, 3}) {
    displayDouble.activeWindow = w;
    EXPECT_EQ(fpanel_traceFeedSelection(), 0);
  }
}

TEST_F(Trace, YScaleFromTheLimitsInBothUnits) {
  writeState<double>(IST_sens_trac_lim_upp, 1, nox_F64, 10e-3);
  writeState<double>(IST_sens_trac_lim_low, 1, nox_F64, 0.1e-3);
  // The form redraws the limit field of the new units and the scale; the small panel follows.
  auto redraws = [] {
    std::vector<std::string> r;
    // Keeps only the two redraw calls and ignores the others. A negative argument stands for a
    // call without a field number, so no number is added to its name.
    for (const auto& c : displayDouble_takeCalls())
      if (c.name == "drawTraceSetupField" || c.name == "synchronizeSmallTraceSetup")
        r.push_back(c.name + (c.a >= 0 ? " " + std::to_string(c.a) : ""));
    return r;
  };
  writeEnum(IST_trac_unit, 1, 1);
  EXPECT_EQ(fpanel_traceUnits(1), 1);
  displayDouble_takeCalls();
  fpanel_synchronizeTraceScaleFields(1);
  // On the logarithmic unit 10 mW is 10 dBm and 0.1 mW is -10 dBm; the span of 20 dB over ten
  // divisions is 2, which is stored after conversion through cvtDbmToWatts.
  EXPECT_NEAR(readState<double>(IST_sense_traceYScaleDiv, 1, nox_F64, 0), cvtDbmToWatts(2.0), 1e-12);
  EXPECT_EQ(redraws(), (std::vector<std::string>{"drawTraceSetupField 0", "drawTraceSetupField 2",
                                                 "synchronizeSmallTraceSetup"}));
  writeEnum(IST_trac_unit, 1, 0);
  fpanel_synchronizeTraceScaleFields(1);
  // On the linear unit the same limits give (10 - 0.1) / 10 = 0.99 mW per division, with no
  // conversion.
  EXPECT_NEAR(readState<double>(IST_sense_traceYScaleDiv, 1, nox_F64, 0), 0.99e-3, 1e-15);
  EXPECT_EQ(redraws(), (std::vector<std::string>{"drawTraceSetupField 1", "drawTraceSetupField 2",
                                                 "synchronizeSmallTraceSetup"}));
  writeEnum(IST_trac_unit, 1, 1);
}

// The recording lambda captures nothing, so the selected marker has to go into a variable at
// namespace scope.
std::atomic<int> ccdfSelected{0};

// The arrow keys alternate the cursor ((current + 1) modulo 2): through the evaluator each
// routine's function code stores it in its own parameter and its callback selects it on the
// window, the tags window (recorded by the display double) or the CCDF marker windows (through
// the calls the display installs, recorded here).

TEST_F(Trace, CursorChangesStoreAndSelectThroughTheirFunctionCodes) {
  // Returns the last cursor selected and empties the log. With no selection it gives -1, which
  // matches neither cursor, so a call that is not made cannot pass as cursor 0.
  auto tagsSelected = [] {
    int last = -1;
    for (const auto& c : displayDouble_takeCalls())
      if (c.name == "tagsSelectCursor") last = c.a;
    return last;
  };
  struct Case {
    const char* what;
    int16_t (*change)(int);
    const Is_IdStruct* own;
    const Is_IdStruct* other;
    std::function<int()> selected;
  } cases[] = {
      {"trace control", fpanel_traceCtrlCursorChange, IST_traceCtrl_cursorNo, IST_CCDFtraceCtrl_cursorNo,
       tagsSelected},
      {"CCDF", fpanel_CCDFtraceCtrlCursorChange, IST_CCDFtraceCtrl_cursorNo, IST_traceCtrl_cursorNo,
       [] { return ccdfSelected.load(); }},
  };
  // The CCDF windows' selection as the display installs it, recorded.
  static const CcdfWindowCalls recorder{[](int m) { ccdfSelected = m; }, [](int) {}, [] {}};
  // The exchange installs the recorder and hands back the earlier pointer in one step; that
  // pointer is stored again at the end. The recorder is static, so its address stays valid while
  // it is installed.
  const CcdfWindowCalls* installed = ccdfWindowCalls.exchange(&recorder);
  for (const Case& c : cases) {
    writeEnum(c.own, 0, 0);
    writeEnum(c.other, 0, 0);
    ccdfSelected = 0;
    displayDouble_takeCalls();
    for (int press = 0; press < 3; ++press) {
      // Starting from 0, the three presses give 1, 0 and 1, so both the step forward and the wrap
      // back are covered.
      const int next = (readEnum(c.own, 0) + 1) % 2;
      EXPECT_EQ(c.change(next), hap_OK) << c.what;
      EXPECT_EQ(readEnum(c.own, 0), next) << c.what;
      EXPECT_EQ(c.selected(), next) << c.what;
      // The other routine's parameter must stay 0 through all presses, which shows that the two
      // cursors do not share storage.
      EXPECT_EQ(readEnum(c.other, 0), 0) << c.what;
    }
  }
  EXPECT_TRUE(takeErrors().empty());
  writeEnum(IST_traceCtrl_cursorNo, 0, 0);
  writeEnum(IST_CCDFtraceCtrl_cursorNo, 0, 0);
  ccdfWindowCalls.store(installed);
}

// The CCDF control of a channel without an acquisition board ignores the switch; the stored
// selection is what these channels show.
TEST_F(Trace, SampleRefreshStoresTheSelection) {
  // Returns to 0 after 1 and then jumps to 3, so each value has to replace the one before it and
  // is stored as given.
  for (int mode : {0, 1, 0, 3}) {
    EXPECT_EQ(fpanel_sampleRefreshSelect(mode), hap_OK);
    EXPECT_EQ(readEnum(IST_sampleRefresh_select, 0), mode);
  }
  fpanel_sampleRefreshSelect(1);
}

}  // namespace
