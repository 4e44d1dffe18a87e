/*
 * Tests dspInterface, one channel's command and fetch layer, through a DAPAssemblyCtrl and its
 * link down to a modelled DSP. Commands are compared word for word with the messages the model
 * received, and acquisitions of synthetic signals are compared with readings worked out by hand.
 * Scripted, missing or wrongly sized replies check that outputs keep their contents and that each
 * failure is logged once. Signal tests set an envelope, then call configure() and acquire() before
 * fetching, because the table, trigger and gates must be in place when the run starts. Tests that
 * compare messages use sent(), which also empties the record.
 */
#include "framework/logging.h"
#include "platform/busmem.h"
#include "sim/dap/peakSignal.h"
#include "sim/world/envelope.h"
#include "sim/world/world.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/hardware/dapAssembly/tests/link_fixture.h"
#include "src/hardware/tests/log_capture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using Words = std::vector<UINT32>;

// Gives the bit pattern of a float as it travels in a message word, so fb(1.0f) is 0x3F800000.
// memcpy copies the bits without a conversion or an aliasing problem; bf() is the way back.
UINT32 fb(float f) {
  UINT32 w;
  std::memcpy(&w, &f, 4);
  return w;
}

float bf(UINT32 w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// Occurrences of `what` in logged text (whose lines end in CR LF).
size_t count(std::string text, const std::string& what) {
  // Dropping the CR lets callers search for texts that end in a plain "\n", which also pins down
  // where the logged line ends.
  std::erase(text, '\r');
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The callback gets the fixture's counter as its argument. The counter is atomic because tests
// poll it while acquisitions complete.
void countCompletion(void* argument) { ++*static_cast<std::atomic<int>*>(argument); }

// Full scale of the test detector: 100 mW in range 0, 32 times less in range 1.
constexpr double kFullScale0 = 0.1 / 32, kFullScale1 = 0.1;   // range 0 the sensitive one

// The voltage-to-power table of a linear detector: each point the power at its level.
void linearTable(float (&t)[2][5][65], const sim::LinearDetector& d) {
  // Indices are meter range, sensor range and point. Each sensor range covers four times the power
  // of the one below: the factor is 1/256 for s = 0, 1/4 for s = 3 and 1 for s = 4. Point 32 of
  // table[1][3] is thus 0.1 W * 32 / 64 / 4 = 12.5 mW.
  for (int r = 0; r < 2; ++r)
    for (int s = 0; s < 5; ++s)
      for (int k = 0; k < 65; ++k) t[r][s][k] = float(d.fullScale(r) * k * std::ldexp(1.0, 2 * s - 8) / 64.0);
}

// Fixture with one initialised board, a settable signal at its input and a dspInterface for
// channel A. completions and signal are handed out by address and are therefore declared ahead of
// the controller, which may use them until it is destroyed.
class DspInterfaceTest : public LinkFixture {
 protected:
  void SetUp() override {
    fitBoards(dapTestSettings(), 0);
    ctrl = std::make_unique<DAPAssemblyCtrl>(assembly.get());
    ASSERT_TRUE(ctrl->PreInitialise());
    ASSERT_TRUE(assembly->EnableInterrupt());
    ASSERT_TRUE(ctrl->PostInitialise());
    ctrl->link.RegisterMeasCompleteClbk(countCompletion, &completions);
    signal.setDetector(detector);
    dsp().setSignal(&signal);
    // A fixed seed is meant to keep the model's random part the same from run to run, so the
    // tolerances below meet the same data.
    dsp().setSeed(3);
    iface = std::make_unique<dspInterface>(ctrl.get(), CHANNEL_A);
    // Drops whatever start-up sent, so that a test's first look at the record holds only its own
    // messages.
    dsp().clearHostMessages();
  }
  void TearDown() override {
    // Some tests raise the log threshold and do not lower it themselves, so it is put back here
    // for the next one. The interface then goes before the controller it points to.
    SetC1PrintfLogThresholdLevel(1);
    iface.reset();
    ctrl.reset();
    LinkFixture::TearDown();
  }
  // The messages the DSP model served since the last look.
  std::vector<Words> sent() {
    // Reading also empties the record. Tests that run configure() or other set-up first call
    // sent() once just to discard those messages.
    auto m = dsp().hostMessages();
    dsp().clearHostMessages();
    return m;
  }
  // Loads the test detector's table and a capture of `samples` samples, gate 0 over it all.
  void configure(long samples, trig_mode_t mode, trigger_source_t source, long pretrigger = 0) {
    float table[2][5][65];
    linearTable(table, *detector);
    iface->write_V2P_table(&table);
    iface->write_dspV2PcorrectionOn(1);
    iface->writeTriggerData(pretrigger, samples, 0, 0, 0.0f, 0);
    ctrl->trigger.SetTriggerMaster(true);
    ctrl->trigger.setPellinRanging(0);   // automatic: each level in its sensor range
    iface->writeTriggerMode(mode, source);
    // Window ends are inclusive sample numbers, so a capture of 20000 samples gets gate 0 from 0
    // to 19999. Gate 1 is the single sample 1.
    iface->writeMeasWindowData(0, 0, unsigned(samples - 1));
    iface->writeMeasWindowData(1, 1, 1);
  }
  // One acquisition, run and completed.
  void acquire() {
    // The count is taken before Run(), so completions of earlier acquisitions cannot satisfy the
    // wait.
    const int before = completions;
    ASSERT_TRUE(ctrl->Run());
    ASSERT_TRUE(eventually([&] { return completions > before; }));
  }

  std::shared_ptr<sim::LinearDetector> detector = std::make_shared<sim::LinearDetector>(kFullScale0, kFullScale1);
  sim::SettablePeakSignal signal;
  std::atomic<int> completions{0};
  std::unique_ptr<DAPAssemblyCtrl> ctrl;
  std::unique_ptr<dspInterface> iface;
};

TEST_F(DspInterfaceTest, CommandsReachTheDspAsTheirPayloads) {
  struct Case {
    const char* name;
    std::function<void(dspInterface&, DAPAssemblyCtrl&)> act;
    std::vector<Words> expected;  // type, size, words of each message the DSP received
  };
  bandwidth_settings_t f90{};
  f90.taps = 90;
  f90.setting0 = 3;
  f90.setting1 = 9;
  // All 150 places are filled, not just the 90 in use, so a coefficient sent beyond the tap count
  // would appear as a wrong extra word rather than as a zero.
  for (int i = 0; i < 150; ++i) f90.coefficients[i] = -1000 + i;
  bandwidth_settings_t f91 = f90;
  f91.taps = 91;
  Words f90words = {0x1020, 90};
  for (int i = 0; i < 90; ++i) f90words.push_back(UINT32(-1000 + i));
  videoBandwidthBlock_t vbfr{};
  vbfr.points = 2;
  // Only range index 1 holds values. Sending index 0 by mistake would put zeros into the messages.
  vbfr.magnitude[1][0] = 1.5f;
  vbfr.magnitude[1][1] = 2.5f;
  vbfr.phase[1][0] = -0.25f;
  vbfr.phase[1][1] = 0.75f;
  videoBandwidthBlock_t empty{};
  // Several cases pin down how arguments are adjusted. A filter length is held between 1 and 1024,
  // so 0 sends 1 and 5000 sends 1024, and an enable of 7 becomes 1. A decimation n goes out as n +
  // 1, at most 1024: 1022 gives 1023, and 1023 and 60000 both give 1024. An average over n goes
  // out as 1 / n, except that 0 and 1 both give 0. An empty list means that nothing may be sent at
  // all.
  const Case cases[] = {
      {"slave, external source",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.writeTriggerMode(TRIG_MODE_SLAVE, TRIG_SRC_EXTERNAL); },
       {{0x1013, 1, 3}}},
      {"slave, internal source",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.writeTriggerMode(TRIG_MODE_SLAVE, TRIG_SRC_INT1); },
       {{0x1013, 1, 2}}},
      {"internal on the trigger master",
       [](dspInterface& d, DAPAssemblyCtrl& c) {
         // In internal mode the word sent depends on whether this channel is the trigger master: 1
         // here and 0 in the next case. Both set the role themselves, since the cases share one
         // controller and its state carries over.
         c.trigger.SetTriggerMaster(true);
         d.writeTriggerMode(TRIG_MODE_INTERNAL, TRIG_SRC_HOLD);
       },
       {{0x1013, 1, 1}}},
      {"internal elsewhere",
       [](dspInterface& d, DAPAssemblyCtrl& c) {
         c.trigger.SetTriggerMaster(false);
         d.writeTriggerMode(TRIG_MODE_INTERNAL, TRIG_SRC_INT1);
       },
       {{0x1013, 1, 0}}},
      {"free run, immediate",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.writeTriggerMode(TRIG_MODE_FREE_RUN, TRIG_SRC_IMMEDIATE); },
       {{0x1013, 1, 4}}},
      {"software",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.writeTriggerMode(TRIG_MODE_SOFTWARE, TRIG_SRC_BUS); },
       {{0x1013, 1, 4}}},
      {"external",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.writeTriggerMode(TRIG_MODE_EXTERNAL, TRIG_SRC_INT1); },
       {{0x1013, 1, 3}}},
      {"frequency range upper",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.write_sensorFreqRange(RANGE_UPPER); },
       {{0x1018, 0}}},
      {"frequency range lower",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.write_sensorFreqRange(RANGE_LOWER); },
       {{0x1017, 0}}},
      {"frequency range auto",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.write_sensorFreqRange(RANGE_AUTO); },
       {{0x1018, 0}}},
      {"window of gate 4", [](dspInterface& d, DAPAssemblyCtrl&) { d.writeMeasWindowData(4, 1, 2); }, {}},
      {"window of gate -1", [](dspInterface& d, DAPAssemblyCtrl&) { d.writeMeasWindowData(-1, 1, 2); }, {}},
      {"window of gate 2",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.writeMeasWindowData(2, 10, 20); },
       {{0x100B, 2, 10, 20}}},
      {"trigger data",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.writeTriggerData(5, 1000, 0x40000000, -0x40000000, 0.5f, 1); },
       {{0x1010, 8, 5, 1000, 0x40000000, 0xC0000000, fb(0.5f), 1, 0, 4}}},
      {"capture on, trigger not continuous",
       [](dspInterface& d, DAPAssemblyCtrl& c) {
         // The word sent with the capture start is the trigger's continuous setting, not the
         // argument of the call, so the same call sends 0 here and 1 in the next case.
         c.trigger.SetContinuous(false);
         d.write_dspCaptureContinuousOn(1);
       },
       {{0x1005, 1, 0}}},
      {"capture on, trigger continuous",
       [](dspInterface& d, DAPAssemblyCtrl& c) {
         c.trigger.SetContinuous(true);
         d.write_dspCaptureContinuousOn(1);
       },
       {{0x1005, 1, 1}}},
      {"capture off", [](dspInterface& d, DAPAssemblyCtrl&) { d.write_dspCaptureContinuousOn(0); }, {{0x1006, 1, 1}}},
      {"select length 0",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.select_filter(VIDEO_BW_MEDIUM, 1, 0); },
       {{0x101B, 2, 1, 1}}},
      {"select length 5000",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.select_filter(VIDEO_BW_LOW, 0, 5000); },
       {{0x101A, 2, 0, 1024}}},
      {"select length 2000",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.select_filter(VIDEO_BW_HIGH, 7, 2000); },
       {{0x101C, 2, 1, 1024}}},
      {"select off", [](dspInterface& d, DAPAssemblyCtrl&) { d.select_filter(VIDEO_BW_OFF, 1, 5); }, {}},
      {"video average 0", [](dspInterface& d, DAPAssemblyCtrl&) { d.setVideoAverage(0); }, {{0x1012, 1, fb(0.0f)}}},
      {"video average 1", [](dspInterface& d, DAPAssemblyCtrl&) { d.setVideoAverage(1); }, {{0x1012, 1, fb(0.0f)}}},
      {"video average 4", [](dspInterface& d, DAPAssemblyCtrl&) { d.setVideoAverage(4); }, {{0x1012, 1, fb(0.25f)}}},
      {"decimation 0", [](dspInterface& d, DAPAssemblyCtrl&) { d.write_fpgaDecimationRate(0); }, {{0x1023, 1, 1}}},
      {"decimation 1022",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.write_fpgaDecimationRate(1022); },
       {{0x1023, 1, 1023}}},
      {"decimation 1023",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.write_fpgaDecimationRate(1023); },
       {{0x1023, 1, 1024}}},
      {"decimation 60000",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.write_fpgaDecimationRate(60000); },
       {{0x1023, 1, 1024}}},
      {"offset adjustment start",
       [](dspInterface& d, DAPAssemblyCtrl&) {
         // The last argument travels as the first payload word, 1 here and 0 in the next case. The
         // gain follows as float bits, then the four integers in the order given.
         d.write_gainCorrections(0.0f, 0xC0000000, 0xC0000000, 0xC0000000, 0xC0000000, true);
       },
       {{0x100F, 6, 1, fb(0.0f), 0xC0000000, 0xC0000000, 0xC0000000, 0xC0000000}}},
      {"gain corrections",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.write_gainCorrections(31.13f, 1, 2, 3, 4, false); },
       {{0x100F, 6, 0, fb(31.13f), 1, 2, 3, 4}}},
      {"meter range", [](dspInterface& d, DAPAssemblyCtrl&) { d.setMeterRange(METER_RANGE_2); }, {{0x1019, 1, 2}}},
      {"sensor type", [](dspInterface& d, DAPAssemblyCtrl&) { d.setSensorType(SENSOR_PELLIN); }, {{0x1044, 1, 7}}},
      {"other sensor type",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.setSensorTypeOtherChan(SENSOR_QUIGGLE); },
       {{0x1045, 1, 8}}},
      {"auto-zero on", [](dspInterface& d, DAPAssemblyCtrl&) { d.write_dspQuiggleZeroOn(true); }, {{0x1040, 0}}},
      {"auto-zero off", [](dspInterface& d, DAPAssemblyCtrl&) { d.write_dspQuiggleZeroOn(false); }, {{0x1041, 0}}},
      {"V2P correction off", [](dspInterface& d, DAPAssemblyCtrl&) { d.write_dspV2PcorrectionOn(0); }, {{0x1016, 0}}},
      {"linearity samples",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.write_dspLinearitySamples(64); },
       {{0x1048, 1, 64}}},
      {"fast buffer size",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.writePeakFastMeasBuffSize(10); },
       {{0x1026, 1, 10}}},
      {"trace on", [](dspInterface& d, DAPAssemblyCtrl&) { d.write_dspGenerateTraceOn(1); }, {{0x100D, 0}}},
      // Word 7 is the scale flag and word 8 always 0: the trigger's pixel stays on the host.
      {"trace parameters, scaled, trigger at pixel 55",
       [](dspInterface& d, DAPAssemblyCtrl&) {
         // The negative start sample travels as its two's complement word, and the two levels as
         // float bits.
         d.traceParams = {-20, 3000, 1, 10.0f, -40.0f, 120, 300, 55, 1};
         d.write_trace_params();
       },
       {{0x1011, 9, UINT32(-20), 3000, 1, fb(10.0f), fb(-40.0f), 120, 300, 1, 0}}},
      {"trace parameters, unscaled, trigger left of the trace",
       [](dspInterface& d, DAPAssemblyCtrl&) {
         d.traceParams = {0, 500, 0, 0.01f, 0.0f, 100, 320, -1, 0};
         d.write_trace_params();
       },
       {{0x1011, 9, 0, 500, 0, fb(0.01f), fb(0.0f), 100, 320, 0, 0}}},
      {"trace parameters, scaled, trigger at pixel 1000",
       [](dspInterface& d, DAPAssemblyCtrl&) {
         d.traceParams = {7, 64, 0, 1.0f, 0.5f, 50, 160, 1000, 1};
         d.write_trace_params();
       },
       {{0x1011, 9, 7, 64, 0, fb(1.0f), fb(0.5f), 50, 160, 1, 0}}},
      {"trace parameters, unscaled, trigger at pixel 1",
       [](dspInterface& d, DAPAssemblyCtrl&) {
         d.traceParams = {7, 64, 1, 1.0f, 0.5f, 50, 160, 1, 0};
         d.write_trace_params();
       },
       {{0x1011, 9, 7, 64, 1, fb(1.0f), fb(0.5f), 50, 160, 0, 0}}},
      {"reference levels",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.write_trace_ref_values(10.0, 90.0, 50.0); },
       {{0x1027, 3, fb(10.0f), fb(90.0f), fb(50.0f)}}},
      {"instant level",
       [](dspInterface& d, DAPAssemblyCtrl&) { d.write_trace_inst_values(0.25f); },
       {{0x1028, 1, fb(0.25f)}}},
      {"VBFR tables of range index 1",
       [&](dspInterface& d, DAPAssemblyCtrl&) { d.write_combined_VBFR_table(&vbfr, 1); },
       {{0x1024, 2, fb(1.5f), fb(2.5f)}, {0x1025, 2, fb(-0.25f), fb(0.75f)}}},
      {"VBFR tables without points",
       [&](dspInterface& d, DAPAssemblyCtrl&) { d.write_combined_VBFR_table(&empty, 0); },
       {{0x1024, 0}, {0x1025, 0}}},
      {"filter of 90 coefficients",
       [&](dspInterface& d, DAPAssemblyCtrl&) {
         // The settings do not travel in the order of the structure: setting1 (9) comes first,
         // then the tap count (90), then setting0 (3). The two rates follow, and the third
         // argument, 0x11, goes last. The coefficients are a second message.
         d.write_filter_coefficients(VIDEO_BW_MEDIUM, RANGE_UPPER, 0x11, 31250000, &f90, 100000000);
       },
       {{0x101B, 7, 0, 9, 90, 3, 31250000, 100000000, 0x11}, f90words}},
      {"filter of 91 coefficients",
       [&](dspInterface& d, DAPAssemblyCtrl&) {
         // One coefficient over the limit of 90: the settings message still goes out, the
         // coefficient message does not.
         d.write_filter_coefficients(VIDEO_BW_LOW, RANGE_LOWER, 0, 5000000, &f91, 20000000);
       },
       {{0x101A, 7, 0, 9, 91, 3, 5000000, 20000000, 0}}},
      {"filter of bandwidth off",
       [&](dspInterface& d, DAPAssemblyCtrl&) {
         d.write_filter_coefficients(VIDEO_BW_OFF, RANGE_LOWER, 0, 1, &f90, 1);
       },
       {}},
      {"merged, filter off",
       [](dspInterface& d, DAPAssemblyCtrl&) {
         // Only the request matters here; what the fetch leaves in the array is not looked at. The
         // array has 150 places because the fetch may copy that many, whatever count is passed.
         long c[150];
         d.fetchMergedCoefficients(VIDEO_BW_OFF, RANGE_UPPER, 150, c);
       },
       {{0x102F, 0}}},
      {"merged, high, range 1",
       [](dspInterface& d, DAPAssemblyCtrl&) {
         long c[150];
         d.fetchMergedCoefficients(VIDEO_BW_HIGH, RANGE_LOWER, 150, c);
       },
       {{0x102D, 0}}},
      {"merged, medium, range 2",
       [](dspInterface& d, DAPAssemblyCtrl&) {
         long c[150];
         d.fetchMergedCoefficients(VIDEO_BW_MEDIUM, RANGE_UPPER, 150, c);
       },
       {{0x102C, 0}}},
      {"merged, bandwidth 4",
       [](dspInterface& d, DAPAssemblyCtrl&) {
         // A bandwidth value beyond the known ones finds no request type, so no message is sent.
         long c[150];
         d.fetchMergedCoefficients(videoBW_t(4), RANGE_UPPER, 150, c);
       },
       {}},
      {"peak of gate 4",
       [](dspInterface& d, DAPAssemblyCtrl&) {
         // Gates run from 0 to 3. Gate 4 and gate -1 lie just outside and must be turned away
         // before anything reaches the DSP.
         dspInterface::dsp_peak_meas_tag r;
         d.fetch_peak_measurement(4, &r, 0);
       },
       {}},
      {"peak of gate -1",
       [](dspInterface& d, DAPAssemblyCtrl&) {
         dspInterface::dsp_peak_meas_tag r;
         d.fetch_peak_measurement(-1, &r, 0);
       },
       {}},
      {"peak of gate 3 with flag",
       [](dspInterface& d, DAPAssemblyCtrl&) {
         // The last valid gate, with the flag passed on as the request's only word.
         dspInterface::dsp_peak_meas_tag r;
         d.fetch_peak_measurement(3, &r, 1);
       },
       {{0x1033, 1, 1}}},
  };
  for (const Case& c : cases) {
    // Empties the record before each command. The comparison after it covers the whole list, so an
    // extra message fails the case just like a missing or wrong one.
    sent();
    c.act(*iface, *ctrl);
    EXPECT_EQ(c.expected, sent()) << c.name;
  }
}

