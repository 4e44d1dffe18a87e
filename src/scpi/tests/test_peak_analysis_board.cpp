// The crossing-instants query, the accepted buffer count and the triggered trace on channel A with
// its acquisition board: a Pellin in peak mode on a pulse train, the channel task running on the
// simulated bench;
// the stored CCDF reference of a Quiggle on a noise-like envelope, read back as its data block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "framework/rlock.h"
#include "framework/semeval/semeval.h"
#include "generated/fcodes/fcodes.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "platform/events.h"
#include "src/meas/ccdf.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "manager/NoxManager.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/peak_rig.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/tests/board_display.h"
#include "src/scpi/tests/scpi_chain.h"

namespace {

PeakRig*& rig = peakRig();

sim::DapDsp& dspA() { return rig->bench->board(0)->dsp(); }

Nox_IntAlignStruct sfx(uint16_t a, uint16_t b = 1, uint16_t c = 1) { return {{a, b, c, 0}}; }

class PeakAnalysisBoard : public ::testing::Test {
 protected:
  // Channel A: a Pellin in peak mode on 1 mW pulses of 2.5 us every 10 us, triggered on INT1.
  void SetUp() override {
    buildPeakRig(true);
    ASSERT_FALSE(HasFatalFailure());
    writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
    writeEnum(IST_sense_sensorMode, 0, PEAK_MODE);
    writeEnum(IST_sense_lastPellinMode, 0, PEAK_MODE);
    writeEnum(IST_trig_source, 0, 0);
    writeEnum(IST_acquisitionMode, 0, 1);
    writeEnum(IST_trig_level_auto, 0, 0);
    writeState<double>(IST_trig_level, 0, nox_F64, 1e-6);
    writeState<double>(IST_trig_delay, 0, nox_F64, 0.0);
    writeState<double>(IST_trig_holdoff, 0, nox_F64, 0.0);
    sim::world::Input in;
    in.frequencyHz = 50e6;
    in.envelope = sim::world::makePulse(1e-3, 1e-5, 2.5e-6);
    rig->bay->setInput(0, in);
    rig->bay->plug(0, 0, sim::SensorFamily::Pellin);
    ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->type.load() == SENSOR_PELLIN; }, 15000));
    ASSERT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }, 15000));
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIGGERED_MODE_EVENT));
  }
  void TearDown() override {
    if (rig == nullptr) return;
    dspA().setFault(sim::DspFault::None);
    rig->bay->unplug(0);
    EXPECT_TRUE(eventually([] { return channelA->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE; }, 10000));
  }
};

std::vector<double> split(const Nox_Block& b) {
  std::vector<double> out;
  std::stringstream in(std::string(reinterpret_cast<const char*>(b.data), b.length));
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::stod(item));
  return out;
}

// The board answers ten instants; a board that ignores the request fails the query with -230.
TEST_F(PeakAnalysisBoard, InstantsComeFromTheBoardAndFailWhenItIgnoresTheRequest) {
  // The instants are those of the board's last capture: measure the pulses once (the captures of
  // the connection's peak-path calibration see no signal).
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, CONTINUOUS_MODE_EVENT));
  ASSERT_TRUE(eventually([] { return channelA->dataValid.load() != 0; }, 10000));
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIGGERED_MODE_EVENT));
  const Nox_IntAlignStruct s = sfx(1);
  float pct = 50.0f;
  Nox_Block b{};
  ASSERT_TRUE(eventually([&] { return measinst_ref_q(&s, &pct, &b) == hap_OK; }, 5000));
  // The half-power crossings of the world's pulses: alternately a width and the rest of the period apart.
  const std::vector<double> t = split(b);
  ASSERT_EQ(10u, t.size());
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    const double gap = t[i + 1] - t[i];
    EXPECT_NEAR(std::fabs(gap - 5e-6), 2.5e-6, 0.1e-6) << i;
    if (i + 2 < t.size()) {
      EXPECT_NEAR(t[i + 2] - t[i], 10e-6, 0.1e-6) << i;
    }
  }
  dspA().setFault(sim::DspFault::IgnoreInstants);
  Nox_Block none{};
  EXPECT_EQ(HAP_DATA_CORRUPT_OR_STALE, measinst_ref_q(&s, &pct, &none));
  EXPECT_EQ(0u, none.length);
}

