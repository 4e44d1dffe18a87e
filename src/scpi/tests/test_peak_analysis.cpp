// The pulse analysis, reference-level, automatic-gating, buffer and CCDF handlers on channel A
// of the real channel tasks: the transition record is written as the channel task would leave
// it, the CCDF windows are the display's, with the display task running.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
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
#include "src/display/ccdf_windows.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/board_env.h"
#include "src/scpi/fpanel_peak.h"
#include "src/scpi/tests/board_display.h"

namespace {

// Calls the SCPI handlers directly as C functions and checks what they do to channel A, the
// instrument state and the error queue. A test puts its scenario into the state with writeEnum and
// writeState and into the channel's transition record with setEdges, builds the header suffixes
// with sfx, then checks the returned code and the output. Some refusals are the return code alone;
// others return HAP_DUMMY_HAPPENING and queue a text, which takeErrors collects. Channel,
// evaluator and display outlive a single test, so the fixture's reset runs before and after each
// one. Whatever reset does not cover, a test must put back itself.
constexpr float kInvalid = 9.91e37f;

// The Gaussian reference curve of the CCDF windows: percent above `dB` over the average.
double gaussian(double dB) { return 100.0 * std::exp(-std::pow(10.0, dB / 10.0)); }

// Empties the queue as it reads, so a second call returns just the errors raised since the first.
// Number 0 marks the empty queue, and the bound of 40 reads ends the loop even if that number
// never comes.
std::vector<std::string> takeErrors() {
  std::vector<std::string> out;
  for (int i = 0; i < 40; ++i) {
    // Zeroed, and offered to the reader one byte short, so the text keeps a terminating zero.
    char text[256] = {};
    int16_t number = 0;
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    if (number == 0) break;
    out.push_back(std::to_string(number) + "," + text);
  }
  return out;
}

// Suffixes count from 1 while state indices count from 0: sfx(2) addresses index 1. The second
// place carries the pulse, gate or marker number and the third the reference number, as the
// handler needs.
Nox_IntAlignStruct sfx(uint16_t a, uint16_t b = 1, uint16_t c = 1) { return {{a, b, c, 0}}; }

// Occurrences (s) of the rising and falling edges of channel A's last trace, with durations
// 1 us more than the edge index and widths of the pulses they make.
void setEdges(const std::vector<float>& rising, const std::vector<float>& falling, float top = 2e-3f,
              float base = 0.0f) {
  dspInterface::trasitionTimes_t& t = channelA->transitionPoints;
  // Clears the whole record first, so edges and widths of an earlier, longer list cannot survive
  // behind the new counts.
  t = {};
  t.setValue(0, top);
  t.setValue(1, base);
  // The edge counts are plain integers in words 10 and 11, unlike the float values written through
  // setValue.
  t.words[10] = static_cast<uint32_t>(rising.size());
  t.words[11] = static_cast<uint32_t>(falling.size());
  for (size_t i = 0; i < rising.size(); ++i) {
    // Each edge takes five words, the duration in the first and the occurrence in the last: rising
    // edge 2 has them in words 17 and 21. The falling edges begin at word 62, so at most ten
    // rising edges fit, and nothing here checks that.
    t.setValue(12 + 5 * int(i), 1e-6f * float(i + 1));
    t.setValue(12 + 5 * int(i) + 4, rising[i]);
  }
  for (size_t i = 0; i < falling.size(); ++i) {
    // Falling durations grow by 2 us per edge and rising ones by 1 us, so fall time 1 and rise
    // time 2 are both 2 us.
    t.setValue(62 + 5 * int(i), 2e-6f * float(i + 1));
    t.setValue(62 + 5 * int(i) + 4, falling[i]);
  }
  // The lists must ascend, because the first falling edge later than the rising one ends the
  // pulse. With rising 20, 40 us and falling 5, 25 us, pulse 1 is 5 us wide and pulse 2 keeps the
  // width 0 from the clearing above.
  for (size_t i = 0; i < rising.size(); ++i)
    for (float f : falling)
      if (f > rising[i]) {
        t.setValue(113 + int(i), f - rising[i]);
        break;
      }
}

// Fixture whose board, evaluator and display are set up once for the suite, while the channel's
// settings are renewed around each test.
class PeakAnalysis : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    boardEnvironment();
    ASSERT_NE(channelA, nullptr);
    // The marker handlers select their marker through the evaluator.
    if (semevalHandle == nullptr) {
      // Opened just when no evaluator exists yet, since semevalHandle is global and another suite
      // in the same program may have set it.
      Rlock_Handle* rl = rl_open(memMgrHandle, &inst_rl);
      ASSERT_NE(rl, nullptr);
      Se_Handle* se = se_open(memMgrHandle, &inst_semeval);
      ASSERT_NE(se, nullptr);
      se->registerHandle(se, "istate", istateHandle);
      se->registerHandle(se, "rlock", rl);
      se->registerHandle(se, "hapreporter", &hrScpiHandle->reporter);
      // Published last: a failed assertion above returns early and leaves the handle null, so a
      // non-null handle means that all three registrations were made.
      semevalHandle = se;
    }
    startBoardDisplay();
  }
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Brings channel A to a Pellin sensor in peak mode with continuous triggering, no gates, no
  // edges and no CCDF window. The tests state just their differences from this.
  static void reset() {
    Channel* c = channelA;
    c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0);
    c->measMode = PEAK_MODE;
    writeEnum(IST_sense_sensorMode, 0, 1);
    // Acquisition mode 0 is single trigger, 1 continuous trigger and 2 free run. Of the trigger
    // sources used below, 2 is EXTernal, 3 BUS and 5 IMMediate.
    writeEnum(IST_acquisitionMode, 0, 1);
    writeEnum(IST_trig_source, 0, 1);
    writeEnum(IST_sense_speed, 0, 0);
    for (int g = 0; g < 4; ++g) writeEnum(fpanel_perpetualGateState(0, g), 0, 0);
    for (int g = 0; g < 4; ++g) {
      writeState<double>(IST_marker1_ref, g, nox_F64, 0.0);
      writeState<double>(IST_marker2_ref, g, nox_F64, 0.0);
    }
    c->traceUnit = 0;
    setEdges({}, {});
    closeCcdfWindows();
    writeBool(IST_ref_trace_status, 0, false);
    // The results are dropped on purpose. Draining comes last so that errors and display calls
    // caused by the steps above do not leak into the test either.
    takeErrors();
    displayDouble_takeCalls();
  }
};

