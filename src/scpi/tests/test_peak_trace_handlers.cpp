// Gates, trace limits and scales, marker powers and the DISPlay formats against
// the real channel and calculate tasks on the simulated motherboard; the display calls go to the
// display double, which records them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/meas/calculate.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"
#include "src/meas/tests/board_env.h"
#include "src/scpi/channel_events.h"

namespace {

const Nox_IntAlignStruct kA{{1, 0, 0, 0}};
const Nox_IntAlignStruct kB{{2, 0, 0, 0}};
constexpr double kStep = 1.0023028502;

std::vector<std::string> takeErrors() {
  std::vector<std::string> out;
  for (int i = 0; i < 40; ++i) {
    char text[256] = {};
    int16_t number = 0;
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    if (number == 0) break;
    out.push_back(std::to_string(number) + "," + text);
  }
  return out;
}

double f64(const Is_IdStruct* d, int e) { return readState<double>(d, e, nox_F64, -1.0); }
void setF64(const Is_IdStruct* d, int e, double v) { writeState<double>(d, e, nox_F64, v); }

class PeakTraceHandlers : public ::testing::Test {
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
      peakSensor(ch);
      ch->traceActive = 0;
      ch->traceStatus = 0;
      writeEnum(IST_sense_sensorMode, e, 1);
      writeEnum(IST_sense_speed, e, 0);
      writeEnum(IST_trig_source, e, 5);
      writeEnum(IST_trac_unit, e, 1);
      setF64(IST_sens_trac_lim_upp, e, 0.1);
      setF64(IST_sens_trac_lim_low, e, 1e-8);
      setF64(IST_sense_traceYScaleDiv, e, 0.00501187);
      ch->traceLimUpper = 0.1;
      ch->traceLimLower = 1e-8;
      ch->traceUnit = 1;
    }
    displayDouble_reset();
    hrScpiHandle->clearStatus(hrScpiHandle);
    takeErrors();
  }
  static void peakSensor(Channel* ch) {
    ch->sensorRecord->setDetection(ch->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0);
    ch->measMode = PEAK_MODE;
  }
  static void analogSensor(Channel* ch) {
    ch->sensorRecord->setDetection(ch->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
    ch->measMode = AVERAGE_MODE;
  }
};

// ---- limits and scales ----

struct LimitCase {
  const char* what;
  int32_t unit;        // 0 W, 1 dBm
  bool upperCommand;   // TRACe:LIMit:UPPer, else LOWer
  double value;
  double upper, lower;  // afterwards
  double yScale;        // IST_sense_traceYScaleDiv afterwards
};

TEST_F(PeakTraceHandlers, LimitsStayOrderedAndSetTheYScaleOfTheUnit) {
  const LimitCase rows[] = {
      {"dBm: -20 dBm under +20 dBm is 4 dB a division", 1, false, 1e-5, 0.1, 1e-5, cvtDbmToWatts(4.0)},
      {"dBm: an upper limit on the lower one moves it 0.01 dB down", 1, true, 1e-8, 1e-8, 1e-8 / kStep,
       cvtDbmToWatts(0.001)},
      {"W: a lower limit above the upper one moves it 0.01 dB up", 0, false, 0.2, 0.2 * kStep, 0.2,
       (0.2 * kStep - 0.2) / 10.0},
      {"W: the Y scale is the span over ten divisions", 0, true, 0.05, 0.05, 1e-8, (0.05 - 1e-8) / 10.0},
  };
  for (const LimitCase& r : rows) {
    SetUp();
    writeEnum(IST_trac_unit, 0, r.unit);
    setF64(r.upperCommand ? IST_sens_trac_lim_upp : IST_sens_trac_lim_low, 0, r.value);
    const HapCode code = r.upperCommand ? sens_trac_lim_upp_c(&kA, istateHandle, r.value)
                                        : sens_trac_lim_low_c(&kA, istateHandle, r.value);
    EXPECT_EQ(hap_OK, code) << r.what;
    EXPECT_NEAR(r.upper, f64(IST_sens_trac_lim_upp, 0), r.upper * 1e-9) << r.what;
    EXPECT_NEAR(r.lower, f64(IST_sens_trac_lim_low, 0), r.lower * 1e-9) << r.what;
    EXPECT_NEAR(r.yScale, f64(IST_sense_traceYScaleDiv, 0), std::abs(r.yScale) * 1e-6) << r.what;
    EXPECT_NEAR(r.upper, channelA->traceLimUpper, r.upper * 1e-9) << r.what;
    EXPECT_NEAR(r.lower, channelA->traceLimLower, r.lower * 1e-9) << r.what;
  }
}