TEST_F(DspInterfaceTest, FlagsFollowWhatWasSent) {
  // These three values are the state of a newly made interface. Each command below reverses one of
  // them, and the DSP's own settings must then agree with the host's flags.
  EXPECT_EQ(1, iface->v2pCorrectionOn);
  EXPECT_EQ(0, iface->continuousCapture.load());
  EXPECT_EQ(0, iface->generateTrace);
  iface->write_dspCaptureContinuousOn(1);
  iface->write_dspV2PcorrectionOn(0);
  iface->write_dspGenerateTraceOn(1);
  EXPECT_EQ(1, iface->continuousCapture.load());
  EXPECT_EQ(0, iface->v2pCorrectionOn);
  EXPECT_EQ(1, iface->generateTrace);
  const sim::DspSettings s = dsp().settings();
  EXPECT_TRUE(s.captureContinuous);
  EXPECT_FALSE(s.v2pOn);
  EXPECT_TRUE(s.traceOn);
}

TEST_F(DspInterfaceTest, TheV2PTableTravelsWholeInStorageOrder) {
  float table[2][5][65];
  // Each entry is different, so any swap of rows or ranges is noticed.
  for (int i = 0; i < 650; ++i) (&table[0][0][0])[i] = float(i) * 0.5f + 1.0f;
  iface->write_V2P_table(&table);
  const std::vector<Words> got = sent();
  ASSERT_EQ(1u, got.size());
  // 2 * 5 * 65 = 650 values plus type and size make 652 words. Entry [r][s][k] sits at word 2 +
  // 325r + 65s + k, which puts [1][4][64] at 2 + 325 + 260 + 64 = 651.
  ASSERT_EQ(652u, got[0].size());
  EXPECT_EQ(0x1014u, got[0][0]);
  EXPECT_EQ(650u, got[0][1]);
  EXPECT_EQ(fb(table[0][0][0]), got[0][2]);
  EXPECT_EQ(fb(table[0][1][0]), got[0][2 + 65]);
  EXPECT_EQ(fb(table[1][0][0]), got[0][2 + 325]);
  EXPECT_EQ(fb(table[1][4][64]), got[0][651]);
  const sim::DspSettings s = dsp().settings();
  ASSERT_EQ(650u, s.v2p.size());
  for (int i = 0; i < 650; ++i) ASSERT_EQ((&table[0][0][0])[i], s.v2p[size_t(i)]) << i;
}