// The queries share one signature, so a table of function pointers runs them all. Each row loads
// its own edges, which keeps the rows independent of their order.
TEST_F(PeakAnalysis, PulseQueriesFollowTheEdgesOfTheTrace) {
  struct Case {
    const char* what;
    std::vector<float> rising, falling;
    HapCode (*query)(const Nox_IntAlignStruct*, Is_Handle*, float*);
    uint16_t n;
    float expected;
  };
  // Starting low: rising at 10, 30, 50 us, falling at 15, 35, 55 us.
  const std::vector<float> r{10e-6f, 30e-6f, 50e-6f}, f{15e-6f, 35e-6f, 55e-6f};
  // Starting high: falling at 5, 25 us, rising at 20, 40 us.
  const std::vector<float> hr{20e-6f, 40e-6f}, hf{5e-6f, 25e-6f};
  // Low start: period 2 is 50 - 30 = 20 us, separation 1 is 30 - 15 = 15 us, and duty cycle 1 is 5
  // / 20 = 25 %. High start: period 1 is taken between the falling edges, 25 - 5 = 20 us, and
  // separation 1 is 20 - 5 = 15 us. A missing edge gives kInvalid, but a rise time beyond the
  // count answers 0.
  const Case cases[] = {
      {"period 2, low start", r, f, pulse_period_q, 2, 20e-6f},
      {"period 3 needs a fourth rising edge", r, f, pulse_period_q, 3, kInvalid},
      {"period 1, high start: falling edges", hr, hf, pulse_period_q, 1, 20e-6f},
      {"period without edges", {}, {}, pulse_period_q, 1, kInvalid},
      {"frequency 1", r, f, pulse_frequency_q, 1, 50000.0f},
      {"frequency without edges", {}, {}, pulse_frequency_q, 1, kInvalid},
      {"separation 1, low start", r, f, pulse_separation_q, 1, 15e-6f},
      {"separation 1, high start", hr, hf, pulse_separation_q, 1, 15e-6f},
      {"separation 3, low start: no rising edge after", r, f, pulse_separation_q, 3, kInvalid},
      {"width 2", r, f, pulse_width_q, 2, 5e-6f},
      {"width 4 not measured", r, f, pulse_width_q, 4, kInvalid},
      {"duty cycle 1, low start", r, f, pulse_dutyCycle_q, 1, 25.0f},
      {"duty cycle 1, high start", hr, hf, pulse_dutyCycle_q, 1, 25.0f},
      {"rise time 2", r, f, rise_time_q, 2, 2e-6f},
      {"rise time 4 beyond the count", {10e-6f, 30e-6f}, f, rise_time_q, 4, 0.0f},
      {"rise occurrence 3", r, f, rise_occurance_q, 3, 50e-6f},
      {"fall time 1", r, f, fall_time_q, 1, 2e-6f},
      {"fall occurrence 2", r, f, fall_occurance_q, 2, 35e-6f},
  };
  for (const Case& c : cases) {
    setEdges(c.rising, c.falling);
    const Nox_IntAlignStruct s = sfx(1, c.n);
    // No row expects -5, so a handler that leaves its output untouched fails.
    float out = -5.0f;
    EXPECT_EQ(hap_OK, c.query(&s, istateHandle, &out)) << c.what;
    // The invalid marker must match exactly. Other values get a relative tolerance, which shrinks
    // to zero for the row that expects 0.
    if (c.expected == kInvalid)
      EXPECT_EQ(kInvalid, out) << c.what;
    else
      EXPECT_NEAR(c.expected, out, std::fabs(c.expected) * 1e-5f) << c.what;
  }
}