// A new limit redraws the limits of each position that shows a trace of the channel: the frame's
// other position holds the dummy, and a frame showing the other channel is left alone.
TEST_F(PeakTraceHandlers, LimitsRedrawThePositionsThatShowTheChannelsTrace) {
  struct Row {
    const char* what;
    int32_t slots[4];     // kinds at positions 0..3
    int32_t frames[2];    // the channel each frame shows
    uint32_t marked[4];   // item 3 of the position marked
  };
  const Row rows[] = {
      {"upper trace of A at 2", {1, 0, 4, 0}, {0, 1}, {0, 0, 1, 0}},
      {"both frames trace A, at 0 and 3", {4, 0, 0, 4}, {0, 0}, {1, 0, 0, 1}},
      {"lower trace of A at 1, upper of B at 0", {4, 4, 0, 0}, {1, 0}, {0, 1, 0, 0}},
      {"no trace", {1, 2, 0, 0}, {0, 0}, {0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SetUp();
    displayDouble_layOut(r.slots, r.frames);
    for (auto& m : displayDouble.windowItemRequests) m = 0;
    EXPECT_EQ(hap_OK, sens_trac_lim_low_c(&kA, istateHandle, 1e-5)) << r.what;
    for (int p = 0; p < 4; ++p)
      EXPECT_EQ(displayDouble.windowItemRequests[p].load() & (1u << 3), r.marked[p] << 3) << r.what << ", position " << p;
  }
  displayDouble_reset();
}

// The Y scale takes its unit from the display's trace set-up form while there is one, else from
// the channel's trace unit (dBm here): in W the upper limit moves, in dBm the lower one.
TEST_F(PeakTraceHandlers, YScaleTakesTheUnitOfTheTraceSetUpForm) {
  struct Row {
    int32_t formUnits;   // -1 no form
    double upper, lower;
  };
  const Row rows[] = {
      {0, 1e-8 + 10.0 * 0.01, 1e-8},
      {1, 0.1, cvtDbmToWatts(cvtWattsToDbm(0.1) - 10.0 * cvtWattsToDbm(0.01))},
      {-1, 0.1, cvtDbmToWatts(cvtWattsToDbm(0.1) - 10.0 * cvtWattsToDbm(0.01))},
  };
  for (const Row& r : rows) {
    SetUp();
    displayDouble.traceSetupUnits[0] = r.formUnits;
    displayDouble_takeCalls();
    EXPECT_EQ(hap_OK, sens_traceYScaleDiv_c(&kA, istateHandle, 0.01)) << r.formUnits;
    EXPECT_NEAR(r.upper, f64(IST_sens_trac_lim_upp, 0), r.upper * 1e-9) << r.formUnits;
    EXPECT_NEAR(r.lower, f64(IST_sens_trac_lim_low, 0), r.lower * 1e-9) << r.formUnits;
    bool gtcsRedrawn = false;
    for (const DisplayCall& d : displayDouble_takeCalls())
      gtcsRedrawn = gtcsRedrawn || (d.name == "redrawGtcsTraceFields" && d.a == 0);
    EXPECT_TRUE(gtcsRedrawn) << "a gate/trace-control window on channel A shows the new limits";
  }
  displayDouble_reset();
}

TEST_F(PeakTraceHandlers, RefusedLimitsAndTimesGoBackToWhatTheChannelApplies) {
  analogSensor(channelA);
  channelA->traceLength = 2e-4;
  setF64(IST_sense_traceLength, 0, 1e-3);
  EXPECT_EQ(HAP_HARDWARE_MISSING, sens_trac_time_c(&kA));
  EXPECT_EQ(2e-4, f64(IST_sense_traceLength, 0));
  setF64(IST_sens_trac_lim_low, 0, 1e-3);
  EXPECT_EQ(HAP_HARDWARE_MISSING, sens_trac_lim_low_c(&kA, istateHandle, 1e-3));
  EXPECT_EQ(1e-8, f64(IST_sens_trac_lim_low, 0));
  // A Pellin on the average path: settings conflict; the gate ladder the same.
  peakSensor(channelA);
  channelA->measMode = AVERAGE_MODE;
  channelA->gateTimes[2].start = 3e-6;
  setF64(IST_sense_timeGatingStart, 2, 1e-6);
  const Nox_IntAlignStruct gate3{{1, 3, 0, 0}};
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, sense_timeGatingStart_c(1e-6, istateHandle, &gate3));
  EXPECT_EQ(3e-6, f64(IST_sense_timeGatingStart, 2));
  const Nox_IntAlignStruct beyond{{3, 1, 0, 0}};
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, sens_trac_time_c(&beyond));
  // Accepted on the peak path: the length and X scale follow.
  channelA->measMode = PEAK_MODE;
  setF64(IST_sense_traceLength, 0, 1e-3);
  EXPECT_EQ(hap_OK, sens_trac_time_c(&kA));
  EXPECT_EQ(1e-3, channelA->traceLength);
  EXPECT_NEAR(1e-4, f64(IST_sense_traceXScaleDiv, 0), 1e-15);
}

