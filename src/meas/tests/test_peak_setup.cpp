// The peak set-up of both channels, with their real tasks, on the simulated motherboard and both
// simulated acquisition boards: what the boards' FPGA registers and DSP models received from the
// acquisition set-up, the trigger set-up with master and slave channels, the mode change and the
// peak DSP set-up, the trace parameters and the raw measurement.
//
// A channel's fields are touched by the test only while its task is held in its pause (or after
// an event's handshake), so the task's writes and the test's reads are ordered.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "sim/dap/dapBench.h"
#include "sim/dap/peakSignal.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "sim/motherboard/peakPath.h"
#include "sim/world/envelope.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/drivers/pit.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/meas/calibrator.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/measbuffer.h"
#include "src/meas/sensor_connect.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/ccdf_lookups.h"
#include "src/scpi/channel_events.h"

namespace {

// The simulated DSP's raw means: ADC code c as (c - 8192) x 2^17, the host's scale of a code.
constexpr double kQ31PerCode = 131072.0;
double q31OfCode(double code) { return (code - 8192.0) * kQ31PerCode; }

struct Rig {
  sim::HostBoardIic hostBoard{sim::HostBoardIic::Settings{}};
  sim::HostDmaController dma;
  std::unique_ptr<sim::DapBench> bench;
  LatchManager latches;
  std::unique_ptr<DAPAssembly> assembly[2];
  std::unique_ptr<DAPAssemblyCtrl> ctrl[2];
  sim::SettablePeakSignal signal[2];
};

// Both boards up before the channels are built, so that each channel finds its board. Never
// freed: the tasks run until the program ends.
Rig* rig = nullptr;
void buildRig() {
  if (rig != nullptr) return;
  measTestEnvironment(false);
  rig = new Rig;
  sysClockConfigSet(SysClockConfig{});
  ASSERT_EQ(OK, rig->hostBoard.map());
  ASSERT_EQ(0, iicLibInit());
  ASSERT_EQ(0, eepromLibInit());
  ASSERT_EQ(0, sysIICInit());
  ASSERT_EQ(OK, rig->dma.claim());
  rig->bench = sim::dapAttach(dapTestSettings());
  ASSERT_NE(nullptr, rig->bench);
  for (int i = 0; i < 2; ++i) {
    rig->assembly[i] = std::make_unique<DAPAssembly>(&rig->latches, i);
    rig->ctrl[i] = std::make_unique<DAPAssemblyCtrl>(rig->assembly[i].get());
    ASSERT_TRUE(rig->ctrl[i]->PreInitialise());
    ASSERT_TRUE(rig->assembly[i]->EnableInterrupt());
    ASSERT_TRUE(rig->ctrl[i]->PostInitialise());
    rig->bench->board(i)->dsp().setSignal(&rig->signal[i]);
  }
  boardEnvironment();
  ASSERT_EQ(channelA->measPath->dap, rig->ctrl[0].get());
  ASSERT_EQ(channelB->measPath->dap, rig->ctrl[1].get());
}

sim::DapBoard& boardOf(int ch) { return *rig->bench->board(ch); }
sim::DapDsp& dspOf(int ch) { return boardOf(ch).dsp(); }
sim::DspSettings settingsOf(int ch) { return dspOf(ch).settings(); }
// A field of an FPGA register as the board received it.
uint32_t field(int ch, uint32_t offset, int hi, int lo) {
  const uint32_t w = boardOf(ch).bar1Written(offset);
  return (w >> lo) & ((hi - lo == 31) ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1));
}
int32_t code14(uint32_t v) { return (v & 0x2000) ? int32_t(v) - 0x4000 : int32_t(v); }

// Holds the channel's task in its pause while `f` runs. The CCDF lookup task reads the sensor
// record the tests rewrite: a build under way or asked for ends first (with the channel paused
// nothing asks for another).
template <typename F>
void held(Channel* c, F f) {
  eventSend(c->taskId.load(), PAUSE_EVENT);
  ASSERT_TRUE(eventually([c] { return c->paused.load() == 1; }));
  ASSERT_TRUE(lookupsEnded(c)) << "the CCDF lookup builds ended";
  f();
  semGive(c->pauseSem);
  ASSERT_TRUE(eventually([c] { return c->paused.load() == 0; }));
}

// Detector codes of the fake conversion: the four codes are watts x 1e5 (sl/ml), x 2e5 (sl/mu),
// x -1e5 (su/ml), x 3e5 (su/mu), clamped to 14 bits; the two words watts x 1e9 and x 2e9.
int16_t clampCode(double v) { return static_cast<int16_t>(std::max(-8192.0, std::min(8191.0, std::trunc(v)))); }
void fakeVForPower(sensor*, double w, float, int32_t* qa, int32_t* qb, int16_t* a, int16_t* b, int16_t* c,
                   int16_t* d) {
  // Callers that want only some outputs pass null for the others.
  if (qa != nullptr) *qa = static_cast<int32_t>(w * 1e9);
  if (qb != nullptr) *qb = static_cast<int32_t>(w * 2e9);
  if (a != nullptr) *a = clampCode(w * 1e5);
  if (b != nullptr) *b = clampCode(w * 2e5);
  if (c != nullptr) *c = clampCode(w * -1e5);
  if (d != nullptr) *d = clampCode(w * 3e5);
}

int frequencyCalls = 0, tcCalls = 0;
void countFrequency(sensor*, int32_t, int32_t) { ++frequencyCalls; }
void countTC(sensor*) { ++tcCalls; }

class PeakSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buildRig();
    ASSERT_FALSE(HasFatalFailure());
    for (int ch = 0; ch < 2; ++ch) {
      rig->bench->board(ch)->dsp().setFault(sim::DspFault::None);
      writeEnum(IST_trig_source, ch, 5);
      writeEnum(IST_acquisitionMode, ch, 0);
      writeEnum(IST_sense_videoBW, ch, 0);
      writeBool(IST_trac_stat, ch, false);
      writeBool(IST_trac_decimation_state, ch, false);
      writeEnum(IST_range_setting, ch, 0);
      for (int g = 0; g < 4; ++g) {
        writeState<double>(IST_sense_timeGatingStart, ch * 4 + g, nox_F64, 0.0);
        writeState<double>(IST_sense_timeGatingLength, ch * 4 + g, nox_F64, g == 0 ? 1e-4 : 0.0);
      }
      writeState<double>(IST_sense_traceStart, ch, nox_F64, 0.0);
      writeState<double>(IST_sense_traceLength, ch, nox_F64, 1e-4);
    }
    writeEnum(IST_trig_level_auto, 0, 0);
    writeState<double>(IST_trig_delay, 0, nox_F64, 0.0);
    writeState<double>(IST_trig_holdoff, 0, nox_F64, 1e-6);
    writeState<double>(IST_trig_hysteresis, 0, nox_F64, 1.0);
    writeEnum(IST_trig_slope, 0, 0);
  }
  void TearDown() override {
    for (Channel* c : channels) {
      held(c, [c] {
        c->measMode = AVERAGE_MODE;
        c->initiationMode = INITIATION_TRIGGERED;
        c->speedState = 0;
        c->peakTriggerMode = 0;
        c->trigCount = 1;
        c->measPath->overloaded = 0;
        sensorRemoved(c->sensorRecord);
      });
    }
  }
  // Gives the channel a detected sensor of a family (a record without EEPROM data) whose
  // power-to-code conversion is the fake, and puts it in the meter mode; its board's gain and
  // offset correction as asked, meter auto-range off (counts reach the board unhalved).
  static void plug(Channel* c, sensor_type_t type, int32_t mode, int32_t model = 0, bool gainOffset = false) {
    held(c, [&] {
      const sensor_detect_t d{SENSOR_KIND_EEPROM, type, 0, 0};
      sensor* s = sensorInstantiate(c, &d, POS_FRONT);
      s->pellinModel = model;
      s->getVForPowerByRange = fakeVForPower;
      c->measMode = mode;
      c->measPath->dap->acquisition.EnableGainOffsetCorr(gainOffset);
      c->measPath->dap->acquisition.SetMeterAutoRange(false);
    });
  }
};

// ---- acquisition set-up ----

TEST_F(PeakSetupTest, AreaOfInterest) {
  struct Gate {
    double start, length;
  };
  struct Case {
    const char* what;
    sensor_type_t type;
    int32_t speed;
    Gate gates[4];
    bool trace;
    double start, end;
  } cases[] = {
      {"all gates before the trigger", SENSOR_QUIGGLE, 0, {{-2e-6, 1e-6}, {-1.5e-6, 2e-7}, {0, 0}, {0, 0}}, false,
       -2e-6, 2.2250738585072014e-308},
      {"no usable gate (Pellin minimum 50 ns)", SENSOR_PELLIN, 0, {{1e-6, 4e-8}, {0, 0}, {0, 0}, {0, 0}}, false, 0,
       8e-8},
      {"the same gate counts with a 10 ns minimum", SENSOR_QUIGGLE, 0, {{1e-6, 4e-8}, {0, 0}, {0, 0}, {0, 0}}, false,
       1e-6, 1e-6 + 4e-8},
      {"fast speed reads gate 0 only", SENSOR_QUIGGLE, 2, {{1e-6, 1e-6}, {0, 5e-6}, {-1e-6, 1e-5}, {0, 0}}, false,
       1e-6, 2e-6},
      {"four gates at normal speed", SENSOR_QUIGGLE, 0, {{1e-6, 1e-6}, {0, 5e-6}, {-1e-6, 1e-5}, {0, 0}}, false,
       -1e-6, 9e-6},
      {"the trace widens the area", SENSOR_QUIGGLE, 0, {{1e-6, 1e-6}, {0, 0}, {0, 0}, {0, 0}}, true, -3e-6, 2e-5},
  };
  Channel* c = channelA;
  plug(c, SENSOR_QUIGGLE, PEAK_MODE);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (int g = 0; g < 4; ++g) {
      writeState<double>(IST_sense_timeGatingStart, g, nox_F64, k.gates[g].start);
      writeState<double>(IST_sense_timeGatingLength, g, nox_F64, k.gates[g].length);
    }
    writeBool(IST_trac_stat, 0, k.trace);
    writeState<double>(IST_sense_traceStart, 0, nox_F64, -3e-6);
    writeState<double>(IST_sense_traceLength, 0, nox_F64, 2.3e-5);
    double start = 0, end = 0;
    held(c, [&] {
      c->sensorRecord->type = k.type;
      c->speedState = k.speed;
      c->traceActive = 0;
      for (auto& g : c->gateTimes) g.start = g.length = 7;
      c->channel_determineAreaOfInterest(&start, &end);
      if (k.speed == 2) {
        for (int g = 1; g < 4; ++g) EXPECT_EQ(c->gateTimes[g].length, 0.0) << g;
      }
    });
    EXPECT_DOUBLE_EQ(start, k.start);
    EXPECT_DOUBLE_EQ(end, k.end);
  }
}

TEST_F(PeakSetupTest, SampleRateAndDecimationPerFilterClassAndClock) {
  struct Case {
    const char* what;
    sensor_type_t type;
    int32_t model;
    int32_t videoBW;
    bool fullRateTrace;
    double end;             // area of interest from 0
    uint32_t fpga;          // FPGA decimation (board and DSP)
    uint32_t trace;         // trace decimation selected with the filter
    int32_t rate;
  } cases[] = {
      {"Pellin, no filter", SENSOR_PELLIN, 0, 0, false, 0.1, 20, 1, 952380},
      {"Pellin, no filter, short area", SENSOR_PELLIN, 0, 0, false, 1e-3, 0, 1, 20000000},
      {"Pellin, no filter, limited to 1023", SENSOR_PELLIN, 0, 0, false, 10.0, 1023, 1, 19531},
      {"Pellin model 0, low filter (class 1, 333)", SENSOR_PELLIN, 0, 1, false, 0.1, 0, 21, 20000000},
      {"Pellin model 0, low filter, limited", SENSOR_PELLIN, 0, 1, false, 2.0, 0, 333, 20000000},
      {"Pellin model 4, medium filter (class 3, 33)", SENSOR_PELLIN, 4, 2, false, 0.1, 0, 21, 20000000},
      {"Pellin model 4, high filter (class 4, 6)", SENSOR_PELLIN, 4, 3, false, 0.1, 0, 6, 20000000},
      {"Pellin model 5, high filter (class 5, 2)", SENSOR_PELLIN, 5, 3, false, 0.1, 0, 2, 20000000},
      {"Pellin model 6 (record missing): class 0", SENSOR_PELLIN, 6, 3, false, 0.1, 0, 21, 20000000},
      {"Quiggle, no filter", SENSOR_QUIGGLE, 7, 0, false, 0.01, 10, 1, 9090909},
      {"Quiggle, low filter (class 5, 10)", SENSOR_QUIGGLE, 7, 1, false, 0.01, 0, 10, 100000000},
      {"Quiggle, medium filter (class 6, 3)", SENSOR_QUIGGLE, 7, 2, false, 0.01, 0, 3, 100000000},
      {"Quiggle, high filter (class 7, 1)", SENSOR_QUIGGLE, 7, 3, false, 0.01, 0, 1, 100000000},
      {"Pellin, full-rate trace", SENSOR_PELLIN, 0, 2, true, 0.1, 0, 1, 20000000},
  };
  Channel* c = channelA;
  plug(c, SENSOR_PELLIN, PEAK_MODE);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    held(c, [&] {
      c->sensorRecord->type = k.type;
      c->sensorRecord->pellinModel = k.model;
      c->videoBW = k.videoBW;
      c->traceStatus = k.fullRateTrace;
      c->traceDecimationState = 0;
      c->trigDelay = 0;
      c->speedState = 0;
      c->channel_setSampleRateAndDecimation(0, k.end);
      EXPECT_EQ(c->sampleRate, k.rate);
      EXPECT_EQ(c->traceDecimation, k.trace);
    });
    const sim::DspSettings s = settingsOf(0);
    EXPECT_EQ(s.decimation, k.fpga + 1) << "the DSP's word";
    EXPECT_EQ(field(0, 0x088, 9, 0), k.fpga) << "the board's decimation";
    if (k.videoBW != 0) {
      EXPECT_EQ(s.filters[k.videoBW - 1].enabled, 1u);
      EXPECT_EQ(s.filters[k.videoBW - 1].length, k.trace);
    }
  }
}