// A refused query still writes its output: kInvalid for the width, -1 for the rise time. Callers
// therefore cannot rely on the old value surviving an error.
TEST_F(PeakAnalysis, PulseQueriesRefuseWithTheirStartAnswer) {
  setEdges({10e-6f}, {15e-6f});
  const Nox_IntAlignStruct s = sfx(1);
  float out = 0.0f;
  writeEnum(IST_acquisitionMode, 0, 2);
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, pulse_width_q(&s, istateHandle, &out));
  EXPECT_EQ(kInvalid, out);
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, rise_time_q(&s, istateHandle, &out));
  EXPECT_EQ(-1.0f, out);
  // Back to continuous triggering, so that the refusals below come from the sensor alone: none
  // connected is missing hardware, an unsuitable one is a settings conflict.
  writeEnum(IST_acquisitionMode, 0, 1);
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_NONE, SENSOR_PELLIN, 0);
  EXPECT_EQ(HAP_HARDWARE_MISSING, pulse_period_q(&s, istateHandle, &out));
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, fall_time_q(&s, istateHandle, &out));
}

TEST_F(PeakAnalysis, ReferencePowerLiesBetweenBaseAndTop) {
  setEdges({10e-6f}, {15e-6f}, 2e-3f, 0.0f);
  const Nox_IntAlignStruct s = sfx(1);
  float out = 0.0f;
  // Halfway between a base of 0 and a top of 2 mW is 1 mW, which reads as 0 dBm once traceUnit is
  // 1.
  int16_t pct = 50;
  EXPECT_EQ(hap_OK, trace_reference(&s, istateHandle, &pct, &out));
  EXPECT_NEAR(1e-3f, out, 1e-9f);
  channelA->traceUnit = 1;
  EXPECT_EQ(hap_OK, trace_reference(&s, istateHandle, &pct, &out));
  EXPECT_NEAR(0.0f, out, 1e-4f);
  pct = 130;
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, trace_reference(&s, istateHandle, &pct, &out));
  // The percentage may leave the pulse: -25 % lies 0.5 mW under the base and is accepted, while
  // 130 % is refused. The unit is still dBm here, so just the return code is checked.
  pct = -25;
  EXPECT_EQ(hap_OK, trace_reference(&s, istateHandle, &pct, &out));
}

TEST_F(PeakAnalysis, TransitionReferenceLevels) {
  const Nox_IntAlignStruct s = sfx(1);
  // The lower level must not lie above the upper one, although both are valid percentages by
  // themselves.
  double lo = 90, up = 10;
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, meascfg_instref_c(&lo, &up, istateHandle, &s, se_dtNumber, se_dtNumber));
  lo = 20;
  up = 101;
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, meascfg_instref_c(&lo, &up, istateHandle, &s, se_dtNumber, se_dtNumber));
  up = 80;
  EXPECT_EQ(hap_OK, meascfg_instref_c(&lo, &up, istateHandle, &s, se_dtNumber, se_dtNumber));
  double a = 0, b = 0;
  // Levels travel as percent but are stored as fractions: 20 comes back as 20 here, and the 30
  // given further down is stored as 0.3.
  EXPECT_EQ(hap_OK, meascfg_instref_q(&s, istateHandle, &a, &b));
  EXPECT_DOUBLE_EQ(20.0, a);
  EXPECT_DOUBLE_EQ(80.0, b);
  // Not given: null addresses and kind 9 store exactly 0.1 and 0.9.
  EXPECT_EQ(hap_OK, meascfg_instref_c(nullptr, nullptr, istateHandle, &s, se_dtDef, se_dtDef));
  EXPECT_EQ(0.1, readState<double>(IST_meas_config_ref1_val, 0, nox_F64, 0));
  EXPECT_EQ(0.9, readState<double>(IST_meas_config_ref2_val, 0, nox_F64, 0));
  // One value: the upper level is its default.
  lo = 30;
  EXPECT_EQ(hap_OK, meascfg_instref_c(&lo, nullptr, istateHandle, &s, se_dtNumber, se_dtDef));
  EXPECT_DOUBLE_EQ(0.3, readState<double>(IST_meas_config_ref1_val, 0, nox_F64, 0));
  EXPECT_EQ(0.9, readState<double>(IST_meas_config_ref2_val, 0, nox_F64, 0));
  // Channel 2, whose values are at state index 1. The accepted command also leaves that zero-based
  // channel number in IST_ist_meas_channel.
  const Nox_IntAlignStruct b2 = sfx(2);
  double d = 101;
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, meascfg_durref_c(&d, istateHandle, &b2, se_dtNumber));
  d = 40;
  EXPECT_EQ(hap_OK, meascfg_durref_c(&d, istateHandle, &b2, se_dtNumber));
  EXPECT_EQ(1, readState<int32_t>(IST_ist_meas_channel, 0, nox_I32, 0));
  double out = 0;
  EXPECT_EQ(hap_OK, meascfg_durref_q(&b2, istateHandle, &out));
  EXPECT_DOUBLE_EQ(40.0, out);
  EXPECT_EQ(hap_OK, meascfg_durref_c(nullptr, istateHandle, &b2, se_dtDef));
  EXPECT_DOUBLE_EQ(0.5, readState<double>(IST_meas_config_durref_val, 1, nox_F64, 0));
}