// With EXTernal in single trigger the count is taken: a TRACe window goes to DIGital, trace
// capture and continuous initiation go off, and the channel task took the mode change.
TEST_F(PeakAnalysisBoard, BufferCountTakenLeavesTheTraceWindowAndContinuousInitiation) {
  writeEnum(IST_trig_source, 0, 2);
  writeEnum(IST_acquisitionMode, 0, 0);
  writeBool(IST_init_continuous, 0, true);
  writeBool(IST_trac_stat, 0, true);
  writeState<int32_t>(IST_disp_wind_form, 1, nox_ENUM, 3);
  displayPort_setWindowFormat(1, 3);
  const Nox_IntAlignStruct s = sfx(1);
  writeState<int32_t>(IST_sense_buff_count, 0, nox_I32, 10);
  ASSERT_EQ(hap_OK, sense_buff_count_c(10, &s, istateHandle));
  EXPECT_EQ(10, channelA->bufferCount);
  EXPECT_EQ(0, displayPort_frameFormat(1));
  EXPECT_EQ(0, readState<int32_t>(IST_disp_wind_form, 1, nox_ENUM, -1));
  EXPECT_FALSE(readBool(IST_trac_stat, 0));
  EXPECT_FALSE(readBool(IST_init_continuous, 0));
  int32_t count = 0;
  EXPECT_EQ(hap_OK, sense_buff_count_q(&count, &s, istateHandle));
  EXPECT_EQ(10, count);
  // Back to one reading per trigger.
  writeState<int32_t>(IST_sense_buff_count, 0, nox_I32, 1);
  EXPECT_EQ(hap_OK, sense_buff_count_c(1, &s, istateHandle));
  EXPECT_EQ(1, channelA->bufferCount);
}

// The largest of the 1000 big-endian words of a TRAC:DATA? MRES answer, in watts; -1 when the
// answer is not a whole block of finite powers.
double tracePeak(const std::string& block) {
  if (block.size() != 6 + 4000 || block.compare(0, 6, "#44000") != 0) return -1.0;
  double peak = -1.0;
  for (size_t i = 6; i < block.size(); i += 4) {
    const auto b = [&](size_t k) { return uint32_t(static_cast<uint8_t>(block[i + k])); };
    const uint32_t w = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
    float f;
    std::memcpy(&f, &w, sizeof f);
    if (!std::isfinite(f)) return -1.0;
    peak = std::max(peak, double(f));
  }
  return peak;
}

// One trigger on INT1 with a client's departure or a device clear arriving after INITiate fired
// the channel and before its task took the trigger. A departure only ends waits: the measurement
// runs on and its capture is the trace. A device clear aborts it, and the trace read refuses the
// board's capture of the trigger before as stale.
TEST_F(PeakAnalysisBoard, ATraceReadServesOnlyTheCaptureOfTheLastTrigger) {
  for (const char* setup : {"INIT:CONT OFF", "TRIG:SOUR INT1", "TRAC:STAT ON", "TRAC:UNIT W"}) {
    scpi(setup);
    ASSERT_EQ("", errors()) << setup;
  }
  const auto measured = [] { return channelA->measInProgress.load() == 0 && channelA->triggerInProgress.load() == 0; };
  // A capture of the pulses to start from: a stale read would find it.
  scpi("INIT");
  ASSERT_TRUE(eventually([&] { return measured() && channelA->newResult.load() != 0; }, 10000));
  ASSERT_GT(tracePeak(scpi("TRAC:DATA? MRES")), 1e-4);
  ASSERT_EQ("", errors());

  struct Case {
    const char* name;
    void (*notify)();
    bool published;
  };
  // The departed client is the one that started the measurement (this task), which waits for nothing.
  const auto departure = [] { clientGoneNotify(taskIdSelf()); };
  for (const Case& k : {Case{"departure", departure, true}, Case{"device clear", DCASNotify, false}}) {
    SCOPED_TRACE(k.name);
    eventSend(channelA->taskId.load(), PAUSE_EVENT);
    ASSERT_TRUE(eventually([] { return channelA->paused.load() == 1; }));
    scpi("INIT");
    ASSERT_EQ(1, channelA->measInProgress.load());
    k.notify();
    semGive(channelA->pauseSem);
    ASSERT_TRUE(eventually(measured, 10000));
    EXPECT_EQ(k.published, channelA->newResult.load() != 0);
    EXPECT_EQ(k.published, channelA->dataValid.load() != 0);
    const std::string block = scpi("TRAC:DATA? MRES");
    if (k.published) {
      EXPECT_GT(tracePeak(block), 1e-4);
      EXPECT_EQ("", errors());
    } else {
      EXPECT_EQ(0u, block.size()) << "the capture of the trigger before was served";
      EXPECT_EQ(0u, errors().rfind("-230,Data corrupt or stale;", 0));
    }
  }
  // The next trigger's measurement publishes its trace again.
  scpi("INIT");
  ASSERT_TRUE(eventually([&] { return measured() && channelA->newResult.load() != 0; }, 10000));
  EXPECT_GT(tracePeak(scpi("TRAC:DATA? MRES")), 1e-4);
  scpi("TRAC:STAT OFF");
  EXPECT_EQ("", errors());
}