TEST_F(PeakSetupTest, MeasurementWindows) {
  struct Case {
    const char* what;
    double start, length;
    uint16_t traceDecimation;
    uint32_t first, last;
  } cases[] = {
      {"a gate after the trigger", 1e-5, 2e-5, 1, 111, 131},
      {"a gate before the trigger", -5e-5, 1e-5, 1, 51, 61},
      {"an end before the start collapses", 1e-5, -5e-6, 1, 111, 111},
      {"clamped to the acquisition", 1e-5, 1e-2, 1, 111, 999},
      {"divided by the trace decimation", 1e-5, 2e-5, 4, 27, 32},
  };
  Channel* c = channelA;
  plug(c, SENSOR_QUIGGLE, PEAK_MODE);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    held(c, [&] {
      c->sampleRate = 1000000;
      c->traceDecimation = k.traceDecimation;
      c->gateTimes[0].start = k.start;
      c->gateTimes[0].length = k.length;
      for (int g = 1; g < 4; ++g) c->gateTimes[g].start = c->gateTimes[g].length = 0;
      c->channel_setUpMeasurentWindows(100, 1000, 0, 0);
    });
    const sim::DspSettings s = settingsOf(0);
    EXPECT_EQ(s.windows[0][0], k.first);
    EXPECT_EQ(s.windows[0][1], k.last);
    EXPECT_EQ(s.windows[1][0], 101u / k.traceDecimation) << "an empty gate sits at the trigger";
  }
}

TEST_F(PeakSetupTest, FreeRunCapturePerSpeed) {
  struct Case {
    const char* what;
    sensor_type_t type;
    int32_t speed;
    uint16_t count;
    bool gainOffset;   // the board's correction: 4 samples lost, 2 of DSP gain
    int32_t size;
  } cases[] = {
      {"normal speed", SENSOR_QUIGGLE, 0, 1, false, 16000},
      {"double speed, sample loss", SENSOR_QUIGGLE, 1, 1, true, 8004},
      {"fast speed at 100 MHz / 256, count 3", SENSOR_QUIGGLE, 2, 3, false, 200 + 390625 / 1200},
      {"fast speed at 20 MHz / 256, count 0 taken as 1", SENSOR_PELLIN, 2, 0, false, 200 + 78125 / 400},
      {"fast speed, count 40: no extra samples", SENSOR_PELLIN, 2, 40, false, 200},
  };
  Channel* c = channelA;
  plug(c, SENSOR_QUIGGLE, PEAK_MODE);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    held(c, [&] {
      c->sensorRecord->type = k.type;
      c->speedState = k.speed;
      c->trigCount = k.count;
      c->videoBW = 0;
      c->measPath->dap->acquisition.EnableGainOffsetCorr(k.gainOffset);
      c->channel_setUpFreeRunAcq(0);
      EXPECT_EQ(c->captureSize, k.size);
      EXPECT_EQ(c->acquisitionSize, k.size);
      EXPECT_EQ(c->peakTriggerMode, TRIG_MODE_FREE_RUN);
    });
    const sim::DspSettings s = settingsOf(0);
    EXPECT_EQ(field(0, 0x088, 9, 0), 255u);
    EXPECT_EQ(field(0, 0x088, 10, 10), 1u) << "randomised";
    EXPECT_EQ(field(0, 0x008, 19, 0), uint32_t(k.size / 2)) << "pre-trigger count";
    EXPECT_EQ(field(0, 0x00C, 31, 0), uint32_t(k.size / 2)) << "post-trigger count";
    EXPECT_EQ(s.triggerData[0], 0u);
    EXPECT_EQ(s.triggerData[1], uint32_t(k.size));
    EXPECT_EQ(s.triggerMode, 4u) << "the DSP's free-run word";
    EXPECT_EQ(field(0, 0x084, 26, 24), 1u) << "the board's free-run type";
    const uint32_t loss = k.gainOffset ? 4 : 0;
    EXPECT_EQ(s.windows[0][0], loss);
    EXPECT_EQ(s.windows[0][1], uint32_t(k.size - 1));
    for (int g = 1; g < 4; ++g) EXPECT_EQ(s.windows[g], (std::array<UINT32, 2>{1, 1})) << g;
    EXPECT_FALSE(s.traceOn);
  }
}

TEST_F(PeakSetupTest, AutoRangingThresholdsStayInsideTheCodes) {
  struct Case {
    double up, down;   // watts; the fake gives the up threshold as 2e5 x, the down one as -1e5 x
    int32_t writtenUp, writtenDown;
  } cases[] = {
      {0.0005, 0.0005, 100, -50},
      {0.04095, 0.08191, 8190, -8190},   // 8191 and -8191
      {0.1, 0.1, 8190, -8190},           // beyond the codes
      {0.040945, 0.0819, 8189, -8190},
  };
  Channel* c = channelA;
  plug(c, SENSOR_PELLIN, PEAK_MODE);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.up);
    held(c, [&] {
      c->pellinSwitchUpLevel = k.up;
      c->pellinSwitchDownLevel = k.down;
      c->channel_setAutoRangingLevels();
    });
    EXPECT_EQ(code14(field(0, 0x04C, 13, 0)), k.writtenUp);
    EXPECT_EQ(code14(field(0, 0x04C, 29, 16)), k.writtenDown);
  }
}

TEST_F(PeakSetupTest, VideoFilterAndAveragingOfThePeakParameters) {
  struct Case {
    const char* what;
    int32_t before, wanted;   // videoBW held, IST_sense_videoBW
    int zeroing;              // 0 during a peak zero
    long acquisition;
    bool averaging;
    std::array<UINT32, 3> enabled;   // filters low, medium, high afterwards
    float average;                   // the DSP's video-average factor
  } cases[] = {
      {"a new filter: old off, new on", 1, 3, 1, 0, false, {0, 0, 1}, 0.0f},
      {"the same filter again", 2, 2, 1, 0, true, {0, 1, 0}, 0.125f},
      {"averaging off in free run", 2, 2, 1, 2, true, {0, 1, 0}, 0.0f},
      {"a peak zero: every filter off", 3, 3, 0, 0, true, {0, 0, 0}, 0.0f},
  };
  Channel* c = channelA;
  plug(c, SENSOR_QUIGGLE, PEAK_MODE);
  writeState<uint16_t>(IST_sense_videoAvgCount, 0, nox_U16, 8);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    writeEnum(IST_sense_videoBW, 0, k.wanted);
    writeBool(IST_sense_videoAvgState, 0, k.averaging);
    held(c, [&] {
      for (videoBW_t f : {VIDEO_BW_LOW, VIDEO_BW_MEDIUM, VIDEO_BW_HIGH})
        c->measPath->dsp->select_filter(f, f == k.before ? 1 : 0, 1);
      c->videoBW = k.before;
      c->traceDecimation = 5;
      c->channel_setup_DSP_PEAK_params(k.acquisition, k.zeroing);
      EXPECT_EQ(c->videoBW, k.zeroing ? k.wanted : 0);
    });
    const sim::DspSettings s = settingsOf(0);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(s.filters[f].enabled, k.enabled[f]) << f;
    for (int f = 0; f < 3; ++f) {
      if (k.enabled[f]) {
        EXPECT_EQ(s.filters[f].length, 5u) << "the current trace decimation";
      }
    }
    EXPECT_FLOAT_EQ(s.videoAverage, k.average);
  }
}

TEST_F(PeakSetupTest, TheBoardSettingsComeBackAfterThePulseSearch) {
  Channel* c = channelA;
  plug(c, SENSOR_PELLIN, PEAK_MODE);
  DAPAssemblyCtrl* dap = c->measPath->dap;
  auto snapshot = [] {
    return std::vector<uint32_t>{field(0, 0x084, 26, 24), field(0, 0x088, 9, 0), field(0, 0x010, 31, 0),
                                 field(0, 0x024, 4, 4),   field(0, 0x020, 12, 12), field(0, 0x084, 19, 0)};
  };
  std::vector<uint32_t> before;
  held(c, [&] {
    dap->trigger.SetType(2);
    dap->acquisition.SetDecimation(17, false);
    dap->trigger.SetHoldoffDuration(2e-5);
    dap->trigger.SetContinuous(true);
    c->measPath->dsp->write_dspCaptureContinuousOn(1);
    dap->trigger.SetTriggerMaster(true);
    dap->acquisition.SetQualCount(3);
    dap->acquisition.EnableGainOffsetCorr(true);
    before = snapshot();
    c->channel_pushTrigAcqSettings();
    // The pulse search's own settings.
    dap->trigger.SetType(1);
    dap->acquisition.SetDecimation(0, false);
    dap->trigger.SetHoldoffDuration(0);
    dap->trigger.SetContinuous(false);
    dap->trigger.SetTriggerMaster(false);
    dap->acquisition.SetQualCount(1);
    dap->acquisition.EnableGainOffsetCorr(false);
    c->channel_popTrigAcqSettings();
    EXPECT_TRUE(dap->acquisition.GetGainOffsetCorrEnable());
    c->measPath->dsp->write_dspCaptureContinuousOn(0);
  });
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(before[0], 2u);
  EXPECT_EQ(before[1], 17u);
  EXPECT_EQ(before[2], 1000u);
}

TEST_F(PeakSetupTest, FastSpeedWithAFewTriggersHoldsOffAtLeastTheirSpacing) {
  struct Case {
    uint16_t count;
    double holdoff;
    uint32_t ticks;   // 1e8 / 2 a second
  } cases[] = {{3, 0.0, 55555}, {3, 0.01, 500000}, {10, 0.0, 0}};
  Channel* c = channelA;
  plug(c, SENSOR_PELLIN, PEAK_MODE);
  writeEnum(IST_trig_source, 0, 2);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    writeState<uint16_t>(IST_trig_count, 0, nox_U16, k.count);
    writeState<double>(IST_trig_holdoff, 0, nox_F64, k.holdoff);
    held(c, [c] { c->speedState = 2; });
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(c, TRIG_SETTINGS_EVENT));
    EXPECT_EQ(field(0, 0x010, 31, 0), k.ticks);
    EXPECT_EQ(settingsOf(0).fastBufferSize, k.count);
  }
  writeState<uint16_t>(IST_trig_count, 0, nox_U16, 1);
}

// ---- trigger set-up ----

// A triggered Pellin acquisition on channel A, external trigger: counts at 20 MHz with a 100 us
// gate from the trigger, qualifier count 1 (q = 2), latency -3, no filter.
TEST_F(PeakSetupTest, PreAndPostTriggerCountsWithDelays) {
  struct Case {
    const char* what;
    double delay;
    uint32_t pre, post, size;
    int32_t triggerIndex;
    uint32_t dspPosition;
  } cases[] = {
      // Pre -9 -> -10, post raised to the minimum 4000 -> 3992, the start moved to -q - 10.
      {"no delay: the minimum size", 0.0, 12, 3992, 4004, 15, 12},
      // 100 samples of delay still start before the trigger.
      {"a short delay", 5e-6, 12, 4092, 4104, 115, 12},
      // 20000 samples: whole periods of 4000 + 13 are skipped (W = 4).
      {"skipped periods", 1e-3, 73, 23992, 4000, 11, 0xFFFFFFFFu},
  };
  Channel* c = channelA;
  plug(c, SENSOR_PELLIN, PEAK_MODE);
  writeEnum(IST_trig_source, 0, 2);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    writeState<double>(IST_trig_delay, 0, nox_F64, k.delay);
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(c, TRIG_SETTINGS_EVENT));
    held(c, [&] {
      EXPECT_EQ(c->acquisitionSize, int32_t(k.size));
      EXPECT_EQ(c->triggerSampleIndex, k.triggerIndex);
      EXPECT_EQ(c->peakTriggerMode, TRIG_MODE_EXTERNAL);
    });
    const sim::DspSettings s = settingsOf(0);
    EXPECT_EQ(field(0, 0x008, 19, 0), k.pre);
    EXPECT_EQ(field(0, 0x00C, 31, 0), k.post);
    EXPECT_EQ(s.triggerData[0], k.dspPosition);
    EXPECT_EQ(s.triggerData[1], k.size);
    EXPECT_EQ(s.triggerMode, 3u) << "the DSP's external word";
    EXPECT_EQ(field(0, 0x084, 26, 24), 2u) << "the board's external type";
    EXPECT_EQ(s.windows[0][0], uint32_t(k.triggerIndex + 1));
    EXPECT_EQ(s.windows[0][1], uint32_t(k.triggerIndex + 1 + 2000));
  }
}