TEST_F(DspInterfaceTest, TheDspKeepsWhatTheHostSent) {
  bandwidth_settings_t f{};
  f.taps = 3;
  f.coefficients[0] = 7;
  f.coefficients[1] = -8;
  f.coefficients[2] = 9;
  // Sent for the upper range only, so the model must file the three coefficients under index 1 and
  // leave index 0 empty. settings[5] below is the sixth word of the settings message, the last
  // rate argument.
  iface->write_filter_coefficients(VIDEO_BW_HIGH, RANGE_UPPER, 0, 31250000, &f, 100000000);
  iface->select_filter(VIDEO_BW_HIGH, 1, 64);
  iface->setVideoAverage(8);
  iface->writeTriggerData(12, 4000, 0, 0, 0.0f, 1);
  // Own and other sensor type get different values, so that swapping the two messages would be
  // noticed.
  iface->setSensorType(SENSOR_VESK);
  iface->setSensorTypeOtherChan(SENSOR_PELLIN);
  iface->write_sensorFreqRange(RANGE_UPPER);
  const sim::DspSettings s = dsp().settings();
  EXPECT_EQ((std::vector<INT32>{7, -8, 9}), s.filters[2].coefficients[1]);
  EXPECT_TRUE(s.filters[2].coefficients[0].empty());
  EXPECT_EQ(1u, s.filters[2].enabled);
  EXPECT_EQ(64u, s.filters[2].length);
  EXPECT_EQ(100000000u, s.filters[2].settings[5]);
  EXPECT_FLOAT_EQ(0.125f, s.videoAverage);
  EXPECT_EQ(12u, s.triggerData[0]);
  EXPECT_EQ(4000u, s.triggerData[1]);
  EXPECT_EQ(5u, s.sensorType);
  EXPECT_EQ(7u, s.otherSensorType);
  EXPECT_EQ(2u, s.frequencyRange);
}

TEST_F(DspInterfaceTest, CwLevelsComeBackThroughTheHostTables) {
  // One level in the sensitive range, one beyond it in range 0.
  for (const double dbm : {-20.0, 10.0}) {
    // The levels are 10 uW and 10 mW. Range 0 of the test detector ends at 0.1 W / 32 = 3.125 mW,
    // so the second level can only be read in range 1.
    const double watts = sim::world::dbmToWatts(dbm);
    signal.setEnvelope(sim::world::makeCw(watts));
    configure(20000, TRIG_MODE_FREE_RUN, TRIG_SRC_IMMEDIATE);
    acquire();
    dspInterface::dsp_peak_meas_tag r{};
    iface->fetch_peak_measurement(0, &r, 0);
    EXPECT_NEAR(watts, r.peak, watts * 5e-7) << dbm;
    EXPECT_NEAR(watts, r.average, watts * 5e-7) << dbm;
    EXPECT_NEAR(watts, r.minimum, watts * 5e-7) << dbm;
    EXPECT_NEAR(1.0f, r.peakToAverage, 1e-6f);
  }
}

