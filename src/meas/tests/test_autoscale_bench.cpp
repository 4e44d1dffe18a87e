// Auto-scale on the simulated bench: a Pellin sensor on channel A in peak mode, the motherboard's
// analog peak path in front of the acquisition board's DSP model (as in the executable), the real
// channel task. The search reads the board's holds, captures one pulse with the pulse trigger and
// sets the trace, gate 1, the trigger and the vertical scale from the pulse the bench makes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/world/envelope.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"
#include "src/meas/tests/peak_rig.h"
#include "src/scpi/channel_events.h"

namespace {

PeakRig*& rig = peakRig();

Channel* A() { return channelA; }
const sensor* recordA() { return channelA->permanent_sensor_inst; }
bool shown(int condition) { return displayDouble_hasCondition(condition, 0); }

void setInput(const sim::world::EnvelopePtr& envelope) {
  sim::world::Input in;
  in.frequencyHz = 50e6;
  in.envelope = envelope;
  rig->bay->setInput(0, in);
}

// Runs a zero on channel A's task as the SCPI side requests it, and waits for its completion.
bool zero() {
  Channel* c = A();
  while (semTake(c->zeroCalDoneSem, NO_WAIT) == OK) {
  }
  c->zeroCalCommand = 0;
  c->zeroing = 1;
  c->calibrating = 0;
  eventSend(c->taskId.load(), ZERO_AND_CAL_EVENT);
  return semTake(c->zeroCalDoneSem, 180 * sysClkRateGet()) == OK;
}

// Auto-scale as the command asks for it (an operation pending, *OPC waiting), to its end.
bool autoScale() {
  scpi_operationPending(0, 1);
  setOPC = 1;
  eventSend(A()->taskId.load(), AUTOSCALE_EVENT);
  return eventually([] { return setOPC.load() == 0 && A()->autoscaleRunning.load() == 0; }, 20000);
}

double state(const Is_IdStruct* param, int element = 0) { return readState<double>(param, element, nox_F64, 0); }

void forgetDisplayRequests() {
  displayDouble_takeCalls();
  for (auto& r : displayDouble.windowItemRequests) r = 0;
}
// The shown trace views asked to redraw each channel's scales, and every position's trace limit
// labels marked (item 3).
bool traceScalesRedrawn() {
  bool views[2] = {false, false};
  for (const DisplayCall& c : displayDouble_takeCalls())
    if (c.name == "traceViewFields" && (c.a == 0 || c.a == 1)) views[c.a] = true;
  bool labels = true;
  for (auto& r : displayDouble.windowItemRequests) labels = labels && (r.load() & (1u << 3)) != 0;
  return views[0] && views[1] && labels;
}

class AutoScaleBenchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig(true);
    ASSERT_FALSE(HasFatalFailure());
    writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
    writeEnum(IST_sense_lastPellinMode, 0, PEAK_MODE);
    writeEnum(IST_range_setting, 0, 0);
    rig->bay->setTemperature(0, 25.0);
    triggerOnThePulses();
    writeEnum(IST_sense_sensorMode, 0, AVERAGE_MODE);
    setInput(sim::world::makeCw(0.0));
    rig->bay->plug(0, 0, sim::makeSensorModel(sim::SensorFamily::Pellin, ""));
    ASSERT_TRUE(eventually([] { return recordA()->type.load() == SENSOR_PELLIN; }, 10000));
    ASSERT_TRUE(eventually([] { return readEnum(IST_sense_sensorMode, 0) == PEAK_MODE; }, 180000));
    ASSERT_TRUE(eventually([] { return A()->measMode.load() == PEAK_MODE; }, 60000));
    ASSERT_TRUE(zero());   // without power: the peak zeros of the analog path as it stands
    ASSERT_TRUE(eventually([] { return A()->measMode.load() == PEAK_MODE; }, 10000));
  }
  static void TearDownTestSuite() {
    rig->bay->unplug(0);
    EXPECT_TRUE(eventually([] { return recordA()->kind.load() == SENSOR_KIND_NONE; }, 10000));
    eventSend(A()->taskId.load(), PAUSE_EVENT);
    EXPECT_TRUE(eventually([] { return A()->paused.load() == 1; }));
    semGive(A()->pauseSem);
  }
  // Triggered on INT1 at each pulse, with settings the auto-scale must replace.
  static void triggerOnThePulses() {
    writeEnum(IST_trig_source, 0, 0);
    writeEnum(IST_acquisitionMode, 0, 1);
    writeEnum(IST_trig_level_auto, 0, 1);
    writeState<double>(IST_trig_level, 0, nox_F64, 1e-6);
    writeState<double>(IST_trig_delay, 0, nox_F64, 1e-6);
    writeState<double>(IST_trig_holdoff, 0, nox_F64, 0.0);
  }
  void SetUp() override {
    triggerOnThePulses();
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), TRIG_SETTINGS_EVENT));
  }
};