TEST_F(PeakTraceHandlers, ScalesOutOfRangeReportAndChangeNothing) {
  // dBm units: 11 dB a division is above the 10 dB maximum.
  EXPECT_EQ(hap_OK, sens_traceYScaleDiv_bp_c(11.0, &kB, istateHandle));
  EXPECT_EQ(std::vector<std::string>{"-222,Data out of range;upper limit exceeded; no change"}, takeErrors());
  EXPECT_EQ(0.1, f64(IST_sens_trac_lim_upp, 1));
  EXPECT_EQ(1e-8, f64(IST_sens_trac_lim_low, 1));
  EXPECT_EQ(0.00501187, f64(IST_sense_traceYScaleDiv, 1));
  EXPECT_EQ(hap_OK, sens_traceYScaleDiv_bp_c(10.0, &kB, istateHandle));
  EXPECT_NEAR(20.0 - 100.0, cvtWattsToDbm(f64(IST_sens_trac_lim_low, 1)), 1e-9);
  double y = 0;
  EXPECT_EQ(hap_OK, sens_traceYScaleDiv_bp_q(&y, nullptr, &kB, f64(IST_sense_traceYScaleDiv, 1), 1e7, 1e-9, 0.01,
                                             0.00100023028502));
  EXPECT_NEAR(10.0, y, 1e-9);
  // Watts: the value is watts a division and the upper limit moves.
  writeEnum(IST_trac_unit, 1, 0);
  EXPECT_EQ(hap_OK, sens_traceYScaleDiv_bp_c(1e-3, &kB, istateHandle));
  EXPECT_NEAR(f64(IST_sens_trac_lim_low, 1) + 1e-2, f64(IST_sens_trac_lim_upp, 1), 1e-12);
  // X scale below its minimum: reported, refused, the trace length kept.
  setF64(IST_sense_traceLength, 1, 1e-4);
  channelB->traceLength = 1e-4;
  EXPECT_EQ(HAP_DUMMY_HAPPENING, sens_traceXScaleDiv_bp_c(1e-9, &kB, istateHandle));
  EXPECT_EQ(std::vector<std::string>{"-222,Data out of range;lower limit exceeded; no change"}, takeErrors());
  EXPECT_EQ(1e-4, f64(IST_sense_traceLength, 1));
  EXPECT_EQ(hap_OK, sens_traceXScaleDiv_bp_c(2e-5, &kB, istateHandle));
  EXPECT_NEAR(2e-4, f64(IST_sense_traceLength, 1), 1e-15);
  EXPECT_NEAR(2e-4, channelB->traceLength, 1e-15);
}