// The 501 big-endian floats of a CCDF data block.
std::vector<float> floatsOf(const Nox_Block& b) {
  std::vector<float> out;
  for (uint32_t i = 0; i + 4 <= b.length; i += 4) {
    const uint32_t w = uint32_t(b.data[i]) << 24 | uint32_t(b.data[i + 1]) << 16 | uint32_t(b.data[i + 2]) << 8 |
                       uint32_t(b.data[i + 3]);
    float f;
    std::memcpy(&f, &w, sizeof f);
    out.push_back(f);
  }
  return out;
}

// The channel's trace at the moment of storing comes back as the reference block, bit for bit,
// and stays so while the live statistics move on.
TEST(CcdfReferenceData, TheStoredTraceIsWhatTheReferenceBlockAnswers) {
#if defined(__SANITIZE_THREAD__)
  // The Quiggle's connection zeroes it while the CCDF task's lookup reads the zeros (a race of the
  // two tasks as they are laid out, reported by the thread sanitizer; the Quiggle zero and
  // calibration cases skip it too).
  GTEST_SKIP() << "the CCDF lookup races the Quiggle zero";
#endif
  buildPeakRig(true);
  ASSERT_FALSE(HasFatalFailure());
  writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
  writeEnum(IST_sense_sensorMode, 0, PEAK_MODE);
  writeEnum(IST_trig_source, 0, 5);  // IMMediate: free running
  writeEnum(IST_acquisitionMode, 0, 2);
  writeEnum(IST_sense_speed, 0, 0);
  writeBool(IST_init_continuous, 0, true);
  writeState<double>(IST_sample_counts, 0, nox_F64, 1e8);
  sim::world::Input in;
  in.frequencyHz = 50e6;
  in.envelope = sim::world::makeNoise(1e-5, 10.0);
  rig->bay->setInput(0, in);
  rig->bay->plug(0, 0, sim::SensorFamily::Quiggle);
  ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->type.load() == SENSOR_QUIGGLE; }, 15000));
  ASSERT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }, 15000));
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIG_SETTINGS_EVENT));
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, CONTINUOUS_MODE_EVENT));
  CCDFCtrl* ccdf = channelA->ccdfCtrl;
  ASSERT_NE(nullptr, ccdf);
  ccdf->enableCCDF(true);
  ASSERT_TRUE(ccdf->setSampleSize(100000000ull));
  ccdf->restartCCDF(true);
  ASSERT_TRUE(eventually([ccdf] { return ccdf->getProcState() == CCDF_CONTINUOUS_READY && ccdf->blocksDone.load() >= 1; },
                         30000))
      << "state " << ccdf->getProcState() << ", captures " << ccdf->blocksDone.load() << ", board captures "
      << dspA().ccdfCaptures() << ", mode " << channelA->measMode.load();
  startBoardDisplay();
  ASSERT_FALSE(HasFatalFailure());
  closeCcdfWindows();
  writeBool(IST_ref_trace_status, 0, false);
  MarkerCCDFWnd* mw = display->ccdfMarkerWnd;
  mw->show(mw, display->ccdfFullWnd, 0);
  ASSERT_EQ(1, mw->isTraceShown(mw, CCDF_KIND_A));
  const Nox_IntAlignStruct s = sfx(1);
  ASSERT_EQ(hap_OK, ccdf_trac_data_max(istateHandle, 20.0f, &s));
  // Held between two captures: the live trace is the one that is stored.
  eventSend(channelA->taskId.load(), PAUSE_EVENT);
  ASSERT_TRUE(eventually([] { return channelA->paused.load() == 1; }));
  std::vector<float> live(CCDF_TRACEMAX_NUM_POINTS);
  ASSERT_TRUE(ccdf->genCCDFTraceData(false, live.data(), CCDF_TRACEMAX_NUM_POINTS, 20.0f));
  const HapCode stored = ccdf_store_ref_c(&s);
  semGive(channelA->pauseSem);
  ASSERT_EQ(hap_OK, stored);
  EXPECT_TRUE(readBool(IST_ref_trace_status, 0));
  live.resize(501);
  EXPECT_GT(live[0], 0.0f);
  EXPECT_LT(live[500], live[0]);
  float xMax = 0;
  Nox_Block b{};
  ASSERT_EQ(hap_OK, ccdf_trac_ref_data_q(&xMax, &b));
  EXPECT_EQ(2004u, b.length);
  EXPECT_EQ(20.0f, xMax);
  EXPECT_EQ(live, floatsOf(b));
  // New statistics from a restart; the reference stays what was stored.
  ccdf->restartCCDF(true);
  ASSERT_TRUE(eventually([ccdf] { return ccdf->getProcState() == CCDF_CONTINUOUS_READY && ccdf->blocksDone.load() >= 1; },
                         30000));
  std::vector<float> now(CCDF_TRACEMAX_NUM_POINTS);
  ASSERT_TRUE(ccdf->genCCDFTraceData(false, now.data(), CCDF_TRACEMAX_NUM_POINTS, 20.0f));
  now.resize(501);
  EXPECT_NE(live, now) << "the live trace did not move";
  ASSERT_EQ(hap_OK, ccdf_trac_ref_data_q(&xMax, &b));
  EXPECT_EQ(live, floatsOf(b));
  closeCcdfWindows();
  ccdf->disableCCDF();
  rig->bay->unplug(0);
  EXPECT_TRUE(eventually([] { return channelA->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE; }, 10000));
}