TEST_F(PeakAnalysis, AutoGatingSwitchesOneGatePerChannel) {
  const Nox_IntAlignStruct g2 = sfx(1, 2), g1 = sfx(1, 1);
  // Gate 1 is switched on directly in the state, so the test can show that switching on gate 2
  // turns it off.
  writeEnum(fpanel_perpetualGateState(0, 0), 0, 1);
  EXPECT_EQ(hap_OK, sense_autoGating_c(1, &g2, istateHandle));
  // Neither 0 nor 1, so the query has to write its answer.
  uint8_t on = 9;
  EXPECT_EQ(hap_OK, sense_autoGating_q(&on, &g2, istateHandle));
  EXPECT_EQ(1, on);
  EXPECT_EQ(hap_OK, sense_autoGating_q(&on, &g1, istateHandle));
  EXPECT_EQ(0, on);
  for (int g : {2, 3}) EXPECT_EQ(0, readEnum(fpanel_perpetualGateState(0, g), 0));
  EXPECT_EQ(1, channelA->perpetualGateActive);
  EXPECT_EQ(hap_OK, sense_autoGating_c(0, &g2, istateHandle));
  EXPECT_EQ(0, readEnum(fpanel_perpetualGateState(0, 1), 0));
  // BUS is no triggering source: nothing changes.
  writeEnum(IST_trig_source, 0, 3);
  // Answers OK even though the gate stays off, so a caller learns of the ignored request by
  // querying the gate.
  EXPECT_EQ(hap_OK, sense_autoGating_c(1, &g1, istateHandle));
  EXPECT_EQ(0, readEnum(fpanel_perpetualGateState(0, 0), 0));
  writeEnum(IST_trig_source, 0, 1);
  writeEnum(IST_acquisitionMode, 0, 2);
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, sense_autoGating_c(1, &g1, istateHandle));
  // The mode is still free run, yet the answer changes to missing hardware: the sensor is tested
  // before the acquisition mode.
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_TOLVIK, 0);
  EXPECT_EQ(HAP_HARDWARE_MISSING, sense_autoGating_c(1, &g1, istateHandle));
  const Nox_IntAlignStruct c3 = sfx(3, 1);
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, sense_autoGating_q(&on, &c3, istateHandle));
}

TEST_F(PeakAnalysis, AutoGateOncePlacesTheGateInsideThePulse) {
  // Rising at 10 us, falling at 30 us: w = 20 us; REF1 10 %, REF2 20 %.
  setEdges({10e-6f}, {30e-6f});
  writeState<double>(IST_marker1_ref, 0, nox_F64, 10.0);
  writeState<double>(IST_marker2_ref, 0, nox_F64, 20.0);
  const Nox_IntAlignStruct g1 = sfx(1, 1);
  // Argument 2 asks for a single placement. The gate starts 10 % into the pulse, 10 + 2 = 12 us,
  // and lasts the remaining 70 %, 14 us, so it ends at 26 us, 20 % before the falling edge.
  EXPECT_EQ(hap_OK, sense_autoGating_c(2, &g1, istateHandle));
  EXPECT_NEAR(12e-6, readState<double>(IST_sense_timeGatingStart, 0, nox_F64, 0), 1e-10);
  EXPECT_NEAR(14e-6, readState<double>(IST_sense_timeGatingLength, 0, nox_F64, 0), 1e-10);
  // Without a falling edge the pulse has no width to place a gate in.
  setEdges({10e-6f}, {});
  EXPECT_EQ(HAP_DUMMY_HAPPENING, sense_autoGating_c(2, &g1, istateHandle));
  const std::vector<std::string> errors = takeErrors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("Auto Once failed")) << errors[0];
  // Position 0 means that the text begins with this error number.
  EXPECT_EQ(0, errors[0].find("-221,"));
}

