/*
 * Drives the measurement windows and the two recorder outputs directly on the test's own task,
 * with a recording display double in place of the real display. A test puts channel results and
 * settings into the channel objects and the instrument state, calls one window or recorder method,
 * then reads back state values, links, events or logged display calls. Conditions take two steps:
 * they are first collected as pending bits, and updateConditions then moves them to the shown bits
 * and the display. Channels, recorders, windows and state outlive a single test, so the fixture
 * sets a known start and tests put back what it does not cover.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "src/main/startup.h"
#include "src/meas/calculate.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/recorder.h"
#include "src/meas/tests/objects_env.h"

namespace {

// These helpers fix the template type and the matching nox type tag together, so a test cannot
// pair a double with the tag of another width.
double f64(const Is_IdStruct* d, int e) { return readState<double>(d, e, nox_F64, 0.0); }
void setF64(const Is_IdStruct* d, int e, double v) { writeState<double>(d, e, nox_F64, v); }
uint16_t u16(const Is_IdStruct* d, int e) { return readState<uint16_t>(d, e, nox_U16, 0); }

// Starts each test with both channels holding a valid 1 mW average reading, zeroed and calibrated,
// so that a condition or an invalid result comes from what the test itself changes.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first: the recorders, the state and the channels used below are reached only
    // after the environment is up.
    objectsEnvironment();
    // Recorders are created once and kept for later tests. Limits changed on one of them therefore
    // carry over unless the test puts them back.
    for (int i = 0; i < 2; ++i)
      if (recorders[i] == nullptr) recorders[i] = recorder_create(i);
    set_IStates_defaults();
    c = calc_instance();
    calc_resetWindows(c);
    for (Channel* ch : channels) {
      ch->dataValid = 1;
      ch->measMode = AVERAGE_MODE;
      ch->averageResult = 1e-3;
      ch->trig->acquisitionMode = 0;
      ch->zeroed = 1;
      ch->calibrated = 1;
      // Kind 1 stands for a connected sensor here; the no-sensor tests switch it to 2 and must
      // return it to 1 before clearing the condition.
      ch->sensorRecord->kind = 1;
    }
    displayDouble_reset();
    for (auto& k : displayDouble.conditions) k = 0;
    // Drops events still pending on this task, so a later eventReceive reports only what the test
    // caused.
    eventClear();
  }
  void TearDown() override {
    // i & 1 gives windows 0 and 2 function 0 (channel A) and windows 1 and 3 function 1 (channel
    // B), which undoes the ratio and difference functions set by tests.
    for (int i = 0; i < 4; ++i) calc_setWindowFunction(c, i, i & 1);
    for (Channel* ch : channels) ch->dataValid = 0;
    eventClear();
  }
  // Covers switches, units and outputs, but not gain or relative magnitudes, limit values, gate
  // numbers or measurement types. A test that relies on one of those has to write it first.
  static void set_IStates_defaults() {
    // The window parameters this suite changes, back to their defaults.
    for (int w = 0; w < 4; ++w) {
      writeBool(IST_calc_gain_state, w, false);
      writeBool(IST_calc_rel_state, w, false);
      writeBool(IST_calc_lim_state, w, false);
      writeEnum(IST_calc_lim_clear_auto, w, 0);
      writeState<uint16_t>(IST_calc_lim_fco, w, nox_U16, 0);
      writeEnum(IST_fpUnits, w, 0);
      writeEnum(IST_limits, w, 0);
      // Output 2 means no recorder, as the valid outputs are 0 and 1.
      writeEnum(IST_calc_recorderOutput, w, 2);
      setF64(IST_preRel_measurement, w, 0.0);
    }
    for (int r = 0; r < 2; ++r) writeBool(IST_recorderOutput, r, false);
  }
  // Borrowed from calc_instance() and shared by the tests; the fixture never deletes it.
  Calculate* c = nullptr;
};

// ---- recorder ---------------------------------------------------------------------------------

TEST(RecorderTest, ScalesBetweenTheCreationLimits) {
  // A plain TEST gets no SetUp, so it brings the environment up itself. Its recorder stays out of
  // the recorders array and is deleted at the end.
  objectsEnvironment();
  recorder* r = recorder_create(0);
  ASSERT_NE(r, nullptr);
  // The codes fit a span from about 0 to 0.1 W over 0 to 4095 with the fraction cut: 0.025 W is a
  // quarter, 1023.75, giving 1023. Power above the span holds at 4095; negative power and NaN give
  // 0.
  struct Case { double watts; uint16_t code; } cases[] = {
      {0.05, 2047}, {0.1, 4095}, {1.0, 4095}, {1e-10, 0}, {0.0, 0}, {-0.05, 0}, {NAN, 0}, {0.025, 1023}};
  for (const Case& k : cases) EXPECT_EQ(recorder_scale_w(r, k.watts), k.code) << k.watts;
  delete r;
}

TEST_F(WindowTest, RecorderReloadTakesTheStateLimits) {
  recorder* r = recorders[1];
  setF64(IST_recorderMin, 1, 0.001);
  setF64(IST_recorderMax, 1, 0.002);
  r->reloadLimits(r);
  // The midpoint is 2047.5 codes. It comes out as 2048 with these limits but as 2047 with the
  // creation limits, so the expected code cannot be copied from one test to the other.
  EXPECT_EQ(recorder_scale_w(r, 0.0015), 2048);
  EXPECT_EQ(recorder_scale_w(r, 0.001), 0);
  EXPECT_EQ(recorder_scale_w(r, 0.002), 4095);
  // recorders[1] outlives this test, so a wide span is written back and reloaded for the tests
  // that follow.
  setF64(IST_recorderMin, 1, 1e-18);
  setF64(IST_recorderMax, 1, 0.1);
  r->reloadLimits(r);
}

TEST_F(WindowTest, AttachAndDetachKeepBothLinks) {
  // The expected return values of attach tell which window was displaced: 0 when w2 takes over
  // from w0, and 4, one past the last window index, when no window was attached.
  recorder* r = recorders[0];
  window* w0 = c->windows[0];
  window* w2 = c->windows[2];
  // Off and no set-state: stays unattached but records the window.
  EXPECT_EQ(r->attach(r, w2, false), 4);
  // The choice of window is stored in the state although neither pointer is set, so the state and
  // the live link may differ while the recorder is off.
  EXPECT_EQ(r->win.load(), nullptr);
  EXPECT_EQ(w2->recorder.load(), nullptr);
  EXPECT_EQ(readEnum(IST_recorderWindow, 0), 2);
  // With set-state: linked both ways and switched on.
  EXPECT_EQ(r->attach(r, w0, true), 4);
  EXPECT_TRUE(r->isFedBy(r, w0));
  EXPECT_EQ(w0->recorder.load(), r);
  EXPECT_TRUE(r->isOn(r));
  EXPECT_EQ(readEnum(IST_recorderWindow, 0), 0);
  // A second window takes over: the first loses its back pointer.
  EXPECT_EQ(r->attach(r, w2, true), 0);
  // Both ends of the old link have to go; a leftover back pointer would have two windows claiming
  // one output.
  EXPECT_EQ(w0->recorder.load(), nullptr);
  EXPECT_EQ(w2->recorder.load(), r);
  // Detaching a window that is not attached changes no link.
  r->detach(r, w0, false);
  // detach acts only for the window that is really attached, so a late call for w0 cannot cut off
  // its successor w2.
  EXPECT_TRUE(r->isFedBy(r, w2));
  // With the last argument true, detaching also switches the recorder off, as isOn shows below.
  r->detach(r, w2, true);
  EXPECT_EQ(r->win.load(), nullptr);
  EXPECT_EQ(w2->recorder.load(), nullptr);
  EXPECT_FALSE(r->isOn(r));
}

TEST_F(WindowTest, SetRecorderOutputMovesTheWindowAndFreesTheOther) {
  window* w0 = c->windows[0];
  window* w1 = c->windows[1];
  writeEnum(IST_calc_recorderOutput, 1, 0);
  w1->setRecorderOutput(w1, 0, true);
  EXPECT_EQ(w1->recorder.load(), recorders[0]);
  writeEnum(IST_calc_recorderOutput, 0, 0);
  w0->setRecorderOutput(w0, 0, true);
  EXPECT_EQ(w0->recorder.load(), recorders[0]);
  EXPECT_EQ(w1->recorder.load(), nullptr);
  // Taking recorder 0 for window 0 also rewrites the loser's setting to 2 (none), so window 1's
  // state agrees with its cleared pointer.
  EXPECT_EQ(readEnum(IST_calc_recorderOutput, 1), 2);
  // Moving to another output has to release the old one as well: recorder 0 ends with no window.
  w0->setRecorderOutput(w0, 1, true);
  EXPECT_EQ(w0->recorder.load(), recorders[1]);
  EXPECT_EQ(recorders[0]->win.load(), nullptr);
  w0->setRecorderOutput(w0, 2, true);
  EXPECT_EQ(w0->recorder.load(), nullptr);
  EXPECT_FALSE(recorders[1]->isOn(recorders[1]));
}

// ---- window_update ----------------------------------------------------------------------------

TEST_F(WindowTest, UpdateByFunctionKind) {
  // Gain is applied first, the result is stored as preRel, and only then is it divided by the
  // reference. With function 8 (A/B), 4e-3 / 2e-3 = 2, times gain 5 gives preRel 10, and 10 / 4
  // gives 2.5. A zero divisor yields DBL_MAX. An input of ±9.91e37 marks an invalid reading: the
  // result is +9.91e37, gain and relative are skipped and preRel stays untouched.
  struct Case {
    int32_t function;
    double a, b;             // channel A and B average results
    bool gain, rel;
    double relRef;
    double finalValue;
    double preRel;           // NaN: unchanged (0 before)
  } cases[] = {
      {0, 2e-3, 5e-3, false, false, 0, 2e-3, 2e-3},
      {1, 2e-3, 5e-3, true, false, 0, 2.5e-2, 2.5e-2},        // gain 5
      {8, 2e-3, 5e-3, false, false, 0, 0.4, 0.4},
      {9, 0.0, 5e-3, false, false, 0, DBL_MAX, DBL_MAX},       // line 2 (A) exactly 0
      {8, 2e-3, 0.0, false, false, 0, DBL_MAX, DBL_MAX},
      {10, 2e-3, 5e-3, false, true, 1e-3, -3.0, -3e-3},
      {0, 2e-3, 5e-3, false, true, 0.0, DBL_MAX, 2e-3},        // relative reference 0
      {8, 9.91e37, 5e-3, true, true, 1e-3, 9.91e37, NAN},
      {8, 4e-3, 2e-3, true, true, 4.0, 2.5, 10.0},
      {11, 2e-3, -9.91e37, true, true, 1e-3, 9.91e37, NAN},
      {0, 9.91e37, 5e-3, true, false, 0, 9.91e37, NAN},
  };
  window* w = c->windows[0];
  for (const Case& k : cases) {
    calc_setWindowFunction(c, 0, k.function);
    channelA->averageResult = k.a;
    channelB->averageResult = k.b;
    writeBool(IST_calc_gain_state, 0, k.gain);
    // The magnitude is 5 in every case, so cases with gain off also prove that the switch is
    // respected.
    setF64(IST_calc_gain_mag, 0, 5.0);
    writeBool(IST_calc_rel_state, 0, k.rel);
    setF64(IST_calc_rel_mag_watts, 0, k.relRef);
    // Zeroed before each update so that a skipped write can be told from a fresh one.
    setF64(IST_preRel_measurement, 0, 0.0);
    w->update(w);
    const double got = f64(IST_final_measurement, 0);
    EXPECT_DOUBLE_EQ(got, k.finalValue) << k.function << " " << k.a << " " << k.b;
    // NaN in the table is a marker, never an expected reading; it needs isnan because NaN compares
    // unequal even to itself.
    if (std::isnan(k.preRel))
      EXPECT_EQ(f64(IST_preRel_measurement, 0), 0.0) << k.function;
    else
      EXPECT_DOUBLE_EQ(f64(IST_preRel_measurement, 0), k.preRel) << k.function;
  }
}

TEST_F(WindowTest, ZeroDifferenceRaisesTheLogErrorOutsideWatts) {
  window* w = c->windows[2];
  calc_setWindowFunction(c, 2, 10);
  channelA->averageResult = 3e-3;
  channelB->averageResult = 3e-3;
  // A zero difference has no logarithm, so units 0, 2 and 3 raise the condition and unit 1, watts,
  // does not. Watts follows a raised case both times, which also shows that changing the unit
  // withdraws the condition.
  struct Case { int32_t units; bool raised; } cases[] = {{0, true}, {1, false}, {2, true}, {3, true}, {1, false}};
  for (const Case& k : cases) {
    writeEnum(IST_fpUnits, 2, k.units);
    w->update(w);
    EXPECT_EQ(displayDouble_hasCondition(9, 2), k.raised) << k.units;
  }
  // A non-zero difference clears it in any unit.
  writeEnum(IST_fpUnits, 2, 0);
  // The last case left the condition clear, so this update raises it again; otherwise the check
  // after the non-zero difference would have nothing to prove.
  w->update(w);
  channelB->averageResult = 1e-3;
  w->update(w);
  EXPECT_FALSE(displayDouble_hasCondition(9, 2));
}

TEST_F(WindowTest, OneSensorRatioReadsTwoMeasurementTypesOfTheGate) {
  window* w = c->windows[0];
  calc_setWindowFunction(c, 0, 3);
  channelA->measMode = PEAK_MODE;
  // Gate numbers in the state count from 1 and the array from 0, so gate 2 is index 1. Types 0 and
  // 2 then give 4e-3 / 1e-3 = 4, whereas the average result would give a ratio of 1.
  channelA->gateResults[1][0] = 4e-3;
  channelA->gateResults[1][2] = 1e-3;
  writeState<uint8_t>(IST_calc_gateNumber, 0, nox_U8, 2);
  writeState<uint8_t>(IST_calc_gateNumber, 1, nox_U8, 2);
  writeEnum(IST_calc_measMode, 0, 0);
  writeEnum(IST_calc_measMode, 1, 2);
  // The window is told about each of its two lines, and about the measurement types, after the
  // state has been written and before update uses them.
  w->gateChanged(w, 0);
  w->gateChanged(w, 1);
  w->measModeChanged(w);
  w->update(w);
  EXPECT_DOUBLE_EQ(f64(IST_final_measurement, 0), 4.0);
  // Gate numbers and types are not among the fixture's defaults, so they are put back here and
  // announced in the same way.
  writeState<uint8_t>(IST_calc_gateNumber, 0, nox_U8, 1);
  writeState<uint8_t>(IST_calc_gateNumber, 1, nox_U8, 1);
  writeEnum(IST_calc_measMode, 1, 0);
  w->gateChanged(w, 0);
  w->gateChanged(w, 1);
  w->measModeChanged(w);
  channelA->measMode = AVERAGE_MODE;
}

TEST_F(WindowTest, UpdateFeedsAnAttachedOutputAndWakesTheWaiter) {
  window* w = c->windows[0];
  channelA->averageResult = 0.05;
  w->setRecorderOutput(w, 0, true);
  // The test registers its own task. As update runs on that same task, the event is already
  // pending on return and NO_WAIT is enough.
  ASSERT_TRUE(window_addWaiter(w, taskIdSelf()));
  w->update(w);
  UINT32 got = 0;
  EXPECT_EQ(eventReceive(0x20, EVENTS_WAIT_ANY, NO_WAIT, &got), OK);
  // Waking a waiter also frees its slot, so a task has to register again for each result it wants.
  EXPECT_EQ(window_waiterCount(w), 0);
  EXPECT_EQ(w->resultValid.load(), 1);
  // Not valid: no wake and the waiter stays.
  channelA->dataValid = 0;
  ASSERT_TRUE(window_addWaiter(w, taskIdSelf()));
  w->update(w);
  EXPECT_NE(eventReceive(0x20, EVENTS_WAIT_ANY, NO_WAIT, &got), OK);
  EXPECT_TRUE(window_isWaiter(w, taskIdSelf()));
  // The update without valid data kept the registration, so it is removed by hand; otherwise a
  // later update would signal this task.
  window_clearWaiters(w);
  w->setRecorderOutput(w, 2, true);
}

// ---- window_checkLimits -----------------------------------------------------------------------

TEST_F(WindowTest, CheckLimits) {
  // The magnitude of the reading is compared, and each failed limit adds one to the count, so
  // crossed limits add two. Clear mode 1 empties the count before the check: 7 becomes 0, then one
  // failure makes 1. Mode 2 does so once and sets itself back to 0.
  struct Case {
    double reading, low, upp;
    int32_t clearAuto;
    uint16_t countBefore, countAfter;
    bool upper, lower;
  } cases[] = {
      {5e-3, 1e-3, 1e-2, 0, 0, 0, false, false},
      {2e-2, 1e-3, 1e-2, 0, 0, 1, true, false},
      {5e-4, 1e-3, 1e-2, 0, 3, 4, false, true},
      {9.91e37, 1e-3, 1e6, 0, 0, 1, true, false},      // compared as IST_calc_lim_upp_max + 100
      {-2e-3, 1e-3, 1e-2, 0, 0, 0, false, false},      // -2 mW is +2 mW
      {-2e-3, 3e-3, 1e-2, 0, 0, 1, false, true},
      {5e-3, 1e-2, 1e-3, 0, 0, 2, true, true},         // lower above upper: both fail
      {2e-2, 1e-3, 1e-2, 1, 7, 1, true, false},        // clear on: count restarts
      {5e-3, 1e-3, 1e-2, 2, 7, 0, false, false},       // clear once
  };
  window* w = c->windows[1];
  writeBool(IST_calc_lim_state, 1, true);
  for (const Case& k : cases) {
    // Written straight into the state: checkLimits takes the final measurement from there, so no
    // update is needed.
    setF64(IST_final_measurement, 1, k.reading);
    setF64(IST_calc_lim_low, 1, k.low);
    setF64(IST_calc_lim_upp, 1, k.upp);
    writeEnum(IST_calc_lim_clear_auto, 1, k.clearAuto);
    writeState<uint16_t>(IST_calc_lim_fco, 1, nox_U16, k.countBefore);
    // Both words start empty so that bit 16 (upper) and bit 14 (lower) read below come from this
    // one call.
    w->pendingToggles = 0;
    w->shownConditions = 0;
    w->checkLimits(w);
    EXPECT_EQ(u16(IST_calc_lim_fco, 1), k.countAfter) << k.reading;
    EXPECT_EQ((w->pendingToggles.load() >> 16) & 1, k.upper ? 1u : 0u) << k.reading;
    EXPECT_EQ((w->pendingToggles.load() >> 14) & 1, k.lower ? 1u : 0u) << k.reading;
    if (k.clearAuto == 2) {
      EXPECT_EQ(readEnum(IST_calc_lim_clear_auto, 1), 0);
    }
  }
  // Limits off: the automatic clear still runs, nothing is checked.
  writeBool(IST_calc_lim_state, 1, false);
  writeEnum(IST_calc_lim_clear_auto, 1, 2);
  writeState<uint16_t>(IST_calc_lim_fco, 1, nox_U16, 5);
  w->pendingToggles = 0;
  w->checkLimits(w);
  EXPECT_EQ(u16(IST_calc_lim_fco, 1), 0);
  EXPECT_EQ(readEnum(IST_calc_lim_clear_auto, 1), 0);
  EXPECT_EQ(w->pendingToggles.load(), 0u);
  // The single clear was used up by the call before, so a second call leaves the mode at 0.
  w->checkLimits(w);
  EXPECT_EQ(readEnum(IST_calc_lim_clear_auto, 1), 0);
  w->pendingToggles = 0;
  w->shownConditions = 0;
}

// ---- waitMeasComplete -------------------------------------------------------------------------

TEST_F(WindowTest, WaitMeasCompleteWithoutWaiting) {
  window* w = c->windows[0];
  // With nothing in progress and no calculation requested there is nothing to wait for, and
  // resultValid alone decides between stale and OK.
  w->measInProgress = 0;
  w->calcRequested = 0;
  w->resultValid = 0;
  EXPECT_EQ(w->waitMeasComplete(w, 1), HAP_DATA_CORRUPT_OR_STALE);
  w->resultValid = 1;
  EXPECT_EQ(w->waitMeasComplete(w, 1), hap_OK);
  // Measuring in single acquisition with a valid reading: at once.
  w->measInProgress = 1;
  // In acquisition mode 0 a valid reading answers at once even while measuring, and no waiter slot
  // is taken.
  channelA->trig->acquisitionMode = 0;
  EXPECT_EQ(w->waitMeasComplete(w, 1), hap_OK);
  EXPECT_EQ(window_waiterCount(w), 0);
  // Free run: waits, and a time-out is a system error that gives up the waiter's slot.
  channelA->trig->acquisitionMode = 2;
  eventSend(taskIdSelf(), 0x20);   // a stale event is drained first
  EXPECT_EQ(w->waitMeasComplete(w, 2), hap_systemError);
  EXPECT_EQ(window_waiterCount(w), 0);
  w->measInProgress = 0;
}

// A calculation of older data that clears the window's flag after the channel began its single
// measurement (READ? right after a result) leaves the reader waiting for that measurement, not
// answered "stale"; in continuous initiation the window's flag alone counts, as before.
TEST_F(WindowTest, WaitMeasCompleteWaitsForTheChannelsSingleMeasurement) {
  window* w = c->windows[0];
  w->measInProgress = 0;
  w->calcRequested = 0;
  w->resultValid = 0;
  channelA->trig->acquisitionMode = 0;
  // The fixture does not set the initiation mode, so the present one is kept and restored at the
  // end.
  const int32_t mode = channelA->initiationMode.load();
  channelA->measInProgress = 1;
  channelA->initiationMode = INITIATION_TRIGGERED;
  eventSend(taskIdSelf(), 0x20);
  // Nothing will complete the measurement, so the time-out error is the proof that the call really
  // waited; returning early would have given the stale code.
  EXPECT_EQ(w->waitMeasComplete(w, 2), hap_systemError);
  EXPECT_FALSE(window_isWaiter(w, taskIdSelf()));
  channelA->initiationMode = INITIATION_CONTINUOUS;
  EXPECT_EQ(w->waitMeasComplete(w, 2), HAP_DATA_CORRUPT_OR_STALE);
  channelA->initiationMode = INITIATION_TRIGGERED;
  // Triggered mode alone is not enough: once the channel is no longer measuring, the answer is
  // stale again.
  channelA->measInProgress = 0;
  EXPECT_EQ(w->waitMeasComplete(w, 2), HAP_DATA_CORRUPT_OR_STALE);
  channelA->initiationMode = mode;
}

// ---- conditions -------------------------------------------------------------------------------

std::string messages(const std::vector<DisplayCall>& calls) {
  // Flattens the log, in call order, to the five message and indicator calls, so one string
  // comparison checks both content and sequence. The second number is added for indicators only,
  // as in "showIndicator(1,5);".
  std::string out;
  for (const auto& k : calls)
    if (k.name == "redrawMessage" || k.name == "showIndicator" || k.name == "hideIndicator" ||
        k.name == "showMessagePane" || k.name == "hideMessagePane")
      out += k.name + "(" + std::to_string(k.a) + (k.text.empty() ? "" : "," + k.text) +
             (k.name.find("Indicator") != std::string::npos ? "," + std::to_string(k.b) : "") + ");";
  return out;
}

const char* meterLine(window* w) {
  const char* l1 = nullptr;
  const char* l2 = nullptr;
  w->getCondition(w, 0, &l1, &l2);
  // An empty string replaces null so that the string comparisons in the tests fail with readable
  // text.
  return l2 != nullptr ? l2 : "";
}

TEST_F(WindowTest, NoSensorOnBothChannelsByTraceChannel) {
  for (int traceShows : {0, 1}) {
    // A round ends with channel B's condition still set, so the next one starts from reset windows
    // and has to choose its function again.
    calc_resetWindows(c);
    calc_setWindowFunction(c, 0, 10);   // "(SENS1-SENS2)"
    window* w = c->windows[0];
    displayDouble.windowChannel[0] = traceShows;
    channelA->sensorRecord->kind = 2;
    channelB->sensorRecord->kind = 2;
    displayPort_setCondition(NO_SENSOR_CONDITION, 1);
    w->updateConditions(w);
    EXPECT_STREQ(meterLine(w), "No Sensor ChA or B");
    displayPort_setCondition(NO_SENSOR_CONDITION, 0);
    w->updateConditions(w);
    displayDouble_takeCalls();
    channelA->sensorRecord->kind = 1;
    // Only channel B lacks a sensor now. The text narrows to "ChB" when the trace shows channel A
    // (0), but still names both channels when it shows B (1).
    displayPort_clearCondition(NO_SENSOR_CONDITION, 0);
    w->updateConditions(w);
    const char* l1 = nullptr;
    const char* l2 = nullptr;
    EXPECT_TRUE(w->getCondition(w, 0, &l1, &l2)) << traceShows;
    EXPECT_STREQ(l2, traceShows == 0 ? "No Sensor ChB" : "No Sensor ChA or B") << traceShows;
    channelB->sensorRecord->kind = 1;
  }
}

TEST_F(WindowTest, SetAndClearBeforeTheDisplayRuns) {
  // For sensor and zero/cal conditions the last call wins. A limit failure is shown in either
  // order, so a failure that is cleared before the display runs is not lost.
  struct Case { int code; bool setFirst; bool shown; } cases[] = {
      {NO_SENSOR_CONDITION, true, false}, {NO_SENSOR_CONDITION, false, true},
      {ZERO_CAL_NEEDED_CONDITION, true, false}, {ZERO_CAL_NEEDED_CONDITION, false, true},
      {UPPER_LIMIT_FAIL_CONDITION, true, true}, {LOWER_LIMIT_FAIL_CONDITION, true, true},
      {UPPER_LIMIT_FAIL_CONDITION, false, true}, {LOWER_LIMIT_FAIL_CONDITION, false, true}};
  window* w = c->windows[0];
  for (const Case& k : cases) {
    w->reset(w);
    writeBool(IST_calc_lim_state, 0, true);
    // conditionMapping turns a condition code into its bit number, and that bit is then looked up
    // in the shown word.
    const uint32_t bit = 1u << conditionMapping[k.code];
    if (k.setFirst) {
      w->setConditions(w, k.code, 0);
      w->clearConditions(w, k.code, 0);
    } else {
      w->clearConditions(w, k.code, 0);
      w->setConditions(w, k.code, 0);
    }
    w->updateConditions(w);
    EXPECT_EQ((w->shownConditions.load() & bit) != 0, k.shown) << k.code << " " << k.setFirst;
    // updateConditions has to consume every pending bit, whether or not the condition ended up
    // shown.
    EXPECT_EQ(w->pendingToggles.load(), 0u);
  }
  writeBool(IST_calc_lim_state, 0, false);
}

TEST_F(WindowTest, LimitIndicatorWaitsForThePopUp) {
  window* w = c->windows[1];
  writeBool(IST_calc_lim_state, 1, true);
  displayDouble.popUpShown = 1;
  w->setConditions(w, UPPER_LIMIT_FAIL_CONDITION, 0);
  w->updateConditions(w);
  EXPECT_EQ(messages(displayDouble_takeCalls()), "");
  // The failure stays pending rather than being dropped, which is what lets the next update draw
  // it once the pop-up has gone.
  EXPECT_TRUE(w->hasPendingConditions(w));
  displayDouble.popUpShown = 0;
  w->updateConditions(w);
  EXPECT_EQ(messages(displayDouble_takeCalls()), "showIndicator(1,5);");
  // IST_limits follows the indicator: 1 while the upper failure is shown and 0 after it is hidden.
  EXPECT_EQ(readEnum(IST_limits, 1), 1);
  w->clearConditions(w, UPPER_LIMIT_FAIL_CONDITION, 0);
  w->updateConditions(w);
  EXPECT_EQ(messages(displayDouble_takeCalls()), "hideIndicator(1,5);");
  EXPECT_EQ(readEnum(IST_limits, 1), 0);
  writeBool(IST_calc_lim_state, 1, false);
}

TEST_F(WindowTest, NoSensorOnANonTraceWindowInvalidatesAndZeroesTheRecorder) {
  window* w = c->windows[0];
  channelA->averageResult = 0.05;
  w->setRecorderOutput(w, 0, true);
  w->update(w);
  // The result must be valid beforehand, or the drop to 0 below would prove nothing.
  ASSERT_EQ(w->resultValid.load(), 1);
  channelA->sensorRecord->kind = 2;
  displayDouble_takeCalls();
  displayPort_setCondition(NO_SENSOR_CONDITION, 0);
  w->updateConditions(w);
  EXPECT_EQ(w->resultValid.load(), 0);
  // The lost sensor overwrites the old reading with the negative invalid marker, so the 0.05 W
  // does not linger in the state.
  EXPECT_EQ(f64(IST_final_measurement, 0), -9.91e37);
  const auto calls = displayDouble_takeCalls();
  EXPECT_EQ(messages(calls), "showMessagePane(0);redrawMessage(0,!|No Sensor ChA);");
  // Window 1 shows channel B: the request for A leaves it alone.
  EXPECT_EQ(c->windows[1]->shownConditions.load(), 0u);
  channelA->sensorRecord->kind = 1;
  displayPort_clearCondition(NO_SENSOR_CONDITION, 0);
  w->updateConditions(w);
  EXPECT_EQ(messages(displayDouble_takeCalls()), "hideMessagePane(0);");
  // Both text pointers may be null when the caller only wants to know whether a condition is
  // present.
  EXPECT_FALSE(w->getCondition(w, 0, nullptr, nullptr));
  w->setRecorderOutput(w, 2, true);
}

TEST_F(WindowTest, TraceWindowFillsTheMeterRecordWithoutDrawingIt) {
  window* w = c->windows[0];
  displayDouble.windowKind[0] = 4;
  displayDouble.windowChannel[0] = 0;
  channelA->zeroed = 0;
  displayDouble_takeCalls();
  displayPort_setCondition(ZERO_CAL_NEEDED_CONDITION, 0);
  w->updateConditions(w);
  EXPECT_STREQ(meterLine(w), "Please Zero ChA");
  const char* l2 = nullptr;
  // Record 1 carries the same text as the meter record 0, yet the log below holds a single redraw.
  EXPECT_TRUE(w->getCondition(w, 1, nullptr, &l2));
  EXPECT_STREQ(l2, "Please Zero ChA");
  EXPECT_EQ(messages(displayDouble_takeCalls()), "showMessagePane(0);redrawMessage(0,!|Please Zero ChA);");
  displayDouble.windowKind[0] = 0;
}

TEST_F(WindowTest, ZeroCalTexts) {
  // The text names exactly what is missing: both steps give "Zero+Cal", a single one only itself.
  struct Case { uint8_t zeroed, calibrated; const char* text; } cases[] = {
      {0, 0, "Please Zero+Cal ChB"}, {0, 1, "Please Zero ChB"}, {1, 0, "Please Cal ChB"}};
  window* w = c->windows[1];
  for (const Case& k : cases) {
    // Each case starts without the condition, so the text is built anew from the flags set next.
    w->reset(w);
    channelB->zeroed = k.zeroed;
    channelB->calibrated = k.calibrated;
    w->setConditions(w, ZERO_CAL_NEEDED_CONDITION, 1);
    w->updateConditions(w);
    EXPECT_STREQ(meterLine(w), k.text);
  }
}

}  // namespace