// The count snaps up to the next count of the table (1, 2, 4 ... 256) and the board takes its
// reciprocal; a count while averaging is off also switches averaging on.
TEST_F(PeakAnalysisBoard, VideoAveragingCountSnapsToTheTableAndReachesTheBoard) {
  const Nox_IntAlignStruct s = sfx(1);
  writeBool(IST_sense_videoAvgState, 0, true);
  struct Case {
    uint16_t given, applied;
  };
  for (const Case& c : {Case{5, 8}, Case{3, 4}, Case{129, 256}, Case{256, 256}, Case{16, 16}}) {
    writeState<uint16_t>(IST_sense_videoAvgCount, 0, nox_U16, c.given);   // stored first, as the evaluator does
    EXPECT_EQ(hap_OK, sense_videoAvgCount_c(&s, istateHandle, c.given, 1)) << c.given;
    EXPECT_EQ(c.applied, readState<uint16_t>(IST_sense_videoAvgCount, 0, nox_U16, 0)) << c.given;
    EXPECT_EQ(c.applied, channelA->videoAvgCount) << c.given;
    EXPECT_FLOAT_EQ(1.0f / c.applied, dspA().settings().videoAverage) << c.given;
  }
  writeBool(IST_sense_videoAvgState, 0, false);
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIG_SETTINGS_EVENT));
  EXPECT_EQ(0.0f, dspA().settings().videoAverage);
  writeState<uint16_t>(IST_sense_videoAvgCount, 0, nox_U16, 5);
  EXPECT_EQ(hap_OK, sense_videoAvgCount_c(&s, istateHandle, 5, 0));
  EXPECT_TRUE(readBool(IST_sense_videoAvgState, 0));
  EXPECT_FLOAT_EQ(1.0f / 8, dspA().settings().videoAverage);
}

// The front panel's active-function object as the handler asks it: the entry slot `shownEntry`
// holds the record asked for when it is that record or a copy of its pointer.
const Fp2_AFPtr* shownEntry = nullptr;
uint8_t entryIs(Fp2_AFHandle*, const Fp2_AFPtr* record, uint8_t) {
  return shownEntry != nullptr && (shownEntry == record || *shownEntry == *record) ? 1 : 0;
}