// The front panel's X scale: the length is ten divisions; the first shown trace view takes the
// span before the length is applied, and only then are its fields redrawn.
TEST_F(PeakTraceHandlers, FrontPanelXScaleGivesTheViewItsSpanThenAppliesTheLength) {
  for (const Nox_IntAlignStruct* s : {&kA, &kB}) {
    const int ch = s == &kA ? 0 : 1;
    SCOPED_TRACE(ch);
    displayDouble_takeCalls();
    EXPECT_EQ(hap_OK, sens_traceXScaleDiv_c(s, istateHandle, 3e-5));
    EXPECT_NEAR(3e-4, f64(IST_sense_traceLength, ch), 1e-15);
    EXPECT_NEAR(3e-4, channels[ch]->traceLength, 1e-15);
    std::vector<std::string> views;
    for (const DisplayCall& d : displayDouble_takeCalls())
      if (d.name.rfind("traceView", 0) == 0 && d.a == ch) views.push_back(d.name);
    EXPECT_EQ((std::vector<std::string>{"traceViewSpan", "traceViewFields"}), views);
  }
}

// A trace-unit change brings the Y scale to the unit's form, has the small trace panel read the
// scale and limits again, and redraws both trace views' fields; refused, the applied unit goes back.
TEST_F(PeakTraceHandlers, TraceUnitBringsTheScaleToItsFormAndRedrawsBothViews) {
  struct Row {
    int32_t unit;
    double yScale;
    std::vector<std::string> calls;
  };
  const double u = 0.1, l = 1e-8;
  const Row rows[] = {
      {0, (u - l) / 10.0, {"drawTraceSetupField", "drawTraceSetupField", "synchronizeSmallTraceSetup", "traceViewsBoth"}},
      {1, cvtDbmToWatts((cvtWattsToDbm(u) - cvtWattsToDbm(l)) / 10.0),
       {"drawTraceSetupField", "drawTraceSetupField", "synchronizeSmallTraceSetup", "traceViewsBoth"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.unit);
    setF64(IST_sense_traceYScaleDiv, 1, 1.0);
    writeEnum(IST_trac_unit, 1, r.unit);
    displayDouble_takeCalls();
    EXPECT_EQ(hap_OK, trac_unit_c(&kB));
    EXPECT_EQ(r.unit, channelB->traceUnit);
    EXPECT_NEAR(r.yScale, f64(IST_sense_traceYScaleDiv, 1), r.yScale * 1e-12);
    std::vector<std::string> calls;
    for (const DisplayCall& d : displayDouble_takeCalls())
      if (d.name == "drawTraceSetupField" || d.name == "synchronizeSmallTraceSetup" || d.name.rfind("traceView", 0) == 0)
        calls.push_back(d.name);
    EXPECT_EQ(r.calls, calls);
  }
  // No peak path: the applied unit goes back.
  channelB->measMode = AVERAGE_MODE;
  writeEnum(IST_trac_unit, 1, 0);
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, trac_unit_c(&kB));
  EXPECT_EQ(1, readEnum(IST_trac_unit, 1));
}

// ---- markers ----

TEST_F(PeakTraceHandlers, MarkerPowersAnswerInTheTraceUnit) {
  struct Case {
    int32_t unit;
    double power, answer;
  };
  writeEnum(IST_trig_source, 1, 1);
  const Nox_IntAlignStruct gate2{{2, 2, 0, 0}};
  for (const Case& c : {Case{1, -1e-6, -69.0}, Case{0, -1e-6, -1e-6}, Case{1, 1e-3, 0.0}, Case{0, 2e-3, 2e-3}}) {
    channelB->traceUnit = c.unit;
    channelB->gateResults[1][6] = c.power;
    channelB->gateResults[1][7] = 2 * c.power;
    double m1 = 99, m2 = 99;
    ASSERT_EQ(hap_OK, sense_gateMarker1Power_q(&m1, &gate2));
    ASSERT_EQ(hap_OK, sense_gateMarker2Power_q(&m2, &gate2));
    EXPECT_NEAR(c.answer, m1, 1e-12) << c.unit << " " << c.power;
    EXPECT_NEAR(c.unit == 0 ? 2 * c.power : (c.power < 0 ? -69.0 : cvtWattsToDbm(2 * c.power)), m2, 1e-12);
  }
  // Untriggered (IMMediate) the markers have no meaning.
  writeEnum(IST_trig_source, 1, 5);
  double m = 0;
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, sense_gateMarker1Power_q(&m, &gate2));
}