// Pulses of known width and period: the time base from the counted width (a tenth of width / 0.45
// per division, up the 1-2-5 series), the trigger between the held minimum and maximum, the
// hold-off 1.1 widths, gate 1 over the trace, and ten log divisions over the pulse's top.
TEST_F(AutoScaleBenchTest, ThePulseSetsTheTimeBaseTriggerAndVerticalScale) {
  struct Case {
    double peakDbm, period, width;
    double perDiv, holdoff;
  } cases[] = {
      {-13.0, 1e-5, 1.35e-6, 5e-7, 1.4849999843136175e-6},   // 135 counts
      {-11.0, 1e-4, 2e-5, 5e-6, double(float(2000 * 1e-8 * 1.1))},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "width " << k.width << " s");
    const double peak = std::pow(10.0, (k.peakDbm - 30.0) / 10.0);
    setInput(sim::world::makePulse(peak, k.period, k.width));
    forgetDisplayRequests();
    ASSERT_TRUE(autoScale());
    EXPECT_TRUE(traceScalesRedrawn());
    EXPECT_FALSE(shown(34)) << "the search found the pulse";
    EXPECT_FALSE(shown(33));
    EXPECT_EQ(noOperationsPending.load(), 1);
    EXPECT_NEAR(state(IST_sense_traceXScaleDiv), k.perDiv, k.perDiv * 1e-9);
    EXPECT_NEAR(state(IST_sense_traceStart), -5 * k.perDiv, k.perDiv * 1e-9);
    EXPECT_NEAR(state(IST_sense_traceLength), 10 * k.perDiv, k.perDiv * 1e-9);
    EXPECT_NEAR(state(IST_sense_timeGatingStart, 0), -5 * k.perDiv, k.perDiv * 1e-9);
    EXPECT_NEAR(state(IST_sense_timeGatingLength, 0), 10 * k.perDiv, k.perDiv * 1e-9);
    EXPECT_EQ(state(IST_trig_holdoff), k.holdoff);
    EXPECT_EQ(readEnum(IST_trig_level_auto, 0), 0);
    EXPECT_EQ(state(IST_trig_delay), 0.0);
    // A quarter of the way from nothing to the pulse's top.
    EXPECT_NEAR(state(IST_trig_level), 0.25 * peak, 0.25 * peak * 0.05);
    if (A()->traceUnit == 1) {
      EXPECT_NEAR(state(IST_sens_trac_lim_upp), 1e-4, 1e-12) << "-10 dBm over a top of -20 to -10 dBm";
    } else {
      const AutoScaleVertical v = autoScale_vertical(float(peak), 0);
      EXPECT_NEAR(state(IST_sens_trac_lim_upp), v.upper, v.upper * 0.1);
    }
    EXPECT_DOUBLE_EQ(state(IST_sens_trac_lim_low), 1e-8);
  }
}

// Without power the search finds no pulse: condition 34, the settings as they were, and the
// pending *OPC answered.
TEST_F(AutoScaleBenchTest, NoSignalOnTheBenchKeepsTheSettings) {
  setInput(sim::world::makeCw(0.0));
  writeState<double>(IST_sense_traceXScaleDiv, 0, nox_F64, 2e-5);
  forgetDisplayRequests();
  ASSERT_TRUE(autoScale());
  EXPECT_TRUE(shown(34));
  EXPECT_FALSE(traceScalesRedrawn()) << "the scales stay as they were";
  EXPECT_DOUBLE_EQ(state(IST_sense_traceXScaleDiv), 2e-5);
  EXPECT_DOUBLE_EQ(state(IST_trig_delay), 1e-6);
  EXPECT_EQ(readEnum(IST_trig_level_auto, 0), 1);
  displayPort_clearCondition(34, 0);
}

}  // namespace