TEST_F(DspInterfaceTest, APulseGivesItsPeakAverageMinimumAndDutyCycle) {
  // 20 us period, 5 us wide (duty cycle 0.25), 0.5 us edges; the capture spans ten periods.
  const double peak = 2e-3;
  // 20000 samples at 100 MSa/s last 200 us, or ten whole periods, so the average is peak * 0.25 =
  // 0.5 mW and the peak-to-average ratio is 4.
  const sim::world::EnvelopePtr e = sim::world::makePulse(peak, 20e-6, 5e-6, 0.5e-6);
  signal.setEnvelope(e);
  configure(20000, TRIG_MODE_INTERNAL, TRIG_SRC_INT1);
  acquire();
  dspInterface::dsp_peak_meas_tag r{};
  iface->fetch_peak_measurement(0, &r, 0);
  EXPECT_NEAR(peak, r.peak, peak * 5e-7);
  EXPECT_NEAR(e->averagePower(), r.average, e->averagePower() * 1e-6);
  EXPECT_NEAR(0.0f, r.minimum, 1e-12f);
  EXPECT_NEAR(4.0f, r.peakToAverage, 4e-6f);
  // Gate 1 is the one sample 10 ns after the trigger, half-way up the first edge.
  dspInterface::dsp_peak_meas_tag g1{};
  iface->fetch_peak_measurement(1, &g1, 0);
  // On a straight 0.5 us edge, 10 ns adds 0.02 of the peak, so about 0.52 is expected. The bounds
  // leave room for that but exclude a sample from before the trigger or from the pulse top.
  EXPECT_GT(g1.peak, 0.5 * peak);
  EXPECT_LT(g1.peak, 0.6 * peak);
}

TEST_F(DspInterfaceTest, AnAcquisitionCompletesOnlyWhenItsCaptureAfterTheTriggerHasPassed) {
  // Post-trigger samples at 100 MSa/s, decimated by the FPGA's factor + 1.
  struct Case {
    // The required time is (samples - pretrigger) * (decimation + 1) / 100 MSa/s. That gives
    // 2000000 / 1e8 = 0.02 s, then 1500000 / 1e8 = 0.015 s, then 500000 * 4 / 1e8 = 0.02 s.
    long samples, pretrigger;
    unsigned short decimation;
    double seconds;
  } cases[] = {{2000000, 0, 0, 0.02}, {3000000, 1500000, 0, 0.015}, {500000, 0, 3, 0.02}};
  signal.setEnvelope(sim::world::makeCw(1e-3));
  for (const Case& c : cases) {
    configure(c.samples, TRIG_MODE_FREE_RUN, TRIG_SRC_IMMEDIATE, c.pretrigger);
    ASSERT_TRUE(ctrl->acquisition.SetDecimation(c.decimation, false));
    const int before = completions;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ctrl->Run());
    ASSERT_TRUE(eventually([&] { return completions > before; })) << c.samples;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(took, c.seconds) << c.samples << " " << c.decimation;
    // The lower bound is the real condition. The extra second above it allows for a loaded
    // machine.
    EXPECT_LT(took, c.seconds + 1.0) << c.samples << " " << c.decimation;
  }
  // An internal trigger on a CW level never comes: no acquisition completes until the abort.
  configure(1000, TRIG_MODE_INTERNAL, TRIG_SRC_INT1);
  // Besides the completions, the model's own count of computed acquisitions must stand still, so
  // nothing was acquired and merely left unreported.
  const unsigned long computed = dsp().engineFigures().acquisitions;
  const int before = completions;
  ASSERT_TRUE(ctrl->Run());
  taskDelay(sysClkRateGet() / 10);
  EXPECT_EQ(before, completions.load());
  ASSERT_TRUE(ctrl->Abort());
  EXPECT_EQ(computed, dsp().engineFigures().acquisitions);
}

// The DSP gives each acquisition's own extremes for the holds (the host keeps the held ones), so a
// weak stretch inside one continuous run leaves nothing in the last record's values.
TEST_F(DspInterfaceTest, ValuesForTheHoldsAreEachAcquisitionsOwnInAContinuousRun) {
  // The weak level is half the strong one. If the DSP carried extremes over from one acquisition
  // to the next, the minimum for the hold would stay at 1 mW instead of 2 mW.
  auto strong = sim::world::makeCw(2e-3), weak = sim::world::makeCw(1e-3);
  signal.setEnvelope(strong);
  configure(10000, TRIG_MODE_FREE_RUN, TRIG_SRC_IMMEDIATE);
  acquire();
  signal.setEnvelope(weak);
  iface->write_dspCaptureContinuousOn(1);
  const int before = completions;
  dsp().clearHostMessages();
  ASSERT_TRUE(ctrl->Run());
  ASSERT_TRUE(eventually([&] { return completions > before; }));
  // Switching the continuous capture on arms an acquisition of its own, so the completion may
  // predate the run: let acquisitions of this run see the weak level first.
  const unsigned long weakSeen = dsp().engineFigures().acquisitions;
  // Waits for two more acquisitions, not one: the first to be counted may already have been under
  // way, and only the second is sure to have started after this point.
  ASSERT_TRUE(eventually([&] { return dsp().engineFigures().acquisitions > weakSeen + 1; }));
  signal.setEnvelope(strong);
  // Acquisitions computed from here on see the strong level.
  const unsigned long seen = dsp().engineFigures().acquisitions;
  // Two again, because an acquisition in progress when the signal changed may still contain the
  // weak level.
  ASSERT_TRUE(eventually([&] { return dsp().engineFigures().acquisitions > seen + 1; }));
  ASSERT_TRUE(ctrl->Abort());
  dspInterface::dsp_peak_meas_tag r{};
  iface->fetch_peak_measurement(0, &r, 0);
  EXPECT_NEAR(2e-3, r.peakForHold, 1e-9);
  EXPECT_NEAR(2e-3, r.minimumForHold, 1e-9);
}

TEST_F(DspInterfaceTest, ANoiseLikeEnvelopeGivesItsAverageAndStaysUnderItsCrest) {
  const sim::world::EnvelopePtr e = sim::world::makeNoise(2e-4, 10.0);
  signal.setEnvelope(e);
  configure(100000, TRIG_MODE_FREE_RUN, TRIG_SRC_IMMEDIATE);
  acquire();
  dspInterface::dsp_peak_meas_tag r{};
  iface->fetch_peak_measurement(0, &r, 0);
  // The tolerance of 5 % is five times the expected spread.
  EXPECT_NEAR(2e-4, r.average, 2e-4 * 0.05);  // 10^4 independent values in 1 ms: 1 % spread
  // The reading may not exceed the envelope's own peak apart from rounding, yet must pass four
  // times the average. Together the bounds show that real peaks were caught and none invented.
  EXPECT_LE(r.peak, e->peakPower() * (1 + 1e-6));
  EXPECT_GT(r.peak, 4.0 * e->averagePower());
  EXPECT_LT(r.minimum, 1e-7);
  EXPECT_NEAR(r.peak / r.average, r.peakToAverage, 1e-3);
}

TEST_F(DspInterfaceTest, TheFpgaHoldsAndCountsFromTheSameSignal) {
  // 1 mW reads 0.32 of the sensitive range: offset 5243, held by the high-gain stage (bit 14 clear).
  signal.setEnvelope(sim::world::makeCw(1e-3));
  configure(10000, TRIG_MODE_FREE_RUN, TRIG_SRC_IMMEDIATE);
  ctrl->acquisition.ResetMinMaxHold();
  acquire();
  unsigned short v = 0;
  bool range = true, gain = false;
  ctrl->acquisition.GetRawMaxHold(&v, &range, &gain);
  // 1 mW of 3.125 mW is 0.32, and 0.32 * 16384 rounds to 5243. The raw hold value has bit 13
  // inverted, so the expected reading is 5243 + 8192 = 13435.
  EXPECT_EQ(5243 ^ 0x2000, v);
  EXPECT_FALSE(gain) << "the low-gain bit";
  ctrl->acquisition.GetRawMinHold(&v, &range, &gain);
  EXPECT_EQ(5243 ^ 0x2000, v);
  // A CCDF capture of 10^8 samples at range 2, which takes 1 s at 100 MSa/s: every one in the
  // bin of that offset.
  ctrl->acquisition.SetCCDFCaptureSize(100000000);
  ctrl->acquisition.SetCCDFRange(2);
  const auto started = std::chrono::steady_clock::now();
  ctrl->acquisition.SetCCDFEnable(true);
  // overflow starts as true, so the false expected at the end must have been written by the status
  // call.
  bool overflow = true, complete = false;
  ctrl->acquisition.GetCCDFStatus(overflow, complete);
  // A capture that takes one second cannot be complete right after it was enabled.
  EXPECT_FALSE(complete);
  while (!complete && std::chrono::steady_clock::now() - started < std::chrono::seconds(3)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ctrl->acquisition.GetCCDFStatus(overflow, complete);
  }
  EXPECT_TRUE(complete);
  // The bound is slightly under the nominal second, to allow for small differences in timing. The
  // three-second limit of the loop keeps a capture that never completes from hanging the test.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(990));
  EXPECT_FALSE(overflow);
  EXPECT_EQ(100000000u, ctrl->acquisition.GetCCDFSamplesCounted());
  std::vector<unsigned long> hist(3072);
  ctrl->acquisition.GetCCDFHistogramData(hist.data(), 3072 * 4);
  // 5243 - 4096 = 1147, and 1147 / 8 = 143 in integer arithmetic, so the bin is 512 + 143 = 655.
  const size_t bin = 512 + (5243 - 4096) / 8;  // range 2: offsets 4096..8191 in steps of 8
  EXPECT_EQ(100000000u, hist[bin]);
  // With the one expected bin cleared, all the others must be zero, so not a single sample was
  // counted elsewhere.
  hist[bin] = 0;
  for (unsigned long c : hist) ASSERT_EQ(0u, c);
  // The pulse width of a pulsed signal, in samples above half its peak.
  signal.setEnvelope(sim::world::makePulse(1e-3, 20e-6, 5e-6, 0.5e-6));
  configure(10000, TRIG_MODE_INTERNAL, TRIG_SRC_INT1, 100);
  acquire();
  // 5 us between the half-power points at 100 MSa/s make 500 samples.
  EXPECT_EQ(500u, ctrl->acquisition.GetPulseWidthCount());
}