// ---- DISPlay ----

TEST_F(PeakTraceHandlers, WindowFormatsTheScreenCannotShowAreRefusedAndRestored) {
  struct Case {
    const char* what;
    int32_t screen, current, requested;
    HapCode code;
    int32_t stored;   // IST_disp_wind_form afterwards
  };
  const Case rows[] = {
      {"SNUMeric on DIGital changes nothing", 0, 0, 4, hap_OK, 0},
      {"SNUMeric on ANALog shows DIGital", 0, 1, 4, hap_OK, 0},
      {"CCDF trace on an expanded screen", 1, 1, 6, HAP_SETTINGS_CONFLICT, 1},
      {"CCDF trace without a Quiggle in free run", 0, 0, 6, HAP_SETTINGS_CONFLICT, 0},
      {"TRACe of an untriggered channel", 0, 1, 3, HAP_SETTINGS_CONFLICT, 1},
      {"ANALog", 0, 0, 1, hap_OK, 1},
  };
  for (const Case& r : rows) {
    SetUp();
    displayDouble.screenFormat = r.screen;
    displayDouble.windowFormat[0] = r.current;
    writeEnum(IST_disp_wind_form, 0, r.requested);   // stored first, as the evaluator does
    EXPECT_EQ(r.code, disp_wind_form(&kA, istateHandle, r.requested)) << r.what;
    EXPECT_EQ(r.stored, readEnum(IST_disp_wind_form, 0)) << r.what;
    EXPECT_EQ(r.code == hap_OK ? r.stored : r.current, displayPort_frameFormat(0)) << r.what;
    if (r.code != hap_OK) {
      EXPECT_EQ(r.screen, displayPort_displayFormat()) << r.what;
    }
  }
  // A triggered Pellin on its peak path shows its trace.
  SetUp();
  writeEnum(IST_trig_source, 0, 1);
  writeEnum(IST_disp_wind_form, 0, 3);
  EXPECT_EQ(hap_OK, disp_wind_form(&kA, istateHandle, 3));
  EXPECT_EQ(3, displayPort_frameFormat(0));
}

TEST_F(PeakTraceHandlers, AnalogLimitsStayOrderedAndTheTraceFeedAnswersItsText) {
  setF64(IST_disp_wind_met_upp, 0, 0.5);
  setF64(IST_disp_wind_met_low, 0, 1.0);
  EXPECT_EQ(hap_OK, disp_wind_met_low_c(&kA, 1.0, istateHandle, 1.0));
  EXPECT_NEAR(kStep, f64(IST_disp_wind_met_upp, 0), 1e-12);
  setF64(IST_disp_wind_met_upp, 0, 1e-3);
  EXPECT_EQ(hap_OK, disp_wind_met_upp_c(&kA, 1e-3, istateHandle, 1e-3));
  EXPECT_NEAR(1e-3 / kStep, f64(IST_disp_wind_met_low, 0), 1e-15);

  const Nox_IntAlignStruct window2{{2, 0, 0, 0}};
  EXPECT_EQ(hap_OK, disp_wind_trace_feed_c(istateHandle, &window2, "SENS2"));
  Nox_Block b{};
  EXPECT_EQ(hap_OK, disp_wind_trace_feed_q(&window2, istateHandle, &b));
  EXPECT_EQ("SENS2", std::string(reinterpret_cast<const char*>(b.data), b.length));
  EXPECT_EQ(hap_illegalParmValue, disp_wind_trace_feed_c(istateHandle, &window2, "SENS3"));
  analogSensor(channelA);
  EXPECT_EQ(HAP_HARDWARE_MISSING, disp_wind_trace_feed_c(istateHandle, &window2, "SENS1"));
}

}  // namespace