// Both channels Pellin or Quiggle without filter or gain correction, 100 us gates from the
// trigger: the pre-trigger count of B is q + T + 10 (q = 2 x the qualifier count, T the trigger
// latency) unless that lies after the earliest start, q + 10.
TEST_F(PeakSetupTest, SourcesGiveModeMasterHoldoffAndLatency) {
  struct Case {
    const char* what;
    sensor_type_t typeA, typeB;
    int32_t source;       // the same source on both channels
    int32_t modeA, modeB;
    uint32_t typeWordB;   // board B's trigger type
    uint32_t holdoffA, holdoffB;   // board ticks (1 us = 50)
    uint32_t preB;
    int32_t indexB;       // trigger sample index: pre-trigger count - T
    uint32_t dspWordB;
  } cases[] = {
      {"INT1 on B: a slave, latency 8", SENSOR_PELLIN, SENSOR_PELLIN, 0, TRIG_MODE_INTERNAL, TRIG_MODE_SLAVE, 4, 50,
       0, 22, 14, 2},
      {"INT1 on B, Quiggle on B and Pellin on A: latency 50", SENSOR_PELLIN, SENSOR_QUIGGLE, 0, TRIG_MODE_INTERNAL,
       TRIG_MODE_SLAVE, 4, 50, 0, 64, 14, 2},
      {"INT2: A is the slave, B internal", SENSOR_PELLIN, SENSOR_PELLIN, 1, TRIG_MODE_SLAVE, TRIG_MODE_INTERNAL, 0, 0,
       50, 14, 14, 1},
      {"external on both: latency -3", SENSOR_PELLIN, SENSOR_PELLIN, 2, TRIG_MODE_EXTERNAL, TRIG_MODE_EXTERNAL, 2, 50,
       50, 12, 15, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    plug(channelA, k.typeA, PEAK_MODE);
    plug(channelB, k.typeB, PEAK_MODE);
    writeEnum(IST_trig_source, 0, k.source);
    writeEnum(IST_trig_source, 1, k.source);
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIG_SETTINGS_EVENT));
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelB, TRIG_SETTINGS_EVENT));
    held(channelA, [&] { EXPECT_EQ(channelA->peakTriggerMode, k.modeA); });
    held(channelB, [&] {
      EXPECT_EQ(channelB->peakTriggerMode, k.modeB);
      EXPECT_EQ(channelB->triggerSampleIndex, k.indexB);
    });
    EXPECT_EQ(field(1, 0x008, 19, 0), k.preB);
    EXPECT_EQ(field(1, 0x084, 26, 24), k.typeWordB);
    EXPECT_EQ(field(0, 0x010, 31, 0), k.holdoffA);
    EXPECT_EQ(field(1, 0x010, 31, 0), k.holdoffB);
    EXPECT_EQ(settingsOf(1).triggerMode, k.dspWordB);
    EXPECT_EQ(field(1, 0x020, 12, 12), k.modeB == TRIG_MODE_INTERNAL && k.modeA == TRIG_MODE_SLAVE ? 1u : 0u)
        << "B masters a slave A";
  }
}

TEST_F(PeakSetupTest, ASourceOutsideTheHardwareSetIsTakenAsTheHandlerStoresIt) {
  struct Case {
    int32_t stored;
    int32_t mode;   // channel A's hardware mode
  } cases[] = {{6, TRIG_MODE_INTERNAL}, {7, TRIG_MODE_INTERNAL}, {8, TRIG_MODE_SLAVE}, {42, TRIG_MODE_FREE_RUN}};
  Channel* c = channelA;
  plug(c, SENSOR_PELLIN, PEAK_MODE);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stored);
    writeEnum(IST_trig_source, 0, k.stored);
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(c, TRIG_SETTINGS_EVENT));
    held(c, [&] { EXPECT_EQ(c->peakTriggerMode, k.mode); });
  }
}

TEST_F(PeakSetupTest, InternalTriggerCodesForBothSlopes) {
  struct Case {
    const char* what;
    int32_t slope;
    double hysteresis;
    uint8_t autoMode;
    double autoLevel;
    int32_t upper, lower;   // the sl/ml codes of the two levels (x 1e5 of the watts)
  } cases[] = {
      {"positive slope: arming below", 0, 2.0, 0, 0, 1000, 500},
      {"negative slope: arming above, written first", 1, 2.0, 0, 0, 2000, 1000},
      {"automatic level: one level, kept a code apart", 1, 2.0, 1, 0.03, 3001, 3000},
  };
  Channel* c = channelA;
  plug(c, SENSOR_PELLIN, PEAK_MODE);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    held(c, [&] {
      c->triggerLevel = 0.01;
      c->trigSlope = k.slope;
      c->trigHysteresis = k.hysteresis;
      c->autoLevelActive = k.autoMode;
      c->autoLevelValue = k.autoMode ? k.autoLevel : CHANNEL_INVALID_LEVEL;
      c->channel_setInternalTrigLevels();
      if (!k.autoMode) {
        EXPECT_DOUBLE_EQ(c->autoLevelValue, 0.01) << "the level stands for the automatic one";
      }
    });
    EXPECT_EQ(code14(field(0, 0x038, 13, 0)), k.upper);
    EXPECT_EQ(code14(field(0, 0x038, 29, 16)), k.lower);
  }
}

TEST_F(PeakSetupTest, AutomaticLevelOnceWritesTheLevelAndSwitchesItselfOff) {
  Channel* c = channelA;
  plug(c, SENSOR_PELLIN, PEAK_MODE);
  // The FPGA's held minimum (bits 31..16) and peak (15..0).
  boardOf(0).setBar1ReadValue(0x054, (1000u << 16) | 9000u);
  double level = 0, expected = 0;
  held(c, [&] {
    c->autoLevelActive = 2;
    c->holdDataFresh = 1;
    c->channel_setUpAutoTriggerLevel();
    level = c->autoLevelValue;
    const float peak = c->measPath->convertRADCtoPower(9000 & 0x3FFF, false, false, false);
    const float minimum = c->measPath->convertRADCtoPower(1000 & 0x3FFF, false, false, false);
    expected = std::max(0.0f, minimum) + (std::max(0.0f, peak) - std::max(0.0f, minimum)) * 0.25;
    EXPECT_EQ(c->autoLevelActive, 0);
    EXPECT_EQ(c->autoLevelOnceTaken, 1);
    EXPECT_DOUBLE_EQ(c->triggerLevel, level);
  });
  EXPECT_NEAR(level, expected, std::fabs(expected) * 1e-6);
  EXPECT_DOUBLE_EQ(readState<double>(IST_trig_level, 0, nox_F64, -1), level);
  EXPECT_DOUBLE_EQ(readState<double>(IST_trig_autoLevel, 0, nox_F64, -1), level);
  EXPECT_EQ(readEnum(IST_trig_level_auto, 0), 0);
}

TEST_F(PeakSetupTest, ConditionEightAboveTheCaptureBuffer) {
  Channel* c = channelA;
  plug(c, SENSOR_QUIGGLE, PEAK_MODE);
  writeEnum(IST_trig_source, 0, 2);
  writeEnum(IST_sense_videoBW, 0, 3);   // class 7: no trace decimation at 100 MHz
  struct Case {
    double gate;
    bool condition;
  } cases[] = {{0.03, true}, {1e-3, false}, {0.0209, false}, {0.021, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.gate);
    writeState<double>(IST_sense_timeGatingLength, 0, nox_F64, k.gate);
    writeState<double>(IST_sense_traceLength, 0, nox_F64, k.gate);
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(c, TRIG_SETTINGS_EVENT));
    EXPECT_EQ(displayDouble_hasCondition(8, 0), k.condition);
  }
}

TEST_F(PeakSetupTest, AContinuousQuiggleFreeRunCollectsCcdfOnBothQuiggleChannels) {
  struct Case {
    const char* what;
    sensor_type_t other;
    int32_t speed;
    bool enabledHere, enabledThere;
  } cases[] = {
      {"both Quiggle", SENSOR_QUIGGLE, 0, true, true},
      {"the other a Pellin", SENSOR_PELLIN, 0, true, false},
      {"not at fast speed", SENSOR_QUIGGLE, 2, false, false},
  };
  writeState<double>(IST_sample_counts, 0, nox_F64, 2.5e6);
  writeEnum(IST_sampleRefresh_select, 0, 1);
  writeEnum(IST_acquisitionMode, 0, 2);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    plug(channelA, SENSOR_QUIGGLE, PEAK_MODE);
    plug(channelB, k.other, AVERAGE_MODE);
    held(channelB, [] { channelB->ccdfCtrl->disableCCDF(); });
    held(channelA, [&] {
      channelA->ccdfCtrl->setContinuous(false);
      channelA->ccdfCtrl->disableCCDF();
      channelA->initiationMode = INITIATION_CONTINUOUS;
      channelA->speedState = k.speed;
    });
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIG_SETTINGS_EVENT));
    held(channelA, [&] {
      EXPECT_EQ(channelA->ccdfCtrl->getProcState() > CCDF_PAUSED, k.enabledHere);
      if (k.enabledHere) {
        EXPECT_EQ(channelA->ccdfCtrl->results.requestedSamples, 2500000u);
        EXPECT_TRUE(channelA->ccdfCtrl->isCCDFContinuousOn());
      }
      channelA->initiationMode = INITIATION_TRIGGERED;
      channelA->channel_setup_DSP_interrupts_and_running(INITIATION_TRIGGERED);
    });
    held(channelB, [&] { EXPECT_EQ(channelB->ccdfCtrl->getProcState() > CCDF_PAUSED, k.enabledThere); });
  }
}

// ---- mode change and peak DSP set-up ----

TEST_F(PeakSetupTest, QuiggleInAverageReadsMeterModeZeroAndRunsTheDsp) {
  Channel* c = channelA;
  plug(c, SENSOR_QUIGGLE, AVERAGE_MODE);
  writeEnum(IST_sense_sensorMode, 0, 0);
  writeState<double>(IST_sample_counts, 0, nox_F64, 3e8);
  held(c, [c] {
    c->initiationMode = INITIATION_CONTINUOUS;
    c->ccdfCtrl->enableCCDF(true);
  });
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(c, MODE_EVENT));
  held(c, [c] {
    EXPECT_EQ(c->measMode.load(), AVERAGE_MODE);
    // The running capture was disabled first, so the free-run set-up started it again with the
    // sample count (it leaves a running capture as it is).
    EXPECT_EQ(c->ccdfCtrl->results.requestedSamples, 300000000u) << "CCDF was disabled first";
    c->initiationMode = INITIATION_TRIGGERED;
    c->channel_setup_DSP_interrupts_and_running(INITIATION_TRIGGERED);
  });
  // The free-running capture ran with continuous capture on, and the V2P correction on.
  bool ran = false;
  for (const std::vector<UINT32>& m : dspOf(0).hostMessages())
    if (m[0] == 0x1005) ran = true;
  EXPECT_TRUE(ran) << "continuous capture switched on";
  EXPECT_TRUE(settingsOf(0).v2pOn);
}

TEST_F(PeakSetupTest, PellinPeakWhileOverloadedKeepsFrequencyAndTables) {
  struct Case {
    int32_t overloaded;
    int frequency, tc;
  } cases[] = {{1, 0, 0}, {0, 1, 1}};
  Channel* c = channelA;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.overloaded);
    plug(c, SENSOR_PELLIN, AVERAGE_MODE);
    held(c, [&] {
      sensor* s = c->sensorRecord;
      s->setFrequency = countFrequency;
      s->updateTC = countTC;
      s->eepromReadOk = 1;
      s->eepromFormat = 3;   // not the Pellin layout: no calibration-correction stage
      c->measPath->overloaded = k.overloaded;
      frequencyCalls = tcCalls = 0;
    });
    writeEnum(IST_sense_sensorMode, 0, 1);
    dspOf(0).clearHostMessages();
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(c, MODE_EVENT));
    held(c, [&] {
      EXPECT_EQ(c->measMode.load(), PEAK_MODE);
      EXPECT_EQ(frequencyCalls, k.frequency);
      EXPECT_EQ(tcCalls, k.tc);
    });
    const sim::DspSettings s = settingsOf(0);
    EXPECT_EQ(s.v2p.size(), 650u) << "the stored V2P table is sent";
    EXPECT_TRUE(s.v2pOn);
    EXPECT_EQ(s.gainFlag, 1u);
  }
}