TEST_F(DspInterfaceTest, AFilterOfMoreThanNinetyCoefficientsIsRefusedAfterItsSettings) {
  bandwidth_settings_t f{};
  f.taps = 91;
  LogCapture log;
  iface->write_filter_coefficients(VIDEO_BW_LOW, RANGE_LOWER, 0, 31250000, &f, 100000000);
  // The count must be exactly one, so a repeated complaint fails as well. The single message is
  // the settings, already sent when the coefficients are refused.
  EXPECT_EQ(1u, count(log.text(), "write_filter_coefficients: Too many coeffs\n"));
  EXPECT_EQ(1u, sent().size());
}

TEST_F(DspInterfaceTest, TraceTransitionsOfAPulseTrain) {
  // Five 5 us pulses with 1 us edges in a 100 us trace at 100 MSa/s that starts 1 us before
  // the trigger (half-way up the first edge).
  signal.setEnvelope(sim::world::makePulse(1e-3, 20e-6, 5e-6, 1e-6));
  // 100 samples before the trigger are 1 us, and 10000 samples in all are 100 us, which takes in
  // five periods of 20 us.
  configure(10000, TRIG_MODE_INTERNAL, TRIG_SRC_INT1, 100);
  // The full height of 100 stands for 1 mW and the trace is 200 points wide. The final 1 asks the
  // DSP to scale the points to that window.
  iface->traceParams = {0, 10000, 0, 1e-3f, 0.0f, 100, 200, 0, 1};
  iface->write_dspGenerateTraceOn(1);
  iface->write_trace_params();
  iface->write_trace_ref_values(10.0, 90.0, 50.0);
  acquire();
  const float period = 1e-8f;
  dspInterface::trasitionTimes_t t{};
  ASSERT_TRUE(iface->fetchTraceTransitionTimes(&t, period));
  // Words 10 and 11 count the rising and the falling transitions; the record has room for ten of
  // each.
  EXPECT_EQ(5u, t.words[10]);
  EXPECT_EQ(5u, t.words[11]);
  EXPECT_NEAR(1e-3f, t.value(0), 1e-9f);
  EXPECT_NEAR(0.8e-6f, t.value(12), 1e-9f);  // 10 to 90 % of a 1 us edge
  EXPECT_NEAR(0.8e-6f, t.value(62), 1e-9f);
  EXPECT_NEAR(20e-6f, t.value(8), 1e-9f);  // period
  EXPECT_NEAR(5e-6f, t.value(9), 1e-9f);   // width
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(5e-6f, t.value(113 + i), 1e-9f) << i;
  // Host entries are five words wide, starting at word 12 for rising and word 62 for falling
  // edges. Word 3 of an entry is a position in samples, so neighbouring pulses differ by 20 us /
  // 10 ns = 2000.
  EXPECT_NEAR(2000.0f, t.value(12 + 5 + 3) - t.value(12 + 3), 1e-2f);  // occurrences 20 us apart
  EXPECT_NEAR(10000.0f, t.value(112), 1e-2f);  // the position divisor: the trace's samples
  // The display trace scaled to the window: 200 pixels, a quarter of them (and the edges) on.
  long points[320];
  unsigned long status = 0;
  iface->fetchDisplayTraceData(200, 100, points, &status, 0);
  EXPECT_EQ(200u, status);
  int top = 0;
  for (int i = 0; i < 200; ++i) {
    EXPECT_GE(points[i], 0);
    EXPECT_LE(points[i], 100);
    // Each of the 200 points covers 0.5 us. With 1 us edges the flat top lasts 4 us, or 8 points,
    // and up to one more on each side touches it. Five pulses therefore give about 50 points at
    // full height.
    top += points[i] == 100;
  }
  EXPECT_GE(top, 45);  // ten half-microsecond pixels touch each pulse's top
  EXPECT_LE(top, 55);
  // Unscaled, though the host keeps a trigger pixel: the points are the readings in watts.
  iface->traceParams.toBeScaled = 0;
  iface->traceParams.pixelTriggerOffset = 150;
  iface->write_trace_params();
  iface->fetchDisplayTraceData(200, 100, points, &status, 0);
  EXPECT_EQ(200u, status);
  float highest = 0.0f;
  // Unscaled points are float bit patterns held in integers, so they are turned back with bf()
  // before comparing.
  for (int i = 0; i < 200; ++i) highest = std::max(highest, bf(UINT32(points[i])));
  EXPECT_NEAR(1e-3f, highest, 1e-6f);
  // The instants at half power: both edges of each pulse.
  iface->write_trace_inst_values(0.5f);
  float instants[10];
  // -1 cannot be an instant within the trace, so an element that the fetch skipped would stand
  // out.
  for (float& v : instants) v = -1.0f;
  ASSERT_TRUE(iface->fetchTraceInstant(instants, period));
  // The trace starts 1 us before the trigger, which sits at half power on the first rising edge.
  // The first pair is thus 1 us and 1 + 5 = 6 us, and each later pair is 20 us on.
  const float expected[10] = {1e-6f, 6e-6f, 21e-6f, 26e-6f, 41e-6f, 46e-6f, 61e-6f, 66e-6f, 81e-6f, 86e-6f};
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(expected[i], instants[i], 1e-9f) << i;
}

TEST_F(DspInterfaceTest, ALongTraceComesInChunksOfAtMost256) {
  signal.setEnvelope(sim::world::makeCw(1e-3));
  configure(4000, TRIG_MODE_FREE_RUN, TRIG_SRC_IMMEDIATE);
  iface->traceParams = {0, 4000, 0, 0.0f, 0.0f, 100, 200, 0, 0};
  iface->write_trace_params();
  acquire();
  sent();
  std::vector<unsigned long> all;
  // Cleared before the loop, because a non-zero value ends the transfer after the chunk in hand.
  iface->traceTransferCancel = 0;
  for (UINT32 done = 0; done < 1000 && !iface->traceTransferCancel;) {
    // The first word is 1 only for the opening request and 0 for the ones that continue it. 1000
    // points split into 256 + 256 + 256 + 232, and the loop advances by p.count as it stands after
    // the fetch.
    dspInterface::bigTraceParams_t p{done == 0 ? 1u : 0u, 1000, std::min<UINT32>(256, 1000 - done)};
    unsigned long chunk[256];
    ASSERT_TRUE(iface->fetchBigTrace(&p, chunk));
    all.insert(all.end(), chunk, chunk + p.count);
    done += p.count;
  }
  const std::vector<Words> got = sent();
  const std::vector<Words> expected = {
      {0x103E, 3, 1, 1000, 256}, {0x103E, 3, 0, 1000, 256}, {0x103E, 3, 0, 1000, 256}, {0x103E, 3, 0, 1000, 232}};
  EXPECT_EQ(expected, got);
  ASSERT_EQ(1000u, all.size());
  for (unsigned long w : all) ASSERT_NEAR(1e-3f, bf(UINT32(w)), 1e-9f);
}