TEST_F(PeakAnalysis, AutoGatingReferenceLevels) {
  struct Case {
    uint16_t ref;
    double level, other;
    HapCode code;
    const char* text;
  };
  // One decimal is allowed, and the two references together must stay below 100 %: next to 40,
  // 59.9 is accepted and 60 refused. The same limit stops 100 beside 0 and 80 beside 20.
  const Case cases[] = {
      {1, 10.05, 0, HAP_DUMMY_HAPPENING, "number of decimal points exceeded; no change"},
      {1, -1, 0, HAP_DUMMY_HAPPENING, "lower limit exceeded; no change"},
      {1, 60, 40, HAP_DUMMY_HAPPENING, "upper limit exceeded; no change"},
      {1, 100, 0, HAP_DUMMY_HAPPENING, "upper limit exceeded; no change"},
      {1, 59.9, 40, hap_OK, nullptr},
      {2, 30.5, 20, hap_OK, nullptr},
      {2, 80, 20, HAP_DUMMY_HAPPENING, "upper limit exceeded; no change"},
  };
  for (const Case& c : cases) {
    // Clears both references, so a refused level must read back as 0 and an accepted one cannot
    // carry over into the next row.
    reset();
    const Is_IdStruct* other = c.ref == 1 ? IST_marker2_ref : IST_marker1_ref;
    // Index 1 is gate 2 of channel A, the gate that the suffix below addresses.
    writeState<double>(other, 1, nox_F64, c.other);
    const Nox_IntAlignStruct s = sfx(1, 2, c.ref);
    EXPECT_EQ(c.code, sense_autoGatingRef_c(c.level, &s, istateHandle)) << c.level;
    const std::vector<std::string> errors = takeErrors();
    double stored = -1;
    EXPECT_EQ(hap_OK, sense_autoGatingRef_q(&stored, &s, istateHandle));
    // A null text marks a row whose level is accepted.
    if (c.text == nullptr) {
      EXPECT_TRUE(errors.empty()) << c.level;
      EXPECT_DOUBLE_EQ(c.level, stored);
    } else {
      ASSERT_EQ(1u, errors.size()) << c.level;
      EXPECT_EQ("-222,Data out of range;" + std::string(c.text), errors[0]);
      EXPECT_DOUBLE_EQ(0.0, stored);
    }
  }
}

TEST_F(PeakAnalysis, BufferCountNeedsExternalTriggerOutsideFreeRun) {
  const Nox_IntAlignStruct s = sfx(1);
  // The requested count is in the state before the handler runs, as it is when a command arrives
  // through the evaluator. A refusing handler must therefore put the applied count back.
  writeState<int32_t>(IST_sense_buff_count, 0, nox_I32, 100);
  writeEnum(IST_acquisitionMode, 0, 2);
  writeEnum(IST_trig_source, 0, 2);
  const int32_t before = channelA->bufferCount;
  EXPECT_EQ(HAP_DUMMY_HAPPENING, sense_buff_count_c(100, &s, istateHandle));
  std::vector<std::string> errors = takeErrors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("-221,Settings conflict;Invalid acquisition mode.", errors[0]);
  int32_t count = 0;
  EXPECT_EQ(hap_OK, sense_buff_count_q(&count, &s, istateHandle));
  EXPECT_EQ(before, count);
  // Single trigger with EXTernal would be accepted, which leaves the frequency sweep as the one
  // reason to refuse.
  writeEnum(IST_acquisitionMode, 0, 0);
  channelA->sweepStep = 1;
  writeState<int32_t>(IST_sense_buff_count, 0, nox_I32, 100);
  EXPECT_EQ(HAP_DUMMY_HAPPENING, sense_buff_count_c(100, &s, istateHandle));
  // reset() does not touch sweepStep, so it is cleared here, before any assertion could end the
  // test early.
  channelA->sweepStep = 0;
  errors = takeErrors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("-221,Settings conflict;Frequency sweep enabled.Buffer count overridden.", errors[0]);
  EXPECT_EQ(before, readState<int32_t>(IST_sense_buff_count, 0, nox_I32, 0));
}