// The peak zeros rest near the ADC's lower rail, about -1e9 counts: the DSP's offset corrections
// are those zeros plus the zero terms (the high-gain one times the gain ratio) to the count, for
// either family. Summed in single precision from the unsigned words they came out on a grid of
// 256 counts, 0.03 dB steps of a Pellin's reading at -60 dBm.
TEST_F(PeakSetupTest, PeakModeOffsetCorrectionsCarryTheStoredZerosToTheCount) {
  constexpr int32_t kZeros[4] = {-999999873, -1000000001, -999999900, -999999935};
  constexpr int32_t kTerms[2] = {-90, 1203};
  Channel* c = channelA;
  for (sensor_type_t type : {SENSOR_PELLIN, SENSOR_QUIGGLE}) {
    SCOPED_TRACE(type);
    plug(c, type, AVERAGE_MODE);
    for (int k = 0; k < 4; ++k) writeState<int32_t>(IST_sensor_zero_peak_ChA, k, nox_I32, kZeros[k]);
    float ratio = 0.0f;
    held(c, [&] {
      sensor* s = c->sensorRecord;
      s->eepromReadOk = 0;   // no temperature tables regenerated over the terms
      s->eepromFormat = 3;
      for (Format4_V2P_table& t : s->tables.pellin)
        for (int r = 0; r < 2; ++r) t.zeroTc[r] = kTerms[r];
      s->tables.quiggle.zeroTcCorrection = kTerms[0];
      ratio = c->measPath->gainRatio;
    });
    writeEnum(IST_sense_sensorMode, 0, 1);
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(c, MODE_EVENT));
    const sim::DspSettings d = settingsOf(0);
    // Quiggle: the lower range's zeros and its single term on both ranges.
    const bool quiggle = type == SENSOR_QUIGGLE;
    for (int r = 0; r < 2; ++r) {
      const int z = quiggle ? 0 : 2 * r;
      const int32_t term = quiggle ? kTerms[0] : kTerms[r];
      EXPECT_NEAR(static_cast<int32_t>(d.corrections[size_t(2 * r)]), kZeros[z] + double(term) * ratio, 1.0)
          << "high-gain offset of sensor range " << r;
      EXPECT_EQ(static_cast<int32_t>(d.corrections[size_t(2 * r + 1)]), kZeros[z + 1] + term)
          << "low-gain offset of sensor range " << r;
    }
  }
}

TEST_F(PeakSetupTest, TriggeredRunningAbortsABusyDspAndPollsAtMostTwoSeconds) {
  Channel* c = channelA;
  plug(c, SENSOR_PELLIN, PEAK_MODE);
  dspOf(0).setFault(sim::DspFault::StaysBusy);
  dspOf(0).clearHostMessages();
  std::chrono::duration<double> took{};
  held(c, [&] {
    const auto start = std::chrono::steady_clock::now();
    c->channel_setup_DSP_interrupts_and_running(INITIATION_TRIGGERED);
    took = std::chrono::steady_clock::now() - start;
  });
  dspOf(0).setFault(sim::DspFault::None);
  // 40000 polls 50 us apart: two seconds of waits alone; each poll's state read costs time on the
  // simulated bus too (much more under a sanitizer and load), so the bound shows as "ends".
  EXPECT_GE(took.count(), 2.0);
  EXPECT_LT(took.count(), 30.0);
  std::vector<UINT32> types;
  for (const std::vector<UINT32>& m : dspOf(0).hostMessages()) types.push_back(m[0]);
  EXPECT_EQ(types, (std::vector<UINT32>{0x1006, 0x1004})) << "capture off, then the abort";
  EXPECT_FALSE(settingsOf(0).captureContinuous);
}

// ---- trace and raw measurements ----

TEST_F(PeakSetupTest, TraceParameters) {
  struct Case {
    const char* what;
    double traceStart;
    long triggerOffset;
    int32_t unit;
    double lower;
    int16_t pixel;
    float sentLower;
  } cases[] = {
      {"trigger inside the window", -1e-5, 0, 0, 1e-6, 23, 1e-6f},
      {"trigger left of the window", 1e-5, 0, 0, 1e-6, -1, 1e-6f},
      {"trigger far to the right", -1e-5, 100000, 0, 1e-6, 1000, 1e-6f},
      {"log limits, 0 W as -470 dBm", -1e-5, 0, 1, 0.0, 23, -470.0f},
  };
  Channel* c = channelA;
  plug(c, SENSOR_QUIGGLE, PEAK_MODE);
  writeState<int32_t>(IST_sense_traceDispWidthPix, 0, nox_I32, 230);
  writeState<int32_t>(IST_sense_traceDispHeightPix, 0, nox_I32, 105);
  writeState<double>(IST_sens_trac_lim_upp, 0, nox_F64, 0.1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    writeEnum(IST_trac_unit, 0, k.unit);
    writeState<double>(IST_sens_trac_lim_low, 0, nox_F64, k.lower);
    held(c, [&] {
      c->traceActive = 1;
      c->sampleRate = 1000000;
      c->traceDecimation = 1;
      c->triggerSampleIndex = 0;
      c->traceStart = k.traceStart;
      c->traceLength = 1e-4;
      c->measPath->dap->acquisition.EnableGainOffsetCorr(false);
      c->channel_setupTraceParams(k.triggerOffset, 0);
    });
    const sim::DspSettings s = settingsOf(0);
    float lower = 0, upper = 0;
    std::memcpy(&upper, &s.traceParams[3], 4);
    std::memcpy(&lower, &s.traceParams[4], 4);
    EXPECT_EQ(int32_t(s.traceParams[0]), int32_t(std::trunc(1e6 * k.traceStart)));
    EXPECT_EQ(s.traceParams[1], 100u);
    EXPECT_EQ(s.traceParams[2], uint32_t(k.unit));
    EXPECT_FLOAT_EQ(lower, k.sentLower);
    EXPECT_FLOAT_EQ(upper, k.unit == 1 ? 20.0f : 0.1f);
    EXPECT_EQ(s.traceParams[5], 105u);
    EXPECT_EQ(s.traceParams[6], 230u);
    EXPECT_EQ(s.traceParams[7], 1u) << "scaled to the window";
    EXPECT_EQ(s.traceParams[8], 0u);
    EXPECT_EQ(c->measPath->dsp->traceParams.pixelTriggerOffset, k.pixel) << "the trigger's pixel stays on the host";
    EXPECT_TRUE(s.traceOn);
  }
}

TEST_F(PeakSetupTest, TransitionPointsByTraceType) {
  Channel* c = channelA;
  plug(c, SENSOR_QUIGGLE, PEAK_MODE);
  struct Case {
    int type;
    float risingLow, risingHigh, risingMid, fallingHigh, fallingLow;
  } cases[] = {
      // The earlier crossing of an edge is rounded down, the later one up, the middle to nearest.
      {0, 10.25f, 20.75f, 15.5f, 60.25f, 70.75f},        // the raw record
      {1, 102.0f, 208.0f, 155.0f, 602.0f, 708.0f},       // 0..1000 of 100 samples
      {2, 23.0f, 48.0f, 36.0f, 138.0f, 163.0f},          // 230 display pixels
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    dspInterface::trasitionTimes_t out{};
    held(c, [&] {
      dspInterface::trasitionTimes_t& raw = c->rawTransitionTimes;
      raw = {};
      raw.words[10] = 1;
      raw.words[11] = 1;
      raw.setValue(12 + 1, 10.25f);
      raw.setValue(12 + 2, 20.75f);
      raw.setValue(12 + 3, 15.5f);
      raw.setValue(62 + 1, 70.75f);
      raw.setValue(62 + 2, 60.25f);
      raw.setValue(62 + 3, 65.0f);
      raw.setValue(112, 100.0f);
      c->traceStart = -1e-5;
      c->traceLength = 1e-4;
      c->measPath->dsp->traceParams.length = 230;
      EXPECT_EQ(c->CalculateTraceTransitionPoints(k.type, &out), 1);
      if (k.type == 0) {
        EXPECT_EQ(std::memcmp(&out, &raw, sizeof out), 0);
      }
    });
    EXPECT_FLOAT_EQ(out.value(13), k.risingLow);
    EXPECT_FLOAT_EQ(out.value(14), k.risingHigh);
    EXPECT_FLOAT_EQ(out.value(15), k.risingMid);
    EXPECT_FLOAT_EQ(out.value(64), k.fallingHigh);
    EXPECT_FLOAT_EQ(out.value(63), k.fallingLow);
    if (k.type != 0) {
      EXPECT_FLOAT_EQ(out.value(16), float(0.155 * 1e-4 - 1e-5)) << "mid-crossing time";
    }
  }
}

TEST_F(PeakSetupTest, RawMeasurement) {
  Channel* c = channelA;
  plug(c, SENSOR_QUIGGLE, PEAK_MODE);
  rig->signal[0].setEnvelope(sim::world::makeCw(0.5e-3));
  rig->signal[0].setDetector(std::make_shared<sim::LinearDetector>(1e-3, 1e-2));
  // The raw measurement is the channel task's own (the zero and the calibration run it): its
  // free-running measurements are held, or one of their completions could end the wait.
  held(c, [c] {
    // A free-running capture armed, as the zero sets one up.
    c->measPeriod = 50000;
    c->channel_setUpDSPcaptureSizeForPeakZero(0, 1000);
    dspInterface::dsp_raw_meas_tag raw{};
    // Refused while the DSP captures continuously: nothing reaches the DSP.
    c->measPath->dsp->continuousCapture = 1;
    dspOf(0).clearHostMessages();
    EXPECT_EQ(c->InitAndFetchRawMeasurement(&raw), 0);
    EXPECT_TRUE(dspOf(0).hostMessages().empty());
    c->measPath->dsp->continuousCapture = 0;
    // On the idle path the raw statistics of the simulated detector come back: the high-gain path
    // at half scale of the sensitive range 0, the low-gain path at a twentieth (range 1).
    ASSERT_EQ(c->InitAndFetchRawMeasurement(&raw), 1);
    EXPECT_NEAR(raw.LRangeMean, q31OfCode(8192.0), q31OfCode(8222.0) - q31OfCode(8192.0));
    EXPECT_NEAR(raw.HRangeMean, q31OfCode(819.2), q31OfCode(849.2) - q31OfCode(819.2));
    EXPECT_EQ(semTake(semTriggerSetupLock, NO_WAIT), OK) << "the lock is free";
    semGive(semTriggerSetupLock);
    // No result: 0 after the result period and 2 s, with the lock given back.
    dspOf(0).setFault(sim::DspFault::NoMeasComplete);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c->InitAndFetchRawMeasurement(&raw), 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    dspOf(0).setFault(sim::DspFault::None);
    EXPECT_GE(took.count(), 2.0);
    EXPECT_LT(took.count(), 4.0);
    EXPECT_EQ(semTake(semTriggerSetupLock, NO_WAIT), OK) << "the lock is free after the time-out";
    semGive(semTriggerSetupLock);
  });
  rig->signal[0].setEnvelope(nullptr);
  rig->signal[0].setDetector(nullptr);
}

// A board whose run starts nothing: the wait ends after the result period and 2 s.
TEST_F(PeakSetupTest, ARawMeasurementOnABoardThatDoesNotStartReturnsNothing) {
  Channel* c = channelA;
  plug(c, SENSOR_QUIGGLE, PEAK_MODE);
  held(c, [c] {
    c->measPeriod = 50000;
    c->channel_setUpDSPcaptureSizeForPeakZero(0, 1000);
    dspOf(0).setFault(sim::DspFault::NoRun);
    dspInterface::dsp_raw_meas_tag raw{};
    raw.LRangeMean = 1234.0f;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c->InitAndFetchRawMeasurement(&raw), 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    dspOf(0).setFault(sim::DspFault::None);
    EXPECT_GE(took.count(), 2.0);
    EXPECT_LT(took.count(), 4.0);
    EXPECT_EQ(raw.LRangeMean, 1234.0f) << "nothing filled";
    EXPECT_EQ(c->measPath->interruptFlags.load() & 1u, 0u) << "the measurement interrupt is off again";
    EXPECT_EQ(c->measPath->dsp->read_processingState(), 2u) << "the DSP stayed idle";
    EXPECT_EQ(semTake(semTriggerSetupLock, NO_WAIT), OK) << "the lock is free";
    semGive(semTriggerSetupLock);
  });
}

// The raw statistics come through channel A's simulated peak path: its two gain stages with the
// offset DACs the firmware writes, meter range 0 (the record's first range) the high-gain stage.
TEST_F(PeakSetupTest, RawMeasurementReadsTheSimulatedOffsets) {
  Channel* c = channelA;
  plug(c, SENSOR_QUIGGLE, PEAK_MODE);
  sim::MotherboardPeakPath path(*boardEnvironment().fpga, 0);
  dspOf(0).setFrontEnd(&path);
  rig->signal[0].setEnvelope(sim::world::makeCw(1e-5));
  rig->signal[0].setDetector(std::make_shared<sim::LinearDetector>(1e-3, 1e-2));   // level 0.01
  struct Case {
    uint16_t input, low, high;
    // 0.01 x 16384 and x 31.13 with the offsets through each gain, above the stages' rest
    // (562.6 codes with the default DACs and no input)
    double lowMean, highMean;
  } cases[] = {
      {32500, 900, 2100, 726.45, 5662.9},
      {32500, 1300, 1700, 826.45, 5562.9},
      {32564, 900, 2100, 742.45, 6161.1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.low);
    held(c, [&] {
      // No correction set, as the zero reads the paths.
      c->measPath->dsp->write_gainCorrections(0.0f, 0, 0, 0, 0, true);
      c->measPath->SetOffsetDACs(k.input, k.low, k.high);
      c->channel_setUpDSPcaptureSizeForPeakZero(0, 1000);
      dspInterface::dsp_raw_meas_tag raw{};
      ASSERT_EQ(c->InitAndFetchRawMeasurement(&raw), 1);
      EXPECT_NEAR(raw.LRangeMean, q31OfCode(k.highMean), 3.0 * kQ31PerCode);
      EXPECT_NEAR(raw.HRangeMean, q31OfCode(k.lowMean), 3.0 * kQ31PerCode);
      EXPECT_EQ(raw.LRangeOvrRange, 0);
      EXPECT_EQ(raw.HRangeOvrRange, 0);
    });
  }
  // Ten times the power: the high-gain stage sits at its rail.
  rig->signal[0].setEnvelope(sim::world::makeCw(1e-4));
  held(c, [&] {
    c->measPath->SetOffsetDACsDefault();
    dspInterface::dsp_raw_meas_tag raw{};
    ASSERT_EQ(c->InitAndFetchRawMeasurement(&raw), 1);
    EXPECT_NEAR(raw.HRangeMean, q31OfCode(2201.0), 3.0 * kQ31PerCode);
    EXPECT_EQ(raw.HRangeOvrRange, 0);
    EXPECT_NE(raw.LRangeOvrRange, 0);
  });
  dspOf(0).setFrontEnd(nullptr);
  rig->signal[0].setEnvelope(nullptr);
  rig->signal[0].setDetector(nullptr);
}