TEST_F(DspInterfaceTest, RawStatisticsFastBufferAndAutoZero) {
  signal.setEnvelope(sim::world::makeCw(1e-3));
  configure(10000, TRIG_MODE_FREE_RUN, TRIG_SRC_IMMEDIATE);
  iface->writePeakFastMeasBuffSize(3);
  // One acquisition more than the buffer's three entries, so the buffer is full when it is
  // fetched.
  for (int i = 0; i < 4; ++i) acquire();
  dspInterface::dsp_raw_meas_tag raw{};
  EXPECT_TRUE(iface->fetch_raw_measurement(&raw));
  // 1 mW is 0.32 of the sensitive range 0 (meter range 0, the record's first) and 0.01 of range
  // 1; the ADC noise is 2 codes; code c reads (c - 8192) x 2^17.
  constexpr double kCode = 131072.0;
  // 0.32 of 16384 codes is 5242.88, which is 2949.12 codes below the middle; in range 1, 163.84
  // codes lie 8028.16 below it. One code is allowed as tolerance on each mean.
  EXPECT_NEAR((0.32 * 16384 - 8192) * kCode, raw.LRangeMean, kCode);
  EXPECT_EQ(0, raw.LRangeOvrRange);
  EXPECT_NEAR(2.0 * kCode, raw.LRangeStdDev, 0.01 * kCode);
  EXPECT_NEAR((0.01 * 16384 - 8192) * kCode, raw.HRangeMean, kCode);
  EXPECT_EQ(0, raw.HRangeOvrRange);
  dspInterface::dsp_peak_fast_meas_tag fast[3];
  // Zeroed first, so an entry that the fetch did not fill fails the comparison with 1 mW.
  std::memset(fast, 0, sizeof fast);
  LogCapture log;
  iface->fetch_peak_fast_buffer(3, fast);
  for (const auto& e : fast) EXPECT_NEAR(1e-3f, e.value[1], 1e-9f);
  // The auto-zero values: each range's raw mean of the held (zero) level, code 0 here, at a
  // sixteenth of the raw means' scale.
  long z1 = 0, z2 = 0;
  iface->fetchQuiggleZero(&z1, &z2);
  // Code 0 lies 8192 codes below the middle, so the expected value is -8192 * 131072 / 16 =
  // -67108864. The tolerance is two codes at the same reduced scale.
  EXPECT_NEAR(-8192 * kCode / 16, double(z1), 2 * kCode / 16);
  EXPECT_NEAR(-8192 * kCode / 16, double(z2), 2 * kCode / 16);
  EXPECT_EQ(std::string::npos, log.text().find("fetch_peak_fast_buffer"));
}

// ---- replies the host must not trust ----

TEST_F(DspInterfaceTest, EmptyAndShortRepliesLeaveTheRecordAndLogTheFailure) {
  struct Case {
    const char* name;
    UINT32 replyType;
    Words reply;
    std::function<bool(dspInterface&)> fetchKeepsOutput;  // runs the fetch, true when untouched
    const char* text;
  };
  // Several replies are just one word short of the length the fetch needs: 7 of 8 for the peak
  // record, 1 of 2 for auto-zero, 102 of 103 for transitions and 10 of 11 for instants. They test
  // the exact limit, the empty ones the extreme.
  const Case cases[] = {
      {"peak, empty",
       0x2002,
       {},
       [](dspInterface& d) {
         // The fields start as 1 to 8. Checking the first and the last shows that not even the
         // words which did arrive were stored.
         dspInterface::dsp_peak_meas_tag r{1, 2, 3, 4, 5, 6, 7, 8};
         d.fetch_peak_measurement(0, &r, 0);
         return r.peak == 1 && r.value7 == 8;
       },
       "fetch_peak_measurement: Returned results invalid.\n"},
      {"peak, seven words", 0x2003, Words(7, fb(9.0f)),
       [](dspInterface& d) {
         dspInterface::dsp_peak_meas_tag r{1, 2, 3, 4, 5, 6, 7, 8};
         d.fetch_peak_measurement(1, &r, 0);
         return r.peak == 1 && r.value5 == 6;
       },
       "fetch_peak_measurement: Returned results invalid.\n"},
      {"auto-zero, one word",
       0x200F,
       {5},
       [](dspInterface& d) {
         long a = 11, b = 12;
         d.fetchQuiggleZero(&a, &b);
         return a == 11 && b == 12;
       },
       "fetchQuiggleZero: Returned results invalid.\n"},
      {"fast buffer, empty",
       0x2010,
       {},
       [](dspInterface& d) {
         dspInterface::dsp_peak_fast_meas_tag f[2] = {{{1, 2, 3}}, {{4, 5, 6}}};
         d.fetch_peak_fast_buffer(2, f);
         return f[0].value[0] == 1 && f[1].value[2] == 6;
       },
       "fetch_peak_fast_buffer: Returned msg->size is zero.\n"},
      {"display trace, empty",
       0x2008,
       {},
       [](dspInterface& d) {
         long p[320] = {42};
         unsigned long status = 77;
         d.fetchDisplayTraceData(10, 10, p, &status, 0);
         return p[0] == 42 && status == 77;
       },
       "fetchDisplayTraceData: Returned trace failed.\n"},
      {"transitions, 102 words", 0x200D, Words(102, 0),
       [](dspInterface& d) {
         dspInterface::trasitionTimes_t t{};
         t.words[10] = 99;
         return !d.fetchTraceTransitionTimes(&t, 1.0f) && t.words[10] == 99;
       },
       "fetchTraceTransitionTimes: Returned data invalid.\n"},
      {"long trace, empty",
       0x200E,
       {},
       [](dspInterface& d) {
         dspInterface::bigTraceParams_t p{1, 10, 10};
         unsigned long pts[10] = {5};
         return !d.fetchBigTrace(&p, pts) && pts[0] == 5;
       },
       "fetchBigTrace: Returned data invalid.\n"},
      {"instants, ten words", 0x2011, Words(10, fb(1.0f)),
       [](dspInterface& d) {
         float v[10] = {3};
         return !d.fetchTraceInstant(v, 1.0f) && v[0] == 3;
       },
       "fetchTraceInstant: Returned data invalid.\n"},
      {"merged, empty",
       0x2001,
       {},
       [](dspInterface& d) {
         long c[150] = {4};
         d.fetchMergedCoefficients(VIDEO_BW_LOW, RANGE_LOWER, 150, c);
         return c[0] == 4;
       },
       "fetchMergedCoefficients: Returned results invalid.\n"},
  };
  for (const Case& c : cases) {
    dsp().scriptReply(c.replyType, c.reply);
    // A new capture for every case, so the count of exactly one concerns this fetch alone.
    LogCapture log;
    EXPECT_TRUE(c.fetchKeepsOutput(*iface)) << c.name;
    EXPECT_EQ(1u, count(log.text(), c.text)) << c.name << ": " << log.text();
  }
}

TEST_F(DspInterfaceTest, FailedExchangesLeaveOutputsUntouched) {
  // Each fetch below waits for a reply that does not come, so the wait is kept short.
  DAPHostToDSPCtrl::SetReplyTimeout(100);
  dsp().setFault(sim::DspFault::NoReply);
  LogCapture log;
  dspInterface::dsp_peak_meas_tag r{1, 2, 3, 4, 5, 6, 7, 8};
  iface->fetch_peak_measurement(2, &r, 1);
  EXPECT_EQ(1.0f, r.peak);
  dspInterface::trasitionTimes_t t{};
  EXPECT_FALSE(iface->fetchTraceTransitionTimes(&t, 1.0f));
  const std::string text = log.text();
  // The two fetches report a lost reply differently: the peak fetch uses the same text as for a
  // short reply, while the transition fetch names the failed exchange.
  EXPECT_EQ(1u, count(text, "fetch_peak_measurement: Returned results invalid.\n"));
  EXPECT_EQ(1u, count(text, "fetchTraceTransitionTimes: RPCSendMessage() failed.\n"));
}

TEST_F(DspInterfaceTest, ABoardThatIgnoresTheInstantsRequestFailsOnlyThatFetch) {
  DAPHostToDSPCtrl::SetReplyTimeout(100);
  signal.setEnvelope(sim::world::makePulse(1e-3, 20e-6, 5e-6, 1e-6));
  configure(10000, TRIG_MODE_INTERNAL, TRIG_SRC_INT1, 100);
  iface->traceParams = {0, 10000, 0, 1e-3f, 0.0f, 100, 200, 0, 1};
  iface->write_trace_params();
  acquire();
  dsp().setFault(sim::DspFault::IgnoreInstants);
  float instants[10];
  for (float& v : instants) v = -1.0f;
  iface->write_trace_inst_values(0.5f);
  EXPECT_FALSE(iface->fetchTraceInstant(instants, 1e-8f));
  EXPECT_EQ(-1.0f, instants[0]);
  dspInterface::trasitionTimes_t t{};
  // The unanswered request must not disturb the link: the next fetch still gets its reply, and the
  // trace data of the acquisition are intact.
  EXPECT_TRUE(iface->fetchTraceTransitionTimes(&t, 1e-8f));
}