TEST_F(PeakAnalysis, BufferedMeasurementType) {
  const Nox_IntAlignStruct s = sfx(1);
  writeEnum(IST_acquisitionMode, 0, 0);
  writeEnum(IST_trig_source, 0, 2);
  EXPECT_EQ(hap_OK, sense_buff_measType_c(&s, istateHandle, "PTAV"));
  EXPECT_EQ(2, readEnum(IST_sense_buff_measType, 0));
  Nox_Block b{};
  EXPECT_EQ(hap_OK, sense_buff_measType_q(&s, istateHandle, &b));
  // Built from the block's length, so the answer needs no terminating zero.
  EXPECT_EQ("PTAV", std::string(reinterpret_cast<const char*>(b.data), b.length));
  // An unknown name is refused through the return code and the stored type stays at 2, PTAV.
  EXPECT_EQ(hap_illegalParmValue, sense_buff_measType_c(&s, istateHandle, "RMS"));
  EXPECT_EQ(2, readEnum(IST_sense_buff_measType, 0));
  // The name is valid this time, but the trigger source is no longer EXTernal, and this refusal
  // queues an error.
  writeEnum(IST_trig_source, 0, 1);
  EXPECT_EQ(HAP_DUMMY_HAPPENING, sense_buff_measType_c(&s, istateHandle, "MIN"));
  EXPECT_EQ(1u, takeErrors().size());
}

// Removes one obstacle after another, so each refusal shows which condition is still unmet:
// sensor, trigger settings, argument range, then speed.
TEST_F(PeakAnalysis, CcdfGuards) {
  const Nox_IntAlignStruct s = sfx(1);
  float v[9] = {};
  int32_t counted = 0;
  // A Pellin sensor is not a Quiggle one.
  EXPECT_EQ(HAP_HARDWARE_MISSING, ccdf_table_q(&s, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &counted));
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, ccdf_state_trace_channel_c(&s, 1));
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 0);
  // Continuous trigger, then a real source in free run.
  float out = 0;
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, ccdf_prob_q(&s, 10.0f, &out));
  writeEnum(IST_acquisitionMode, 0, 2);
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, ccdf_prob_q(&s, 10.0f, &out));
  // Free run with IMMediate finally satisfies the trigger test, so the argument is looked at: 50.1
  // dB is above the range and -1 % below it.
  writeEnum(IST_trig_source, 0, 5);
  EXPECT_EQ(HAP_PARAMETER_ERROR, ccdf_prob_q(&s, 50.1f, &out));
  EXPECT_EQ(HAP_PARAMETER_ERROR, ccdf_power_q(&s, -1.0f, &out));
  writeEnum(IST_sense_speed, 0, 2);
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, ccdf_power_q(&s, 50.0f, &out));
  writeEnum(IST_sense_speed, 0, 0);
  // The sample count: refused below 100,000,000 before any sensor test, truncated otherwise.
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_NONE, SENSOR_QUIGGLE, 0);
  EXPECT_EQ(hap_argOutOfRange, ccdf_count_c(&s, 99999999.0));
  EXPECT_EQ(HAP_HARDWARE_MISSING, ccdf_count_c(&s, 150e6));
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 0);
  // Counts move in steps of 100,000,000, so 150e6 is stored as 100e6. The largest is 1e10, and one
  // step more is refused, not clamped.
  EXPECT_EQ(hap_OK, ccdf_count_c(&s, 150e6));
  double count = 0;
  EXPECT_EQ(hap_OK, ccdf_count_q(&s, &count));
  EXPECT_EQ(100000000.0, count);
  EXPECT_EQ(hap_OK, ccdf_count_c(&s, 1e10));
  EXPECT_EQ(hap_OK, ccdf_count_q(&s, &count));
  EXPECT_EQ(1e10, count);
  EXPECT_EQ(hap_argOutOfRange, ccdf_count_c(&s, 1e10 + 1e8));
  // Puts the count back to the smallest one, because reset() leaves it alone.
  EXPECT_EQ(hap_OK, ccdf_count_c(&s, 1e8));
  writeEnum(IST_acquisitionMode, 0, 0);
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, ccdf_count_q(&s, &count));
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, ccdf_cont_c(&s, 0));
}

TEST_F(PeakAnalysis, CcdfRestartPostponesAutomaticCalibration) {
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 0);
  writeEnum(IST_acquisitionMode, 0, 2);
  writeEnum(IST_trig_source, 0, 5);
  ASSERT_NE(nullptr, channelA->ccdfCtrl);
  writeBool(IST_cal_auto, 0, true);
  // Cleared by hand, as reset() does not cover it. Otherwise the 1 expected below could be left
  // over from an earlier restart.
  channelA->calAutoRestorePending = 0;
  const Nox_IntAlignStruct s = sfx(1);
  EXPECT_EQ(hap_OK, ccdf_restart_c(&s));
  EXPECT_FALSE(readBool(IST_cal_auto, 0));
  EXPECT_EQ(1, channelA->calAutoRestorePending.load());
  // A second restart keeps the hold-off running; automatic calibration stays off.
  EXPECT_EQ(hap_OK, ccdf_restart_c(&s));
  EXPECT_FALSE(readBool(IST_cal_auto, 0));
  EXPECT_EQ(1, channelA->calAutoRestorePending.load());
  // Both values are set back so that the refused restart below can be seen to leave automatic
  // calibration on.
  channelA->calAutoRestorePending = 0;
  writeBool(IST_cal_auto, 0, true);
  // Refused on a real trigger source.
  writeEnum(IST_trig_source, 0, 1);
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, ccdf_restart_c(&s));
  EXPECT_TRUE(readBool(IST_cal_auto, 0));
}