// ---- peak measurement ----

// How many messages of a type board `ch`'s DSP received (of the last 64).
int received(int ch, UINT32 type) {
  int n = 0;
  for (const std::vector<UINT32>& m : dspOf(ch).hostMessages())
    if (m[0] == type) ++n;
  return n;
}

// The DSP's record of a gate as the reply words of its fetch: peak, held peak, minimum, held
// minimum, average, marker-2 power, peak-to-average, marker-1 power.
std::vector<UINT32> gateWords(const std::array<float, 8>& v) {
  std::vector<UINT32> w;
  for (float f : v) {
    UINT32 u = 0;
    std::memcpy(&u, &f, sizeof u);
    w.push_back(u);
  }
  return w;
}

class PeakMeasurementTest : public PeakSetupTest {
 protected:
  // Channel A with a Pellin record in peak mode, single acquisition, averaging off, the
  // lower-range level at 1 W, the sensor's overload level at 40 dBm (the records' watts lie in
  // its range), every gate 1 us long; gate results preset to 7.
  void SetUp() override {
    PeakSetupTest::SetUp();
    if (HasFatalFailure()) return;
    plug(channelA, SENSOR_PELLIN, PEAK_MODE);
    writeBool(IST_sense_average_state, 0, false);
    writeBool(IST_diag_overload_check, 0, true);
    writeEnum(IST_range_setting, 0, 0);
    held(channelA, [] {
      Channel* c = channelA;
      c->sensorRecord->misc.overloadLevel = 40 * 256;
      c->peakTriggerSetupMode = 0;
      c->triggerSource = 0;
      c->speedState = 0;
      c->traceActive = 0;
      c->perpetualGateActive = 0;
      c->pellinSwitchUpLevel = 1.0;
      for (int g = 0; g < 4; ++g) {
        c->gateTimes[g].length = 1e-6;
        for (double& v : c->gateResults[g]) v = 7.0;
      }
    });
  }
  // The record of gate g: peak 0.5 + g, minimum 0.1, average 0.25 + g, markers 0.3 and 0.4, the
  // DSP's ratio 2.
  static std::array<float, 8> record(int g, float peak = -1.0f) {
    const float p = peak >= 0.0f ? peak : 0.5f + float(g);
    return {p, p, 0.1f, 0.1f, 0.25f + float(g), 0.4f, 2.0f, 0.3f};
  }
  static void script(int g, const std::array<float, 8>& r) { dspOf(0).scriptReply(0x2002 + UINT32(g), gateWords(r)); }
  static uint8_t measure(double (*out)[8]) {
    uint8_t overload = 0;
    held(channelA, [&] {
      overload = channelA->channel_doPeakMeasurement();
      std::memcpy(out, channelA->gateResults, sizeof channelA->gateResults);
    });
    return overload;
  }
  static int gateFetches() {
    int n = 0;
    for (const std::vector<UINT32>& m : dspOf(0).hostMessages())
      if (m[0] >= 0x1030 && m[0] <= 0x1033) ++n;
    return n;
  }
};

TEST_F(PeakMeasurementTest, TriggeredGatesAreFetchedAndStoredOneByOne) {
  for (int g = 0; g < 4; ++g) script(g, record(g));
  held(channelA, [] { channelA->gateTimes[2].length = 0.0; });
  dspOf(0).clearHostMessages();
  double r[4][8];
  EXPECT_EQ(measure(r), 0);
  EXPECT_EQ(gateFetches(), 4);
  for (int g : {0, 1, 3}) {
    SCOPED_TRACE(g);
    EXPECT_FLOAT_EQ(r[g][0], 0.25f + float(g));
    EXPECT_FLOAT_EQ(r[g][1], 0.5f + float(g));
    EXPECT_FLOAT_EQ(r[g][2], 2.0f) << "the DSP's ratio without averaging";
    EXPECT_FLOAT_EQ(r[g][3], 0.1f);
  }
  // The zero-length gate: not measured, but its markers are the DSP's.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(r[2][k], -9.91e37);
  EXPECT_FLOAT_EQ(r[2][6], 0.3f);
  EXPECT_FLOAT_EQ(r[2][7], 0.4f);
  EXPECT_EQ(r[0][4], 7.0) << "slots 4 and 5 are not written";
}

TEST_F(PeakMeasurementTest, AnUntriggeredSourceCopiesGateZero) {
  script(0, record(0));
  held(channelA, [] { channelA->triggerSource = 5; });
  dspOf(0).clearHostMessages();
  double r[4][8];
  EXPECT_EQ(measure(r), 0);
  EXPECT_EQ(gateFetches(), 1) << "gates 1 to 3 are not fetched";
  for (int g = 1; g < 4; ++g) {
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r[g][k], r[0][k]) << g << " " << k;
    EXPECT_EQ(r[g][6], 7.0) << "markers keep their values";
    EXPECT_EQ(r[g][7], 7.0);
  }
}

TEST_F(PeakMeasurementTest, LowerRangeOverloadPerGate) {
  struct Case {
    const char* what;
    int32_t source;
    bool report;
    float peak0, peak1;
    uint8_t overload;
    int fetches;
  } cases[] = {
      {"a peak at the level is not an overload", 0, true, 1.0f, 1.0f, 0, 4},
      {"above it the gate is invalid", 0, true, 1.0f, 1.5f, 1, 4},
      {"without overload reporting it is stored", 0, false, 1.0f, 1.5f, 0, 4},
      {"untriggered: an overloaded gate 0 is not copied", 5, true, 1.5f, 0.5f, 1, 4},
  };
  writeEnum(IST_range_setting, 0, 1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    writeBool(IST_diag_overload_check, 0, k.report);
    script(0, record(0, k.peak0));
    script(1, record(1, k.peak1));
    script(2, record(2, 0.5f));
    script(3, record(3, 0.5f));
    held(channelA, [&] {
      channelA->triggerSource = k.source;
      for (int g = 0; g < 4; ++g)
        for (double& v : channelA->gateResults[g]) v = 7.0;
    });
    dspOf(0).clearHostMessages();
    double r[4][8];
    EXPECT_EQ(measure(r), k.overload);
    EXPECT_EQ(gateFetches(), k.fetches);
    const int over = k.peak0 > 1.0f ? 0 : (k.peak1 > 1.0f ? 1 : -1);
    for (int g = 0; g < 4; ++g) {
      if (g == over && k.report) {
        for (int s : {0, 1, 2, 6, 7}) EXPECT_EQ(r[g][s], 9.91e37) << g << " " << s;
        EXPECT_EQ(r[g][3], 7.0) << "the minimum keeps its value";
      } else {
        EXPECT_LT(r[g][1], 2.0) << g;
      }
    }
  }
  writeEnum(IST_range_setting, 0, 0);
}

TEST_F(PeakMeasurementTest, AveragingWithADspAverageOfZeroTakesTheDspValues) {
  writeBool(IST_sense_average_state, 0, true);
  std::array<float, 8> zero = record(0);
  zero[4] = 0.0f;
  script(0, zero);
  held(channelA, [] { channelA->triggerSource = 5; });
  double r[4][8];
  measure(r);
  EXPECT_EQ(r[0][0], 0.0);
  EXPECT_FLOAT_EQ(r[0][2], 2.0f) << "the DSP's own ratio";
  writeBool(IST_sense_average_state, 0, false);
}

// At fast speed one fetch takes the configured count, at most 50, into the fast buffer; a reading
// above the lower range's level is invalid whether or not overload reporting is on.
TEST_F(PeakMeasurementTest, FastSpeedFillsTheFastBufferWithAtMostFiftyReadings) {
  struct Case {
    uint16_t count;
    int32_t range;
    uint16_t taken;
    bool invalid;
  } cases[] = {{10, 0, 10, false}, {60, 0, 50, false}, {10, 1, 10, true}};
  writeBool(IST_diag_overload_check, 0, false);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    writeEnum(IST_range_setting, 0, k.range);
    std::vector<UINT32> words;
    for (int i = 0; i < k.count; ++i) {
      const float v[3] = {1.5f, 0.5f, 3.0f};
      for (float f : v) {
        UINT32 u = 0;
        std::memcpy(&u, &f, sizeof u);
        words.push_back(u);
      }
    }
    dspOf(0).scriptReply(0x2010, words);
    uint16_t before = 0, after = 0;
    uint8_t overload = 0;
    f64_i64_t newest[3] = {};
    held(channelA, [&] {
      Channel* c = channelA;
      c->speedState = 2;
      c->trigCount = k.count;
      c->fastMeasBuffer->reset(c->fastMeasBuffer);
      before = c->fastMeasBuffer->count;
      overload = c->channel_doPeakMeasurement();
      after = c->fastMeasBuffer->count;
      for (uint8_t b = 0; b < 3; ++b) c->fastMeasBuffer->read(c->fastMeasBuffer, 1, &newest[b], b);
      c->speedState = 0;
      c->trigCount = 1;
    });
    EXPECT_EQ(after - before, k.taken);
    EXPECT_EQ(overload, k.invalid ? 1 : 0);
    if (k.invalid) {
      EXPECT_EQ(newest[0].f64, 9.91e37);
    } else {
      EXPECT_EQ(newest[0].f64, 0.5) << "average";
      EXPECT_EQ(newest[1].f64, 1.5) << "peak";
      EXPECT_EQ(newest[2].f64, 3.0) << "peak-to-average";
    }
  }
  writeEnum(IST_range_setting, 0, 0);
}

// ---- automatic gating ----