TEST_F(DspInterfaceTest, OverLongRepliesAreCutToTheCallersBuffer) {
  Words trace(1 + 400);
  // The reply opens with its point count and the points follow, each equal to its one-based
  // number.
  trace[0] = 400;
  for (UINT32 i = 1; i <= 400; ++i) trace[i] = i;
  dsp().scriptReply(0x2008, trace);
  long points[321];
  // A guard just past the 320 points that the fetch may fill.
  points[320] = -7;
  unsigned long status = 0;
  iface->fetchDisplayTraceData(400, 10, points, &status, 0);
  // The status reports the 400 points the DSP announced, although only 320 were copied. The last
  // place, points[319], holds point 320.
  EXPECT_EQ(400u, status);
  EXPECT_EQ(320, points[319]);
  EXPECT_EQ(-7, points[320]);

  // Three times the 100 points asked for; the guard in chunk[100] shows that the copy stopped at
  // the requested count.
  dsp().scriptReply(0x200E, Words(300, 5));
  unsigned long chunk[101];
  chunk[100] = 9;
  dspInterface::bigTraceParams_t p{1, 1000, 100};
  EXPECT_TRUE(iface->fetchBigTrace(&p, chunk));
  EXPECT_EQ(5u, chunk[99]);
  EXPECT_EQ(9u, chunk[100]);

  struct Merged {
    UINT32 words;
    unsigned short count;
    unsigned long copied;
  } merged[] = {{200, 150, 150}, {200, 400, 150}, {200, 10, 150}, {20, 150, 20}, {20, 0, 20}};  // the count is not a limit
  for (const Merged& m : merged) {
    Words reply(m.words);
    // Word i is -(i + 1), so the last copied element equals minus the number copied: 150 copied
    // words leave -150 in c[149]. Negative values also check that the sign survives the move from
    // a 32-bit word to long.
    for (UINT32 i = 0; i < m.words; ++i) reply[i] = UINT32(-int(i) - 1);
    dsp().scriptReply(0x2001, reply);
    // Larger than the biggest count passed and zero throughout, so the first element after the
    // copied ones must still be 0.
    std::vector<long> c(401, 0);
    iface->fetchMergedCoefficients(VIDEO_BW_LOW, RANGE_UPPER, m.count, c.data());
    EXPECT_EQ(-long(m.copied), c[m.copied - 1]) << m.words << " " << m.count;
    EXPECT_EQ(0, c[m.copied]) << m.words << " " << m.count;
  }
}

TEST_F(DspInterfaceTest, FastBufferCountMismatchIsCopiedAndLogged) {
  struct Case {
    UINT32 words;
    unsigned long copied;
    const char* log;
  } cases[] = {
      {30, 10, nullptr},
      {27, 9, "fetch_peak_fast_buffer: expected 10 measurements, got 9\n"},
      {36, 10, "fetch_peak_fast_buffer: expected 10 measurements, got 12\n"},
  };
  for (const Case& c : cases) {
    Words reply(c.words);
    for (UINT32 i = 0; i < c.words; ++i) reply[i] = fb(float(i + 1));
    dsp().scriptReply(0x2010, reply);
    // One entry more than requested, as a guard against copying the surplus of the twelve-entry
    // reply.
    dspInterface::dsp_peak_fast_meas_tag buffer[11];
    std::memset(buffer, 0, sizeof buffer);
    LogCapture log;
    iface->fetch_peak_fast_buffer(10, buffer);
    // Reply words count up from 1, so the third value of the last copied entry is three times the
    // number copied, for example 30 after ten entries.
    EXPECT_EQ(float(3 * c.copied), buffer[c.copied - 1].value[2]) << c.words;
    EXPECT_EQ(0.0f, buffer[c.copied].value[0]) << c.words;
    const std::string text = log.text();
    if (c.log == nullptr)
      EXPECT_EQ(std::string::npos, text.find("fetch_peak_fast_buffer")) << text;
    else
      EXPECT_EQ(1u, count(text, c.log)) << text;
  }
}

// Builds a full, valid transition reply for tests to spoil. Its entries are four words wide,
// rising from word 12 and falling from word 52, followed by the position divisor at word 92 and
// ten pulse durations from word 93, 103 words in all. The counts in words 10 and 11 stay 0 for the
// caller to set.
Words transitionReply() {
  Words w(103, 0);
  for (UINT32 i = 0; i < 8; ++i) w[i] = fb(float(i) + 0.5f);
  w[8] = fb(100.0f);
  w[9] = fb(25.0f);
  w[92] = fb(4.0f);
  for (UINT32 i = 0; i < 10; ++i) {
    for (UINT32 k = 0; k < 4; ++k) {
      w[12 + 4 * i + k] = fb(float(10 * i + k + 1));
      // Falling entries are negative, so data taken from the wrong table is recognised by its
      // sign.
      w[52 + 4 * i + k] = fb(float(-10.0 * i - k - 1));
    }
    w[93 + i] = fb(float(50 + i));
  }
  return w;
}

TEST_F(DspInterfaceTest, InvalidTransitionEntriesAreSkippedAndPacked) {
  // The threshold is raised because the messages about skipped entries are checked at the end.
  SetC1PrintfLogThresholdLevel(2);
  Words w = transitionReply();
  w[10] = 3;
  w[11] = 12;                  // more than the record holds: ten are looked at
  w[12 + 4] = 0xFFFFFFFF;      // second rising entry
  w[52 + 4 * 9] = 0x7FC00001;  // tenth falling entry: a NaN
  w[93 + 3] = 0x7F800001;      // a NaN pulse duration
  w[93 + 4] = 0x7F800000;      // infinity is a value
  dsp().scriptReply(0x200D, w);
  dspInterface::trasitionTimes_t t{};
  // The whole record is marked beforehand, so words that the fetch must leave alone can be told
  // from words it wrote.
  for (UINT32& x : t.words) x = 0xABCD;
  t.setValue(113 + 3, 42.0f);
  LogCapture log;
  ASSERT_TRUE(iface->fetchTraceTransitionTimes(&t, 2.0f));
  // Three entries were announced and one was invalid, so the stored count is 2: it counts what was
  // kept, not what was sent.
  EXPECT_EQ(2u, t.words[10]);
  EXPECT_FLOAT_EQ(2.0f * 1, t.value(12));  // reply entry 0, duration scaled
  EXPECT_FLOAT_EQ(2.0f, t.value(13));
  // Packing moves reply entry 2 into host entry 1. Its first word, 21, is a time and is multiplied
  // by the period of 2 to give 42; its second word, 22, is stored as it came.
  EXPECT_FLOAT_EQ(2.0f * 21, t.value(17));  // reply entry 2 in host entry 1
  EXPECT_FLOAT_EQ(22.0f, t.value(18));
  EXPECT_EQ(0xABCDu, t.words[22]);  // host entry 2 keeps its old contents
  EXPECT_EQ(9u, t.words[11]);
  // Only the tenth of the ten falling entries was invalid, so nothing shifts: reply entry 8, with
  // first word -81, lands in host entry 8 as -162.
  EXPECT_FLOAT_EQ(2.0f * -81, t.value(62 + 5 * 8));
  // Durations are not packed like the transitions. Each keeps its own slot, and an invalid one
  // leaves there what the slot held before.
  EXPECT_FLOAT_EQ(42.0f, t.value(113 + 3));  // the NaN duration keeps the slot
  EXPECT_TRUE(std::isinf(t.value(113 + 4)));
  EXPECT_FLOAT_EQ(2.0f * 50, t.value(113));
  EXPECT_FLOAT_EQ(0.5f, t.value(0));
  // Period and width are times and are scaled, 100 * 2 = 200 and 25 * 2 = 50. Word 0 and the
  // divisor at 112 are copied unscaled.
  EXPECT_FLOAT_EQ(200.0f, t.value(8));
  EXPECT_FLOAT_EQ(50.0f, t.value(9));
  EXPECT_FLOAT_EQ(4.0f, t.value(112));
  const std::string text = log.text();
  EXPECT_EQ(1u, count(text, "riseTrans=0xFFFFFFFF\n")) << text;
  // The shorter text is counted as well, to show that no other rising entry was reported.
  EXPECT_EQ(1u, count(text, "riseTrans=")) << text;
  EXPECT_EQ(1u, count(text, "fallTrans=0x7FC00001\n")) << text;
  EXPECT_EQ(1u, count(text, "PulseDuration=0x7F800001\n")) << text;
}