TEST_F(PeakAnalysis, CcdfWindowCommandsNeedTheirWindow) {
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 0);
  writeEnum(IST_acquisitionMode, 0, 2);
  writeEnum(IST_trig_source, 0, 5);
  const Nox_IntAlignStruct a1 = sfx(1, 1), a2 = sfx(1, 2);
  // Non-zero, so the check after the first query proves that a refusal zeroes the output.
  float x = 1, y = 1;
  Nox_Block b{};
  EXPECT_EQ(HAP_DUMMY_HAPPENING, ccdf_marker_data_q(&a1, &x, &y));
  EXPECT_EQ(0.0f, x);
  EXPECT_EQ(HAP_DUMMY_HAPPENING, ccdf_marker_posY_q(&a1, &y));
  EXPECT_EQ(HAP_DUMMY_HAPPENING, ccdf_trace_marker_c(&a1));
  EXPECT_EQ(HAP_DUMMY_HAPPENING, ccdf_trac_ref_data_q(&x, &b));
  EXPECT_EQ(HAP_DUMMY_HAPPENING, ccdf_state_gauss_c(1));
  // The whole list is compared, which fixes the order and number of the errors as well as which
  // commands ask for the expanded window.
  EXPECT_EQ((std::vector<std::string>{"-221,Settings conflict;Requires CCDF window",
                                      "-221,Settings conflict;Requires CCDF window",
                                      "-221,Settings conflict;Requires CCDF expanded window",
                                      "-221,Settings conflict;Requires CCDF window",
                                      "-221,Settings conflict;Requires CCDF expanded window"}),
            takeErrors());
  // The marker window opened: curve A shown, the Gaussian curve hidden, no reference.
  MarkerCCDFWnd* mw = display->ccdfMarkerWnd;
  FullGraphCCDFWnd* fw = display->ccdfFullWnd;
  {
    DisplayLayoutGuard layout;  // the menus show and hide the windows under it
    mw->show(mw, fw, 0);
  }
  ASSERT_TRUE(ccdfMarkerWindow_isCurveShown(CCDF_KIND_A));
  // A marker can be put on a curve only while that curve is shown. The same call succeeds below,
  // after the Gaussian has been switched on.
  EXPECT_EQ(HAP_DUMMY_HAPPENING, ccdf_gauss_marker_c(&a2));
  EXPECT_EQ(HAP_DUMMY_HAPPENING, ccdf_ref_marker_c(&a2));
  EXPECT_EQ(HAP_DUMMY_HAPPENING, ccdf_state_ref_c(1));
  EXPECT_EQ((std::vector<std::string>{"-221,Settings conflict;Trace Not Present",
                                      "-221,Settings conflict;No reference trace saved",
                                      "-221,Settings conflict;No reference trace saved"}),
            takeErrors());
  EXPECT_EQ(hap_OK, ccdf_state_gauss_c(1));
  EXPECT_TRUE(ccdfMarkerWindow_isCurveShown(CCDF_KIND_GAUSS));
  EXPECT_EQ(hap_OK, ccdf_gauss_marker_c(&a2));
  // Markers count from 0 in the state and in the window, so marker 2 is 1 in both.
  EXPECT_EQ(1, readEnum(IST_CCDFtraceCtrl_cursorNo, 0));
  EXPECT_EQ(1, ccdfMarkerWindow_selectedMarker());
  // The display task runs alongside this one, hence the atomic read of the marker's field.
  EXPECT_EQ(static_cast<uint32_t>(CCDF_KIND_GAUSS), __atomic_load_n(&mw->graph->p.marker[1].kind, __ATOMIC_ACQUIRE));
  lcdprobe::waitCycles(3);  // the display task draws the Gaussian curve
  // Marker 2 at 25 dB of 50 dB: column 98 of the marker window's 200, which the window's redraw
  // moves one left to the column that reads 25 dB (a marker reads 3 columns right of its corner).
  const Nox_IntAlignStruct s1 = sfx(1);
  EXPECT_EQ(hap_OK, ccdf_trac_data_max(istateHandle, 50.0f, &s1));
  // With 50 dB over 200 columns a column is 0.25 dB. The marker stored at 97 reads column 100, and
  // 100 x 0.25 = 25 dB.
  EXPECT_EQ(hap_OK, ccdf_marker_posXdB_c(&a2, 25.0f));
  EXPECT_EQ(97, readState<int16_t>(IST_ccdfExpMarker2_Xpos, 0, nox_I16, 0));
  EXPECT_EQ(HAP_PARAMETER_ERROR, ccdf_marker_posXdB_c(&a2, 50.5f));
  EXPECT_EQ(hap_OK, ccdf_marker_data_q(&a2, &x, &y));
  EXPECT_FLOAT_EQ(25.0f, x);
  EXPECT_NEAR(gaussian(25.0), y, 1e-9);
  // Both markers on the Gaussian, placed at 10 % and 2.5 %: each reads the first 0.25 dB step
  // where the curve has fallen to its probability.
  EXPECT_EQ(hap_OK, ccdf_gauss_marker_c(&a1));
  EXPECT_EQ(hap_OK, ccdf_marker_posY_c(&a1, 10.0f));
  EXPECT_EQ(hap_OK, ccdf_marker_posY_c(&a2, 2.5f));
  float x1 = 0, y1 = 0;
  EXPECT_EQ(hap_OK, ccdf_marker_data_q(&a1, &x1, &y1));
  EXPECT_EQ(hap_OK, ccdf_marker_data_q(&a2, &x, &y));
  // At 10 % the curve passes through 3.62 dB: the 3.5 dB step still reads 10.66 %, so the marker
  // stops at 3.75 dB with 9.34 %. For 2.5 % it stops at 5.75 dB with 2.33 %. The step before must
  // still lie above the requested percentage.
  for (auto [px, py, percent] : {std::tuple{x1, y1, 10.0f}, std::tuple{x, y, 2.5f}}) {
    EXPECT_FLOAT_EQ(0.0f, std::fmod(px, 0.25f)) << percent;
    EXPECT_LE(py, percent);
    EXPECT_GT(gaussian(px - 0.25), percent);
    EXPECT_NEAR(gaussian(px), py, 1e-4) << percent;
  }
  EXPECT_NEAR(3.62, x1, 0.25);   // 10 log10(ln 10)
  EXPECT_NEAR(5.67, x, 0.25);    // 10 log10(ln 40)
  // Each marker's X and Y queries answer its data.
  for (auto [m, px, py] : {std::tuple{&a1, x1, y1}, std::tuple{&a2, x, y}}) {
    float qx = -1, qy = -1;
    EXPECT_EQ(hap_OK, ccdf_marker_posXdB_q(m, &qx));
    EXPECT_EQ(hap_OK, ccdf_marker_posY_q(m, &qy));
    EXPECT_EQ(px, qx);
    EXPECT_EQ(py, qy);
  }
  float dx = 0, dy = 0;
  EXPECT_EQ(hap_OK, ccdf_marker_delta_q(&dx, &dy));
  // The X difference is signed, marker 2 minus marker 1, here 5.75 - 3.75 = 2 dB. The Y difference
  // is a magnitude, about 7 %.
  EXPECT_FLOAT_EQ(x - x1, dx);
  EXPECT_FLOAT_EQ(std::fabs(y - y1), dy);
  // The graph window alone: its 290 columns; 25 dB reads at column 142 after the redraw.
  {
    // One guard spans hiding and showing, so both windows change within the same hold of the
    // layout.
    DisplayLayoutGuard layout;
    mw->hide(mw, 0);
    fw->show(fw, mw, fpWindows, 0);
  }
  ASSERT_TRUE(ccdfGraphWindow_shown());
  EXPECT_EQ(hap_OK, ccdf_marker_posXdB_c(&a1, 25.0f));
  // This window keeps its marker position in its own state entry. The same offset of 3 applies:
  // (142 + 3) x 50 / 290 = 25 dB. A column is no round binary fraction here, hence the tolerance
  // in the reading below.
  EXPECT_EQ(142, readState<int16_t>(IST_ccdfFullMarker1_Xpos, 0, nox_I16, 0));
  EXPECT_EQ(hap_OK, ccdf_marker_data_q(&a1, &x, &y));
  EXPECT_NEAR(25.0f, x, 1e-4);
  // Storing a reference for a hidden curve does nothing.
  {
    DisplayLayoutGuard layout;
    fw->hide(fw, 0);
    mw->show(mw, fw, 0);
  }
  ASSERT_TRUE(ccdfMarkerWindow_shown());
  // A toggle, so it hides the curve only if it was shown before; the assertion after it catches
  // the opposite case.
  ccdfMarkerWindow_toggleCurve(CCDF_KIND_A);
  ASSERT_FALSE(ccdfMarkerWindow_isCurveShown(CCDF_KIND_A));
  // Reports success without storing or queueing anything, so IST_ref_trace_status is what tells
  // whether a reference exists.
  EXPECT_EQ(hap_OK, ccdf_store_ref_c(&s1));
  EXPECT_FALSE(readBool(IST_ref_trace_status, 0));
  EXPECT_TRUE(takeErrors().empty());
}

}  // namespace