TEST_F(PeakMeasurementTest, AutoGatePlacesTheGateOverTheFirstPulse) {
  struct Case {
    const char* what;
    uint32_t rising, falling;
    float rise0, fall0, fall1;
    double m1, m2;
    int result;
    double start, length;   // written (when result 0)
  } cases[] = {
      {"markers 0: edge to edge", 1, 1, 1e-6f, 3e-6f, 0.0f, 0, 0, 0, 1e-6, 2e-6},
      {"trimmed by the markers", 1, 1, 1e-6f, 3e-6f, 0.0f, 10, 20, 0, 1.2e-6, 1.4e-6},
      {"starting inside a pulse: the second falling edge", 1, 2, 1e-6f, 0.5e-6f, 3e-6f, 0, 0, 0, 1e-6, 2e-6},
      {"starting inside a pulse with one falling edge", 1, 1, 1e-6f, 0.5e-6f, 0.0f, 0, 0, 1, 0, 0},
      {"no rising edge", 0, 1, 0.0f, 3e-6f, 0.0f, 0, 0, 1, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    writeState<double>(IST_marker1_ref, 1, nox_F64, k.m1);
    writeState<double>(IST_marker2_ref, 1, nox_F64, k.m2);
    writeState<double>(IST_sense_timeGatingStart, 1, nox_F64, 5.0);
    writeState<double>(IST_sense_timeGatingLength, 1, nox_F64, 6.0);
    int result = -1;
    held(channelA, [&] {
      dspInterface::trasitionTimes_t& t = channelA->transitionPoints;
      t = {};
      t.words[10] = k.rising;
      t.words[11] = k.falling;
      t.setValue(12 + 4, k.rise0);
      t.setValue(62 + 4, k.fall0);
      t.setValue(62 + 5 + 4, k.fall1);
      t.setValue(113, 2e-6f);   // the pulse duration
      result = channelA->channel_setAutoGate(1);
    });
    EXPECT_EQ(result, k.result);
    const double start = readState<double>(IST_sense_timeGatingStart, 1, nox_F64, 0);
    const double length = readState<double>(IST_sense_timeGatingLength, 1, nox_F64, 0);
    if (k.result == 0) {
      EXPECT_NEAR(start, k.start, 1e-12);
      EXPECT_NEAR(length, k.length, 1e-12);
    } else {
      EXPECT_EQ(start, 5.0) << "unchanged";
      EXPECT_EQ(length, 6.0);
    }
  }
}

TEST_F(PeakMeasurementTest, PerpetualGatingOwnsItsGateAndSwitchesOff) {
  writeState<int32_t>(IST_perpetualGateStateTwoChA, 0, nox_ENUM, 1);
  channelA->channel_togglePerpetualGating(1, 1);
  EXPECT_EQ(readState<int16_t>(IST_sense_tracePerpetualGate, 0, nox_I16, -1), 1);
  EXPECT_EQ(channelA->channel_autoGateOnce(1), 1) << "the perpetual gate is not gated once";
  held(channelA, [] { channelA->channel_offAllGatesPerpetual(); });
  EXPECT_EQ(channelA->perpetualGateActive, 0);
  EXPECT_EQ(readState<int32_t>(IST_perpetualGateStateTwoChA, 0, nox_ENUM, -1), 0);
  // Already off: the states stay as they are.
  writeState<int32_t>(IST_perpetualGateStateTwoChA, 0, nox_ENUM, 1);
  held(channelA, [] { channelA->channel_offAllGatesPerpetual(); });
  EXPECT_EQ(readState<int32_t>(IST_perpetualGateStateTwoChA, 0, nox_ENUM, -1), 1);
  writeState<int32_t>(IST_perpetualGateStateTwoChA, 0, nox_ENUM, 0);
}

// Averaging on: free running, gate 0's peak and minimum are the holds of every acquisition since
// the hold was cleared and the ratio is the held peak over the average; triggered they are the
// acquisition's own.
TEST_F(PeakMeasurementTest, FreeRunningWithAveragingTheGateKeepsTheHolds) {
  struct Case {
    const char* what;
    int32_t acquisition;
    double peak, minimum;
  } cases[] = {{"free run: the holds", 2, 0.8, 0.05}, {"triggered: the last acquisition", 0, 0.5, 0.15}};
  writeBool(IST_sense_average_state, 0, true);
  writeBool(IST_sense_average_count_auto, 0, false);   // the fake record has no automatic tables
  writeEnum(IST_range_setting, 0, 1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    held(channelA, [&] {
      channelA->peakTriggerSetupMode = k.acquisition;
      channelA->rangeSetting = 1;   // held: no free-run range switch
      channelA->sensorRecord->sensorRange = RANGE_LOWER;
      channelA->clearPeakHold();
      channelA->clearMovingAverageFilters();
    });
    double r[4][8];
    script(0, {0.6f, 0.8f, 0.2f, 0.05f, 0.25f, 0.4f, 2.4f, 0.3f});
    measure(r);
    script(0, {0.5f, 0.6f, 0.15f, 0.1f, 0.25f, 0.4f, 2.0f, 0.3f});
    measure(r);
    EXPECT_FLOAT_EQ(r[0][0], 0.25f);
    EXPECT_FLOAT_EQ(r[0][1], k.peak);
    EXPECT_FLOAT_EQ(r[0][3], k.minimum);
    EXPECT_FLOAT_EQ(r[0][2], k.peak / 0.25) << "peak over the average";
  }
  held(channelA, [] { channelA->peakTriggerSetupMode = 0; });
  writeEnum(IST_range_setting, 0, 0);
  writeBool(IST_sense_average_state, 0, false);
}

// A buffered capture stores gate 0 of each acquisition in the four result arrays; its last
// reading ends the capture and reports operation complete only when both flags are set.
TEST_F(PeakMeasurementTest, ABufferedCaptureCompletesOnItsLastReadingAndReportsOpcOnlyWithBothFlags) {
  struct Case {
    uint8_t setOpc, otherPending;   // channel B's operation still pending
    uint8_t opcAfter;
  } cases[] = {{1, 0, 0}, {1, 1, 1}, {0, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "setOPC " << int(k.setOpc) << ", B pending " << int(k.otherPending));
    held(channelA, [] {
      Channel* c = channelA;
      c->bufferedMode = 1;
      c->seriesLength = 2;
      c->seriesCount = 0;
      c->sweepStep = 0;
      c->trigOutputOn = 0;
      for (int i : {0, 1, 2, 2048, 2049, 4096, 4097, 6144, 6145}) c->results[i] = 7.0;
    });
    scpi_operationPending(0, 1);
    scpi_operationPending(1, k.otherPending);
    setOPC = k.setOpc;
    double r[4][8];
    for (int n = 0; n < 2; ++n) {
      for (int g = 0; g < 4; ++g) script(g, record(g, 0.5f + 0.25f * float(n)));
      measure(r);
      if (n == 0) {
        EXPECT_EQ(setOPC.load(), k.setOpc) << "not before the last reading";
      }
    }
    EXPECT_EQ(setOPC.load(), k.opcAfter);
    EXPECT_EQ(scpi_isOperationPending(0), 0) << "the capture's operation is over";
    held(channelA, [] {
      Channel* c = channelA;
      EXPECT_EQ(c->seriesCount, 2);
      for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(c->results[i], 0.25f) << "average " << i;
        EXPECT_FLOAT_EQ(c->results[2048 + i], 0.5f + 0.25f * float(i)) << "peak " << i;
        EXPECT_FLOAT_EQ(c->results[4096 + i], 2.0f) << "peak-to-average " << i;
        EXPECT_FLOAT_EQ(c->results[6144 + i], 0.1f) << "minimum " << i;
      }
      EXPECT_EQ(c->results[2], 7.0) << "nothing past the capture";
      c->bufferedMode = 0;
      c->seriesLength = 1;
      c->seriesCount = 0;
    });
  }
  setOPC = 0;
  scpi_operationPending(1, 0);
}

// The held peak is an overload when it was taken in the sensor's upper range on the low-gain
// stage at or above the low-gain code of the sensor's own overload level (10 dBm here: code 3000
// of the fake conversion); the trigger level does not move that level.
TEST_F(PeakMeasurementTest, TheHeldPeakOverloadsAtTheSensorsOverloadLevelWhateverTheTriggerLevel) {
  struct Case {
    const char* what;
    double triggerLevel;   // watts
    UINT32 hold;           // processor_peak_value: bit 15 upper range, bit 14 low gain, 14-bit code
    uint8_t overload;
  } cases[] = {
      {"upper range, low gain, between the trigger and the overload level", 1e-3, 0xC000u | 1500u, 0},
      {"upper range, low gain, at the overload level", 1e-3, 0xC000u | 3000u, 1},
      {"upper range, low gain, above the overload level", 1e-3, 0xC000u | 3001u, 1},
      {"lower range, low gain, above it", 1e-3, 0x4000u | 3001u, 0},
      {"upper range, high gain, above it", 1e-3, 0x8000u | 3001u, 0},
      {"a trigger level above the overload level", 0.02, 0xC000u | 3001u, 1},
      {"a trigger level below a held code short of the overload level", 1e-4, 0xC000u | 2999u, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    held(channelA, [&] {
      Channel* c = channelA;
      sensor* s = c->sensorRecord;
      s->misc.overloadLevel = 10 * 256;
      c->triggerLevel = k.triggerLevel;
      s->peakTriggerLevel(s, &c->peakTriggerLevelWord);
    });
    // An overload fetches no gate: only a measurement that reads them takes scripted records.
    if (!k.overload)
      for (int g = 0; g < 4; ++g) script(g, record(g, 0.005f));
    boardOf(0).setBar1ReadValue(0x054, k.hold);
    double r[4][8];
    EXPECT_EQ(measure(r), k.overload);
    if (k.overload)
      EXPECT_EQ(r[0][0], 9.91e37);
    else
      EXPECT_FLOAT_EQ(r[0][0], 0.25f);
  }
  boardOf(0).setBar1ReadValue(0x054, 0);
  held(channelA, [] { channelA->sensorRecord->misc.overloadLevel = 40 * 256; });
}

// Whatever the range, a gate whose peak lies above the sensor's overload level (10 dBm here) is
// an overload when overload reporting is on: slots 0, 1, 2, 6 and 7 invalid, the minimum kept.
TEST_F(PeakMeasurementTest, AGatePeakAboveTheSensorsOverloadLevelIsAnOverload) {
  struct Case {
    const char* what;
    bool report;
    float peak;   // gate 1's; the other gates peak at 5 mW
    uint8_t overload;
  } cases[] = {
      {"at the level", true, 0.01f, 0},
      {"above it", true, 0.0101f, 1},
      {"above it without overload reporting", false, 0.0101f, 0},
  };
  held(channelA, [] { channelA->sensorRecord->misc.overloadLevel = 10 * 256; });
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    writeBool(IST_diag_overload_check, 0, k.report);
    for (int g = 0; g < 4; ++g) script(g, record(g, g == 1 ? k.peak : 0.005f));
    held(channelA, [] {
      for (int g = 0; g < 4; ++g)
        for (double& v : channelA->gateResults[g]) v = 7.0;
    });
    double r[4][8];
    EXPECT_EQ(measure(r), k.overload);
    for (int g = 0; g < 4; ++g) {
      if (g == 1 && k.overload) {
        for (int s : {0, 1, 2, 6, 7}) EXPECT_EQ(r[g][s], 9.91e37) << g << " " << s;
        EXPECT_EQ(r[g][3], 7.0) << "the minimum keeps its value";
      } else {
        EXPECT_FLOAT_EQ(r[g][1], g == 1 ? k.peak : 0.005f) << g;
      }
    }
  }
  writeBool(IST_diag_overload_check, 0, true);
  held(channelA, [] { channelA->sensorRecord->misc.overloadLevel = 40 * 256; });
}

// At fast speed an overload with reporting on fills the fast buffer with one invalid triple per
// reading of the count, and fetches nothing.
TEST_F(PeakMeasurementTest, AnOverloadAtFastSpeedFillsOneInvalidTriplePerReading) {
  boardOf(0).setBar1ReadValue(0x054, 0xC000u | 0x1FFFu);   // both flags, the top code
  uint16_t added = 0;
  uint8_t overload = 0;
  bool allInvalid = true;
  dspOf(0).clearHostMessages();
  held(channelA, [&] {
    Channel* c = channelA;
    c->peakTriggerLevelWord = 100;
    c->speedState = 2;
    c->trigCount = 12;
    c->fastMeasBuffer->reset(c->fastMeasBuffer);
    overload = c->channel_doPeakMeasurement();
    added = c->fastMeasBuffer->count;
    for (uint8_t b = 0; b < 3; ++b) {
      f64_i64_t v[12];
      ASSERT_EQ(c->fastMeasBuffer->read(c->fastMeasBuffer, 12, v, b), 1);
      for (const f64_i64_t& x : v) allInvalid = allInvalid && x.f64 == 9.91e37;
    }
    c->speedState = 0;
    c->trigCount = 1;
  });
  boardOf(0).setBar1ReadValue(0x054, 0);
  EXPECT_EQ(overload, 1);
  EXPECT_EQ(added, 12);
  EXPECT_TRUE(allInvalid);
  EXPECT_EQ(received(0, 0x103F), 0) << "no fast-buffer fetch";
}

// With perpetual gating on, each measurement fetches the transitions and places the perpetual gate
// over the first pulse again (trimmed by its markers) before it reads the gates.
TEST_F(PeakMeasurementTest, PerpetualGatingReplacesItsGateAfterEachMeasurement) {
  struct Case {
    float rise, fall;   // the edges' middle samples, of 100 over the 10 us trace
    double start, length;
  } cases[] = {{20, 50, 2.3e-6, 2.1e-6}, {30, 70, 3.3e-6, 3.1e-6}};
  writeState<double>(IST_marker1_ref, 1, nox_F64, 10.0);
  writeState<double>(IST_marker2_ref, 1, nox_F64, 20.0);
  channelA->channel_togglePerpetualGating(1, 1);
  held(channelA, [] {
    channelA->traceStart = 0.0;
    channelA->traceLength = 1e-5;
    channelA->traceDecimation = 1;
    channelA->sampleRate = 100000000;
  });
  auto bits = [](float f) {
    UINT32 u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rise);
    // The DSP's record: one rising and one falling edge (time, low, high and middle samples),
    // 100 samples, a pulse of 300 samples (3 us).
    std::vector<UINT32> w(103, 0);
    w[10] = 1;
    w[11] = 1;
    for (int j = 0; j < 4; ++j) {
      w[12 + j] = bits(k.rise + float(j == 1 ? -5 : j == 2 ? 5 : 0));
      w[52 + j] = bits(k.fall + float(j == 1 ? 5 : j == 2 ? -5 : 0));
    }
    w[92] = bits(100.0f);
    w[93] = bits(300.0f);
    dspOf(0).scriptReply(0x200D, w);
    double r[4][8];
    measure(r);
    double start = 0, length = 0;
    held(channelA, [&] {
      start = channelA->gateTimes[1].start;
      length = channelA->gateTimes[1].length;
    });
    EXPECT_NEAR(start, k.start, 1e-12);
    EXPECT_NEAR(length, k.length, 1e-12);
    EXPECT_NEAR(readState<double>(IST_sense_timeGatingStart, 1, nox_F64, 0), k.start, 1e-12);
    EXPECT_NEAR(readState<double>(IST_sense_timeGatingLength, 1, nox_F64, 0), k.length, 1e-12);
  }
  channelA->channel_togglePerpetualGating(0, 1);
  writeState<double>(IST_marker1_ref, 1, nox_F64, 0.0);
  writeState<double>(IST_marker2_ref, 1, nox_F64, 0.0);
}