TEST_F(DspInterfaceTest, InvalidInstantsKeepTheirElements) {
  SetC1PrintfLogThresholdLevel(2);
  Words w(11);
  for (UINT32 i = 1; i <= 10; ++i) w[i] = fb(float(i * 100));
  // Word 0 of the reply comes before the ten instants, so word 3 belongs to element 2 and word 7
  // to element 6.
  w[3] = 0xFFFFFFFF;
  w[7] = 0xFFC00000;  // a negative NaN
  dsp().scriptReply(0x2011, w);
  float v[10];
  for (float& x : v) x = -1.0f;
  LogCapture log;
  ASSERT_TRUE(iface->fetchTraceInstant(v, 1e-8f));
  // Unlike the transitions, instants are not packed: the two invalid ones keep -1 and the rest
  // stay at their own index. Element 0 is 100 samples * 10 ns = 1 us.
  for (int i = 0; i < 10; ++i) {
    if (i == 2 || i == 6)
      EXPECT_EQ(-1.0f, v[i]) << i;
    else
      EXPECT_FLOAT_EQ(float((i + 1) * 100) * 1e-8f, v[i]) << i;
  }
  EXPECT_EQ(2u, count(log.text(), "transitionPoints=0x"));
}

TEST_F(DspInterfaceTest, RawStatisticsOfANegativeVarianceAndAFailedLowRange) {
  SetC1PrintfLogThresholdLevel(3);
  // A range's reply is its mean, its variance and an over-range flag. The variance of -1 has no
  // square root, so the deviation becomes 0 while mean and flag are still stored; 16 in the other
  // range gives 4.
  dsp().scriptReply(0x2006, {fb(100.0f), fb(-1.0f), 1});
  dsp().scriptReply(0x2007, {fb(200.0f), fb(16.0f), 0});
  dspInterface::dsp_raw_meas_tag raw{};
  {
    // The inner scope ends this capture before the next one begins, so the failure counted further
    // down is not mixed with this message.
    LogCapture log;
    sent();
    iface->fetch_raw_measurement(&raw);
    EXPECT_EQ(1u, count(log.text(), "fetch_raw_measurement: LRange variance < 0 (-1.000000e+00), ovrRange=1.\n"))
        << log.text();
  }
  EXPECT_FLOAT_EQ(100.0f, raw.LRangeMean);
  EXPECT_EQ(0.0f, raw.LRangeStdDev);
  EXPECT_EQ(1, raw.LRangeOvrRange);
  EXPECT_FLOAT_EQ(200.0f, raw.HRangeMean);
  EXPECT_FLOAT_EQ(4.0f, raw.HRangeStdDev);
  EXPECT_EQ((std::vector<Words>{{0x1034, 0}, {0x1035, 0}}), sent());

  // A failed low range: nothing changes, the high range is not asked for.
  dsp().scriptReply(0x2006, {});
  const dspInterface::dsp_raw_meas_tag before{1, 2, 3, 4, 5, 6};
  raw = before;
  LogCapture log;
  EXPECT_FALSE(iface->fetch_raw_measurement(&raw));
  // The whole record is compared, so a single field written before the failure was noticed would
  // show.
  EXPECT_EQ(0, std::memcmp(&before, &raw, sizeof raw));
  EXPECT_EQ((std::vector<Words>{{0x1034, 0}}), sent());
  EXPECT_EQ(1u, count(log.text(), "fetch_raw_measurement: Returned results invalid.\n"));
  // A failed high range keeps the low range it fetched.
  dsp().scriptReply(0x2006, {fb(7.0f), fb(4.0f), 0});
  dsp().scriptReply(0x2007, {fb(1.0f)});
  EXPECT_FALSE(iface->fetch_raw_measurement(&raw));
  EXPECT_FLOAT_EQ(7.0f, raw.LRangeMean);
  EXPECT_FLOAT_EQ(2.0f, raw.LRangeStdDev);
  // The 4 comes from the starting record. The high range's reply was one word instead of three, so
  // its half of the record was left alone, while the low range's variance of 4 already gave a
  // deviation of 2.
  EXPECT_FLOAT_EQ(4.0f, raw.HRangeMean);
}

TEST_F(DspInterfaceTest, MessagesThatCannotBeCreatedAreNotSent) {
  // Bus memory, where message payloads live, runs out.
  std::vector<void*> taken;
  // Takes blocks of 1 MB until none is left, then of half that size, and so on down to 16 bytes,
  // so that no piece large enough for a payload remains.
  for (size_t size = 1 << 20; size >= 16; size /= 2)
    while (void* p = busMemAlloc(size, 16)) taken.push_back(p);
  LogCapture log;
  dspInterface::dsp_peak_meas_tag r{1, 2, 3, 4, 5, 6, 7, 8};
  iface->fetch_peak_measurement(0, &r, 0);
  dspInterface::bigTraceParams_t p{1, 10, 10};
  unsigned long points[10] = {};
  const bool big = iface->fetchBigTrace(&p, points);
  long trace[320] = {};
  unsigned long status = 3;
  iface->fetchDisplayTraceData(10, 10, trace, &status, 0);
  iface->write_dspLinearitySamples(5);
  iface->write_fpgaDecimationRate(5);
  iface->write_dspCaptureContinuousOn(1);
  // The memory goes back before the expectations, so that a failing one cannot leave the later
  // steps and the teardown without it.
  for (void* q : taken) busMemFree(q);
  EXPECT_FALSE(big);
  EXPECT_EQ(1.0f, r.peak);
  EXPECT_EQ(3u, status);
  // The flag follows a message that was really sent. As the message could not be created, the host
  // must not believe that capture is on.
  EXPECT_EQ(0, iface->continuousCapture.load());
  EXPECT_TRUE(sent().empty());
  const std::string text = log.text();
  // A failed creation is logged by the display trace fetch with the prefix "dsp_", unlike the
  // failure on an empty reply.
  for (const char* line : {"fetch_peak_measurement: Returned results invalid.\n", "fetchBigTrace(): out of memory.\n",
                           "dsp_fetchDisplayTraceData: Returned trace failed.\n",
                           "write_dspLinearitySamples: Write failed.\n", "write_fpgaDecimationRate: Write failed.\n"})
    EXPECT_EQ(1u, count(text, line)) << line << text;
}

TEST_F(DspInterfaceTest, WithoutABoardNothingIsSentAndFetchesFail) {
  // Without a controller, commands do nothing and fetches fail as if the reply were invalid,
  // leaving the caller's record as it was.
  dspInterface none(nullptr, CHANNEL_B);
  LogCapture log;
  none.setSensorType(SENSOR_PELLIN);
  none.write_dspCaptureContinuousOn(1);
  dspInterface::dsp_peak_meas_tag r{1, 2, 3, 4, 5, 6, 7, 8};
  none.fetch_peak_measurement(0, &r, 0);
  dspInterface::bigTraceParams_t p{1, 10, 10};
  unsigned long pts[10];
  EXPECT_FALSE(none.fetchBigTrace(&p, pts));
  EXPECT_EQ(1.0f, r.peak);
  // With no controller to ask, the state reads 2, the value the controller tests treat as idle.
  EXPECT_EQ(2u, none.read_processingState());
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(1u, count(log.text(), "fetch_peak_measurement: Returned results invalid.\n"));
}

TEST_F(DspInterfaceTest, TheTwoChannelsNeverShareAMessage) {
  // Board B with its own controller and command object.
  auto assemblyB = std::make_unique<DAPAssembly>(&latches, 1);
  ASSERT_EQ(3u, assemblyB->GetHardwareStatus());
  auto ctrlB = std::make_unique<DAPAssemblyCtrl>(assemblyB.get());
  ASSERT_TRUE(ctrlB->PreInitialise());
  ASSERT_TRUE(assemblyB->EnableInterrupt());
  ASSERT_TRUE(ctrlB->PostInitialise());
  dspInterface ifaceB(ctrlB.get(), CHANNEL_B);
  sim::DapDsp& dspB = bench->board(1)->dsp();
  // Both boards' records are emptied after board B has been brought up, so the lists below hold
  // only the three commands of this test.
  dspB.clearHostMessages();
  sent();
  // A sensor connected on channel A: its type to A's DSP and, as the other channel's, to B's.
  iface->setSensorType(SENSOR_QUIGGLE);
  ifaceB.setSensorTypeOtherChan(SENSOR_QUIGGLE);
  ifaceB.writeMeasWindowData(3, 5, 6);
  EXPECT_EQ((std::vector<Words>{{0x1044, 1, 8}}), sent());
  // Board B gets the other-channel message and the window of gate 3, and board A only its own
  // sensor type. Each list is compared whole, so a message that went to the wrong board would fail
  // both.
  EXPECT_EQ((std::vector<Words>{{0x1045, 1, 8}, {0x100C, 2, 5, 6}}), dspB.hostMessages());
  // Board A was sent no type for the other channel, so its model still holds the value it had
  // before, while B's has taken the 8.
  EXPECT_EQ(10u, dsp().settings().otherSensorType);
  EXPECT_EQ(8u, dspB.settings().otherSensorType);
}

}  // namespace