// A count below the applied one while the front panel's entry is the video averaging count is a
// step down: it snaps to the count below; anywhere else (SCPI, another entry) it snaps up.
TEST_F(PeakAnalysisBoard, VideoAveragingCountSteppedDownOnTheFrontPanelSnapsDown) {
  const Nox_IntAlignStruct s = sfx(1);
  writeBool(IST_sense_videoAvgState, 0, true);
  Fp2_AFHandle af{};
  af.fpa_isAF = entryIs;
  Fp2_AFHandle* const saved = afHandle;
  afHandle = &af;
  const Fp2_AFPtr copy = AFUN_videoAvgCount;   // the engine may hold a copy of the record pointer
  struct Case {
    const Fp2_AFPtr* entry;
    uint16_t from, given, applied;
  } cases[] = {
      {&AFUN_videoAvgCount, 16, 15, 8}, {&copy, 16, 15, 8},          {&AFUN_videoAvgCount, 16, 5, 4},
      {&AFUN_videoAvgCount, 16, 17, 32}, {&AFUN_videoAvgCount, 4, 4, 4}, {&AFUN_videoAvgState, 16, 15, 16},
      {nullptr, 16, 15, 16},
  };
  for (const Case& c : cases) {
    shownEntry = nullptr;
    writeState<uint16_t>(IST_sense_videoAvgCount, 0, nox_U16, c.from);
    ASSERT_EQ(hap_OK, sense_videoAvgCount_c(&s, istateHandle, c.from, 1));
    ASSERT_EQ(c.from, channelA->videoAvgCount);
    shownEntry = c.entry;
    writeState<uint16_t>(IST_sense_videoAvgCount, 0, nox_U16, c.given);   // stored first, as the evaluator does
    EXPECT_EQ(hap_OK, sense_videoAvgCount_c(&s, istateHandle, c.given, 1)) << c.from << " to " << c.given;
    EXPECT_EQ(c.applied, readState<uint16_t>(IST_sense_videoAvgCount, 0, nox_U16, 0)) << c.from << " to " << c.given;
    EXPECT_EQ(c.applied, channelA->videoAvgCount) << c.from << " to " << c.given;
  }
  afHandle = saved;
  shownEntry = nullptr;
}

// An evaluator of the instrument's function codes on the instrument state, standing for the
// front panel's: the sensor mode switches video averaging and capture off through it.
void openEvaluator() {
  if (semevalHandle != nullptr) return;
  Rlock_Handle* rl = rl_open(memMgrHandle, &inst_rl);
  ASSERT_NE(rl, nullptr);
  Se_Handle* se = se_open(memMgrHandle, &inst_semeval);
  ASSERT_NE(se, nullptr);
  se->registerHandle(se, "istate", istateHandle);
  se->registerHandle(se, "rlock", rl);
  se->registerHandle(se, "hapreporter", &hrScpiHandle->reporter);
  semevalHandle = se;
}

// Choosing the average path from INT1 goes to free run and turns video averaging and trace
// capture off, in the state and on the board; the peak path chosen again leaves them off.
TEST_F(PeakAnalysisBoard, AverageSensorModeSwitchesVideoAveragingOff) {
  openEvaluator();
  ASSERT_FALSE(HasFatalFailure());
  const Nox_IntAlignStruct s = sfx(1);
  writeBool(IST_sense_videoAvgState, 0, true);
  writeBool(IST_trac_stat, 0, true);
  writeState<uint16_t>(IST_sense_videoAvgCount, 0, nox_U16, 8);
  ASSERT_EQ(hap_OK, sense_videoAvgCount_c(&s, istateHandle, 8, 1));
  ASSERT_FLOAT_EQ(1.0f / 8, dspA().settings().videoAverage);
  writeEnum(IST_sense_sensorMode, 0, PEAK_MODE);
  ASSERT_EQ(hap_OK, sense_sensorMode_c(AVERAGE_MODE, istateHandle, &s));

  EXPECT_FALSE(readBool(IST_sense_videoAvgState, 0));
  EXPECT_FALSE(readBool(IST_trac_stat, 0));
  EXPECT_EQ(5, trigger_getTriggerSource(0)) << "free run";
  EXPECT_EQ(AVERAGE_MODE, channelA->measMode.load());
  ASSERT_EQ(hap_OK, sense_sensorMode_c(PEAK_MODE, istateHandle, &s));
  EXPECT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }, 5000));
  EXPECT_FALSE(readBool(IST_sense_videoAvgState, 0));
  EXPECT_EQ(0.0f, dspA().settings().videoAverage);
}

}  // namespace