// A free-run Pellin measurement that switches range waits for the new range's result at most the
// result period and 2 s: without one it returns 0 and publishes nothing.
TEST_F(PeakMeasurementTest, APellinRangeSwitchWithoutAResultEndsAfterTheResultPeriodAndTwoSeconds) {
  dspOf(0).setFault(sim::DspFault::NoMeasComplete);
  // The FPGA's hold: the sensitive range's top code.
  boardOf(0).setBar1ReadValue(0x054, 0x4000u | (0x1FFFu ^ 0x2000u));
  uint8_t result = 9;
  double took = 0.0;
  held(channelA, [&] {
    Channel* c = channelA;
    c->peakTriggerSetupMode = 2;
    c->rangeSetting = 0;
    c->sensorRecord->sensorRange = RANGE_LOWER;
    c->peakSwitchUpLevel = -8192;
    c->measPeriod = 50000;
    c->measPath->dsp->continuousCapture = 0;
    const auto start = std::chrono::steady_clock::now();
    result = c->channel_doPeakMeasurement();
    took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(c->cycleTimedOut, 1) << "nothing published";
    EXPECT_EQ(c->peakRangeSwitching.load(), 0);
    EXPECT_EQ(c->sensorRecord->sensorRange, RANGE_UPPER) << "the switch happened";
    c->peakTriggerSetupMode = 0;
    c->cycleTimedOut = 0;
  });
  dspOf(0).setFault(sim::DspFault::None);
  EXPECT_EQ(result, 0);
  EXPECT_GE(took, 2.0);
  EXPECT_LT(took, 4.0);
}

}  // namespace

// ---- the peak path's offset adjustment and gain ratio ----

namespace {

// A peak path read the way the firmware reads it, meter range 0 the high-gain stage: the input
// DAC and, while connected, the calibration DAC (centred at 0x8000, as in the gain-ratio route)
// at the input, through each stage's gain, the stage offset DACs after it (the laws of the
// motherboard's path), a settable gain ratio, and a stage that can be held at its upper rail.
class MeterRangePath final : public sim::PeakFrontEnd {
 public:
  explicit MeterRangePath(sim::MotherboardFpga& fpga) : fpga_(fpga) {}
  std::atomic<double> ratio{31.13};
  std::atomic<bool> stuck[2] = {false, false};   // meter range 0 (high gain), 1 (low gain)
  Code code(double level, int range) const override {
    Code c;
    if (stuck[range].load()) {
      c.code = kTopCode;
      c.overRange = true;
      return c;
    }
    const bool calConnected = (fpga_.written(0x98) & 0x08) == 0;
    double atInput = level + (fpga_.written(0x86) - 32500.0) / 65536.0;
    if (calConnected) atInput += (fpga_.written(0x84) - 32768.0) / 65536.0;
    const double raw = range == 0 ? atInput * ratio.load() * 16384.0 + (fpga_.written(0x8A) - 2100.0) / 4.0
                                  : atInput * 16384.0 + (fpga_.written(0x88) - 900.0) / 4.0;
    if (raw <= 0.0 || raw >= double(kTopCode)) {
      c.code = raw <= 0.0 ? 0 : kTopCode;
      c.overRange = true;
    } else {
      c.code = static_cast<UINT32>(std::lround(raw));
    }
    return c;
  }

 private:
  sim::MotherboardFpga& fpga_;
};

class PeakPathTest : public PeakSetupTest {
 protected:
  void SetUp() override {
    PeakSetupTest::SetUp();
    if (HasFatalFailure()) return;
    plug(channelA, SENSOR_PELLIN, PEAK_MODE);
    path = std::make_unique<MeterRangePath>(*boardEnvironment().fpga);
    dspOf(0).setFrontEnd(path.get());
    rig->signal[0].setEnvelope(sim::world::makeCw(0.0));
    rig->signal[0].setDetector(std::make_shared<sim::LinearDetector>(1e-3, 1e-2));
    held(channelA, [] { channelA->channel_setUpDSPcaptureSizeForPeakZero(0, 1000); });
  }
  void TearDown() override {
    dspOf(0).setFrontEnd(nullptr);
    rig->signal[0].setEnvelope(nullptr);
    rig->signal[0].setDetector(nullptr);
    PeakSetupTest::TearDown();
  }
  // Runs `f` on channel A's measurement path while its task is held.
  template <typename F>
  auto onA(F f) {
    decltype(f()) r{};
    held(channelA, [&] { r = f(); });
    return r;
  }
  std::unique_ptr<MeterRangePath> path;
};

uint16_t dacs(int which) {
  uint16_t d[3] = {};
  channelA->measPath->GetOffsetDACs(&d[0], &d[1], &d[2]);
  return d[which];
}

// At zero input both stages sit at the lower rail with small readings: only the input DAC goes
// up, once, and both stages then read near zero.
TEST_F(PeakPathTest, OffsetAdjustRaisesOnlyTheInputDacWhenBothStagesAreOverRange) {
  held(channelA, [] { channelA->measPath->SetOffsetDACs(32500, 900, 2100); });
  EXPECT_EQ(onA([] { return channelA->offsetAdjust(); }), 0);
  EXPECT_EQ(dacs(0), 33500);
  EXPECT_EQ(dacs(1), 900);
  EXPECT_EQ(dacs(2), 2100);
}

// A stage held over range drives its DAC up by 1000 a pass until it passes 32000: from 900 the
// low-gain DAC on the 32nd pass, from 2100 the high-gain DAC on the 30th. The earlier DACs come
// back. A small input level keeps the other stage in range with the starting input DAC.
TEST_F(PeakPathTest, OffsetAdjustAgainstAStageStuckOverRangeFailsAndRestoresTheDacs) {
  rig->signal[0].setEnvelope(sim::world::makeCw(1e-5));   // level 0.01
  struct Case { int range; unsigned passes; } cases[] = {{1, 32}, {0, 30}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.range);
    held(channelA, [] { channelA->measPath->SetOffsetDACs(33000, 1000, 2000); });
    path->stuck[k.range] = true;
    const unsigned before = boardEnvironment().fpga->writeCount(0x86);
    EXPECT_EQ(onA([] { return channelA->offsetAdjust(); }), -1);
    path->stuck[k.range] = false;
    // One write of the DACs a pass, then the restore.
    EXPECT_EQ(boardEnvironment().fpga->writeCount(0x86) - before, k.passes + 1);
    EXPECT_EQ(dacs(0), 33000);
    EXPECT_EQ(dacs(1), 1000);
    EXPECT_EQ(dacs(2), 2000);
  }
}

// The gain ratio the calibration DAC measures through both stages: inside 30 to 32 it is taken;
// outside, a plausible previous ratio stays and an implausible one becomes 31.13. The getters keep
// the gains of the last measurement, failed or not.
TEST_F(PeakPathTest, GainRatioIsMeasuredAndOutsideItsLimitsKeepsAPlausibleOne) {
  struct Case { double simulated; float previous; int result; float expected; } cases[] = {
      {31.0, 31.13f, 0, 31.0f}, {30.2, 31.13f, 0, 30.2f}, {31.8, 31.13f, 0, 31.8f},
      {29.0, 30.5f, -1, 30.5f}, {33.0, 31.9f, -1, 31.9f}, {33.0, 35.0f, -1, 31.13f}, {29.0, 1.0f, -1, 31.13f},
  };
  held(channelA, [] { channelA->measPath->SetOffsetDACs(33500, 900, 2100); });
  for (const Case& k : cases) {
    SCOPED_TRACE(k.simulated);
    path->ratio = k.simulated;
    held(channelA, [&] {
      channelA->measPath->gainRatio = k.previous;
      channelA->measPath->invGainRatio = 1.0f / k.previous;
    });
    EXPECT_EQ(onA([] { return channelA->calPeakPathRatio(); }), k.result);
    float ratio = 0, inverse = 0, measured = 0;
    held(channelA, [&] {
      ratio = channelA->measPath->gainRatio;
      inverse = channelA->measPath->invGainRatio;
      measured = channelA->getPeakPathGainRatioValue();
    });
    EXPECT_NEAR(measured, k.simulated, 0.05) << "the getters' gains";
    EXPECT_NEAR(ratio, k.expected, k.result == 0 ? 0.05 : 1e-6);
    if (k.expected == 31.13f) {
      EXPECT_FLOAT_EQ(inverse, 0.03212335333f);
    }
    if (k.result == 0) {
      EXPECT_NEAR(inverse * ratio, 1.0f, 1e-5);
    }
  }
}

}  // namespace

namespace {

// A new Pellin's offsets and gain ratio: the power reference off meanwhile and back on after, the
// temperature updates and the initiation mode as they were, the ratio of the path taken.
TEST_F(PeakPathTest, TheInitialPellinCalibrationRestoresWhatItChanged) {
  path->ratio = 30.6;
  const bool hadCalibrator = calibrator != nullptr;
  if (!hadCalibrator) calibrator = new CalibratorInst;   // never freed, like the start-up's
  calibrator->on();
  int32_t initiation = -1;
  uint8_t tempUpdates = 0;
  float ratio = 0;
  held(channelA, [&] {
    channelA->initiationMode = INITIATION_CONTINUOUS;
    channelA->measPath->gainRatio = 31.13f;
    channelA->doInitialPellinMeterGainRatioCal();
    initiation = channelA->initiationMode.load();
    tempUpdates = channelA->tempUpdateEnabled.load();
    ratio = channelA->measPath->gainRatio;
  });
  EXPECT_TRUE(calibrator->isOn.load());
  EXPECT_EQ(initiation, INITIATION_CONTINUOUS);
  EXPECT_EQ(tempUpdates, 1);
  EXPECT_NEAR(ratio, 30.6f, 0.05);
  EXPECT_EQ(semTake(channelA->calibrationSem, NO_WAIT), OK) << "the calibration lock is free";
  semGive(channelA->calibrationSem);
  calibrator->off();
}

}  // namespace

// ---- triggered measurement, range change and speed change ----

namespace {

// The continuous-capture switches board `ch`'s DSP received (0x1005 on, 0x1006 off), oldest first.
std::vector<UINT32> captureSwitches(int ch) {
  std::vector<UINT32> out;
  for (const std::vector<UINT32>& m : dspOf(ch).hostMessages())
    if (m[0] == 0x1005 || m[0] == 0x1006) out.push_back(m[0]);
  return out;
}
constexpr UINT32 kCaptureOn = 0x1005, kCaptureOff = 0x1006;
constexpr UINT32 kLastGateFetch = 0x1033, kFastFetch = 0x103F;

// Triggered measurements on boards that never trigger by themselves (INT1 with no signal): each
// acquisition's end is posted by the test, one at a time, after the channel has taken the last.
class TriggeredPeakTest : public PeakSetupTest {
 protected:
  void SetUp() override {
    PeakSetupTest::SetUp();
    if (HasFatalFailure()) return;
    for (int ch = 0; ch < 2; ++ch) {
      writeEnum(IST_trig_source, ch, 0);
      writeEnum(IST_trig_delay_auto, ch, 0);
      writeBool(IST_sense_average_state, ch, false);
      writeBool(IST_sense_average_count_auto, ch, false);
      writeBool(IST_sense_videoAvgState, ch, false);
    }
  }
  void TearDown() override {
    for (int ch = 0; ch < 2; ++ch) {
      writeEnum(IST_trig_delay_auto, ch, 0);
      writeBool(IST_sense_videoAvgState, ch, false);
      writeEnum(IST_sense_speed, ch, 0);
      writeState<uint16_t>(IST_trig_count, ch, nox_U16, 1);
      writeEnum(IST_trig_source, ch, 5);
    }
    for (Channel* c : channels) {
      if (c->triggerInProgress.load()) c->abortRequested = 1;
      EXPECT_TRUE(eventually([c] { return c->triggerInProgress.load() == 0; }));
    }
    PeakSetupTest::TearDown();
  }
  static void setUp(Channel* c) {
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(c, TRIG_SETTINGS_EVENT));
    held(c, [c] { c->initiationMode = INITIATION_TRIGGERED; });
  }
  // Sends the trigger event and waits until the acquisition runs (its capture switched on, so
  // that a completion posted now is taken).
  static void trigger(int ch) {
    Channel* c = channels[ch];
    eventSend(c->taskId.load(), TRIGGER_EVENT);
    ASSERT_TRUE(eventually([c] { return c->triggerInProgress.load() == 1; }));
    ASSERT_TRUE(eventually([ch] { return received(ch, kCaptureOn) > 0; }));
  }
  // One acquisition ends on board `ch`; true once the channel has fetched its results.
  static bool completeOne(int ch, UINT32 lastFetch = kLastGateFetch) {
    const int before = received(ch, lastFetch);
    dspOf(ch).postMeasComplete();
    return eventually([&] { return received(ch, lastFetch) > before; });
  }
  static void scriptGateZeroAverage(int ch, float average) {
    dspOf(ch).scriptReply(0x2002, gateWords({0.5f, 0.5f, 0.1f, 0.1f, average, 0.4f, 2.0f, 0.3f}));
  }
};

// Averaging 4 with the automatic delay once: continuous capture goes off as the third result
// arrives (two collected), so the capture under way is the last; the fourth completes the result;
// the delay then reads off and the next trigger takes a single result.
TEST_F(TriggeredPeakTest, AveragingFourSwitchesTheCaptureOffAtTheThirdResultAndTheDelayOnceReadsOff) {
  plug(channelA, SENSOR_PELLIN, PEAK_MODE);
  writeBool(IST_sense_average_state, 0, true);
  writeEnum(IST_trig_delay_auto, 0, 2);
  setUp(channelA);
  if (HasFatalFailure()) return;
  held(channelA, [] {
    channelA->gateTimes[0].length = 1e-6;
    for (channel_filter_pair& f : channelA->filters) f.longFilter->changeLength(f.longFilter, 4);
  });
  dspOf(0).clearHostMessages();
  trigger(0);
  if (HasFatalFailure()) return;
  EXPECT_EQ(readEnum(IST_trig_delay_auto, 0), 0) << "once: off as the measurement starts";
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    scriptGateZeroAverage(0, 0.25f);
    ASSERT_TRUE(completeOne(0));
    const std::vector<UINT32> switches = captureSwitches(0);
    if (n < 3) {
      EXPECT_EQ(switches, std::vector<UINT32>{kCaptureOn}) << "capturing on";
      EXPECT_EQ(channelA->triggerInProgress.load(), 1);
    } else if (n == 3) {
      EXPECT_EQ(switches, (std::vector<UINT32>{kCaptureOn, kCaptureOff})) << "off at the third result";
      EXPECT_EQ(channelA->triggerInProgress.load(), 1) << "the fourth is still to come";
    }
  }
  ASSERT_TRUE(eventually([] { return channelA->triggerInProgress.load() == 0; }));
  uint16_t collected = 0;
  double average = 0;
  held(channelA, [&] {
    collected = channelA->filters[0].longFilter->count;
    average = channelA->gateResults[0][0];
  });
  EXPECT_EQ(collected, 4);
  EXPECT_FLOAT_EQ(average, 0.25);
  EXPECT_EQ(channelA->dataValid.load(), 1);
  // The next trigger: no settling, one result.
  dspOf(0).clearHostMessages();
  trigger(0);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([] { return captureSwitches(0).size() >= 2; }));
  EXPECT_EQ(captureSwitches(0), (std::vector<UINT32>{kCaptureOn, kCaptureOff})) << "one capture";
  scriptGateZeroAverage(0, 0.25f);
  ASSERT_TRUE(completeOne(0));
  EXPECT_TRUE(eventually([] { return channelA->triggerInProgress.load() == 0; }));
  EXPECT_EQ(channelA->dataValid.load(), 1);
}

// At fast speed a count of 1 makes one capture; a larger count keeps capturing and takes results
// until the fast buffer holds the count (50 readings a result at most).
TEST_F(TriggeredPeakTest, FastSpeedCapturesOnceForACountOfOneAndUntilTheBufferIsFullForMore) {
  struct Case {
    uint16_t count;
    std::vector<UINT32> atStart;   // capture switches before the first result
    int results;
    uint16_t readings;
  } cases[] = {{1, {kCaptureOn, kCaptureOff}, 1, 1}, {10, {kCaptureOn}, 1, 10}, {60, {kCaptureOn}, 2, 100}};
  plug(channelA, SENSOR_PELLIN, PEAK_MODE);
  writeEnum(IST_sense_speed, 0, 2);
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, SPEED_EVENT));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    writeState<uint16_t>(IST_trig_count, 0, nox_U16, k.count);
    setUp(channelA);
    if (HasFatalFailure()) return;
    dspOf(0).clearHostMessages();
    trigger(0);
    if (HasFatalFailure()) return;
    if (k.count == 1) {
      ASSERT_TRUE(eventually([] { return received(0, kCaptureOff) > 0; }));
    }
    EXPECT_EQ(captureSwitches(0), k.atStart);
    for (const std::vector<UINT32>& m : dspOf(0).hostMessages())
      if (m[0] == 0x1026) {
        EXPECT_EQ(m.at(2), std::min<UINT32>(k.count, 50)) << "the DSP's buffer size";
      }
    EXPECT_EQ(received(0, 0x1026), 1);
    for (int r = 0; r < k.results; ++r) {
      EXPECT_EQ(channelA->triggerInProgress.load(), 1) << "not full after " << r;
      ASSERT_TRUE(completeOne(0, kFastFetch));
    }
    ASSERT_TRUE(eventually([] { return channelA->triggerInProgress.load() == 0; }));
    uint16_t readings = 0;
    held(channelA, [&] { readings = channelA->fastMeasBuffer->count; });
    EXPECT_EQ(readings, k.readings);
  }
}

// Channel B, slave of A on INT1, needs four results (video averaging 4), A one: A gives its
// semaphore, switches its capture on again so the shared trigger keeps running, and finishes only
// once B has given its own.
TEST_F(TriggeredPeakTest, ASlaveNeedingMoreResultsKeepsItsMasterCapturingUntilItIsDone) {
  plug(channelA, SENSOR_PELLIN, PEAK_MODE);
  plug(channelB, SENSOR_PELLIN, PEAK_MODE);
  writeBool(IST_sense_videoAvgState, 1, true);
  writeState<uint16_t>(IST_sense_videoAvgCount, 1, nox_U16, 4);
  writeEnum(IST_trig_delay_auto, 1, 1);
  setUp(channelA);
  setUp(channelB);
  if (HasFatalFailure()) return;
  held(channelB, [] {
    EXPECT_EQ(channelB->peakTriggerMode, TRIG_MODE_SLAVE);
    EXPECT_EQ(channelB->videoAvgCount, 4);
  });
  for (int ch = 0; ch < 2; ++ch) dspOf(ch).clearHostMessages();
  trigger(0);
  trigger(1);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([] { return received(0, kCaptureOff) > 0; })) << "A: one capture";
  ASSERT_TRUE(eventually([] { return channelB->expectedTriggerResults.load() == 4; }));
  ASSERT_TRUE(completeOne(0));
  // A's result is in; B needs more: A's capture goes on again and A waits for B.
  ASSERT_TRUE(eventually([] { return captureSwitches(0).size() == 3; }));
  EXPECT_EQ(captureSwitches(0), (std::vector<UINT32>{kCaptureOn, kCaptureOff, kCaptureOn}));
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(channelA->triggerInProgress.load(), 1) << "A waits for B";
    EXPECT_EQ(channelB->triggerInProgress.load(), 1);
    ASSERT_TRUE(completeOne(1));
  }
  // Each holds the other's acquisition at the end: up to a DSP reply's time-out each.
  EXPECT_TRUE(eventually([] { return channelB->triggerInProgress.load() == 0; }, 12000));
  EXPECT_TRUE(eventually([] { return channelA->triggerInProgress.load() == 0; }, 12000));
  EXPECT_EQ(captureSwitches(0).back(), kCaptureOff) << "A held again";
  EXPECT_EQ(channelA->dataValid.load(), 1);
  EXPECT_EQ(channelB->dataValid.load(), 1);
}

// A range change in peak mode stops and restarts the channel's acquisition, and its partner's
// when the two share a trigger (either is the slave); a partner on its own trigger is untouched.
TEST_F(PeakSetupTest, ARangeChangeInPeakModeRestartsBothChannelsOfASharedTrigger) {
  struct Case {
    const char* what;
    int32_t source;   // on both channels
    int32_t range;
    bool partnerRestarted;
  } cases[] = {
      {"INT1: B slave of A", 0, RANGE_LOWER, true},
      {"INT2: A slave of B", 1, RANGE_UPPER, true},
      {"external on both", 2, RANGE_LOWER, false},
  };
  plug(channelA, SENSOR_PELLIN, PEAK_MODE);
  plug(channelB, SENSOR_PELLIN, PEAK_MODE);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (int ch = 0; ch < 2; ++ch) {
      writeEnum(IST_trig_source, ch, k.source);
      ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channels[ch], TRIG_SETTINGS_EVENT));
      ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channels[ch], CONTINUOUS_MODE_EVENT));
    }
    for (int ch = 0; ch < 2; ++ch) dspOf(ch).clearHostMessages();
    writeEnum(IST_range_setting, 0, k.range);
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, RANGE_EVENT));
    sensor_range_t range = RANGE_AUTO;
    held(channelA, [&] { range = channelA->sensorRecord->sensorRange; });
    EXPECT_EQ(range, k.range);
    const std::vector<UINT32> restarted{kCaptureOff, kCaptureOn};
    EXPECT_EQ(captureSwitches(0), restarted);
    EXPECT_EQ(captureSwitches(1), k.partnerRestarted ? restarted : std::vector<UINT32>{});
  }
  for (Channel* c : channels) ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(c, TRIGGERED_MODE_EVENT));
  writeEnum(IST_range_setting, 0, 0);
}

// The speed change on channel B: at fast speed in average mode the CW filter goes off, the 10 Hz
// hook is emptied and the CW timer is 999 / cwPeriod ms; back at normal speed the filter follows
// the averaging length; the peak path (peak mode, or a Quiggle sensor) leaves the CW path alone.
TEST_F(PeakSetupTest, TheSpeedChangeOnTheCwAndThePeakPaths) {
  struct Case {
    const char* what;
    int32_t kind;
    sensor_type_t type;
    int32_t mode;
    uint8_t fromState;
    int32_t speed;
    bool averaging;
    uint16_t length;
    uint32_t timer;        // the CW timer afterwards (ms); 7 is the sentinel set before
    int32_t filterMode;    // afterwards; 3 is the sentinel set before
    uint8_t state;
    bool ownHook;          // the channel's 10 Hz hook afterwards, else the empty one
    uint8_t battery;
  } cases[] = {
      {"EEPROM to fast: 2 ms", SENSOR_KIND_EEPROM, SENSOR_VESK, AVERAGE_MODE, 0, 2, true, 8, 2, 0, 2, false, 0},
      {"analog-ID to fast: 4 ms", SENSOR_KIND_ANALOG, SENSOR_T330X_D, AVERAGE_MODE, 0, 2, true, 8, 4, 0, 2, false, 0},
      {"fast again: only the restart", SENSOR_KIND_EEPROM, SENSOR_VESK, AVERAGE_MODE, 2, 2, true, 8, 7, 3, 2, false, 9},
      {"normal, averaging 8: fast filter", SENSOR_KIND_EEPROM, SENSOR_VESK, AVERAGE_MODE, 2, 0, true, 8, 40, 1, 0, true,
       1},
      {"normal, averaging 16: slow filter", SENSOR_KIND_EEPROM, SENSOR_VESK, AVERAGE_MODE, 2, 0, true, 16, 40, 2, 0,
       true, 1},
      {"double, averaging off: fast filter", SENSOR_KIND_EEPROM, SENSOR_VESK, AVERAGE_MODE, 2, 1, false, 16, 40, 1, 1,
       true, 1},
      {"analog-ID to double: its hook stays empty", SENSOR_KIND_ANALOG, SENSOR_T330X_D, AVERAGE_MODE, 2, 1, true, 16,
       40, 2, 1, false, 1},
      {"Quiggle to double: no CW filter or timer", SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, AVERAGE_MODE, 0, 1, true, 8, 7,
       3, 1, true, 1},
      {"Pellin peak to fast", SENSOR_KIND_EEPROM, SENSOR_PELLIN, PEAK_MODE, 0, 2, true, 8, 7, 3, 2, false, 0},
  };
  // Its task is not started: the hook slots alone are watched. Kept for the program's life.
  static Pit_Tag* const testPit = pit_create();
  const bool hadPit = pit != nullptr;
  if (!hadPit) pit = testPit;
  Channel* c = channelB;
  writeState<uint16_t>(IST_trig_count, 1, nox_U16, 12);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    held(c, [&] {
      const sensor_detect_t d{k.kind, k.type, 0, 0};
      sensor* s = sensorInstantiate(c, &d, POS_FRONT);
      s->getVForPowerByRange = fakeVForPower;
      s->cwPeriod = k.kind == SENSOR_KIND_EEPROM ? 436 : 218;
      c->measMode = k.mode;
      c->speedState = k.fromState;
      c->measPeriod = 40000;
      c->dspTimer = 7;
      c->measPath->filterMode = 3;
      c->trigCount = 1;
      c->perpetualGateActive = 1;
      c->filters[0].longFilter->changeLength(c->filters[0].longFilter, k.length);
    });
    writeState<int32_t>(IST_perpetualGateStateOneChB, 0, nox_ENUM, 1);
    pit->callout2 = pit_nullCallout;
    batteryPollingFlag = 9;
    writeBool(IST_sense_average_state, 1, k.averaging);
    writeEnum(IST_sense_speed, 1, k.speed);
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(c, SPEED_EVENT));
    held(c, [&] {
      EXPECT_EQ(c->dspTimer, k.timer);
      EXPECT_EQ(c->measPath->filterMode, k.filterMode);
      EXPECT_EQ(c->speedState.load(), k.state);
      if (k.mode == AVERAGE_MODE && k.state == 2 && k.fromState != 2) {
        EXPECT_EQ(c->trigCount, 12) << "the count read";
      }
      const bool peakPath = k.mode == PEAK_MODE || k.type == SENSOR_QUIGGLE;
      EXPECT_EQ(c->perpetualGateActive, peakPath && k.state == 2 ? 0 : 1);
    });
    EXPECT_EQ(pit->callout2.load(), k.ownHook ? channel_signalChBTempUpdate : pit_nullCallout);
    EXPECT_EQ(batteryPollingFlag.load(), k.battery);
    EXPECT_EQ(readState<int32_t>(IST_perpetualGateStateOneChB, 0, nox_ENUM, -1),
              k.mode == PEAK_MODE && k.state == 2 ? 0 : 1);
  }
  writeEnum(IST_sense_speed, 1, 0);
  writeBool(IST_sense_average_state, 1, true);
  writeState<uint16_t>(IST_trig_count, 1, nox_U16, 1);
  writeState<int32_t>(IST_perpetualGateStateOneChB, 0, nox_ENUM, 0);
  held(c, [c] {
    c->perpetualGateActive = 0;
    c->measPeriod = 50000;
  });
  pit->callout2 = pit_nullCallout;
  if (!hadPit) pit = nullptr;
}

}  // namespace
