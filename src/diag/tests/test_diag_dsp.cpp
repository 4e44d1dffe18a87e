// The DSP and peak-path diagnostics against the simulated acquisition board A: channel A (no
// channel task) reaches the board's DSP model through its measurement path, and the tests read
// what the model received.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/hardware/dapAssembly/tests/link_fixture.h"
#include "src/meas/istate_access.h"
#include "src/meas/mp.h"
#include "src/meas/tests/meas_env.h"

namespace {

struct Parameters {
  // `positions`: the form's positions, those after the values left out (as the parser hands them).
  explicit Parameters(const std::vector<double>& values, size_t positions = 0)
      : v(std::max(values.size(), positions)), p(v.size()) {
    for (size_t i = 0; i < v.size(); ++i) {
      v[i].kind = i < values.size() ? se_dtNumber : se_dtDef;
      v[i].lead.valueType = nox_F64;
      v[i].data.number.wide.f64 = i < values.size() ? values[i] : 0.0;
      p[i] = &v[i];
    }
    fop.count = uint16_t(v.size());
    fop.parms = p.data();
  }
  std::vector<Scpi_ParmValue> v;
  std::vector<Scpi_ParmValue*> p;
  Se_Fop fop{};
};

std::string text(const Nox_Block& b) { return std::string(reinterpret_cast<const char*>(b.data), b.length); }

class DiagDspTest : public LinkFixture {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    if (channelA == nullptr) {
      channelA = new Channel(CHANNEL_A);   // lives for the program, as the channels do
      channels[0] = channelA;
    }
  }
  void SetUp() override {
    fitBoards(dapTestSettings(), 0);
    ctrl = std::make_unique<DAPAssemblyCtrl>(assembly.get());
    ASSERT_TRUE(ctrl->PreInitialise());
    ASSERT_TRUE(assembly->EnableInterrupt());
    ASSERT_TRUE(ctrl->PostInitialise());
    iface = std::make_unique<dspInterface>(ctrl.get(), CHANNEL_A);
    mp = channelA->measPath;
    savedDsp = mp->dsp;
    savedDap = mp->dap;
    mp->dsp = iface.get();
    mp->dap = ctrl.get();
    sensor* s = channelA->permanent_sensor_inst;
    s->kind = SENSOR_KIND_EEPROM;
    s->type = SENSOR_PELLIN;
    s->eepromFormat = 4;
    s->mode = AVERAGE_MODE;
    sfx.suffix[0] = 1;
    dsp().clearHostMessages();
  }
  void TearDown() override {
    mp->dsp = savedDsp;
    mp->dap = savedDap;
    iface.reset();
    ctrl.reset();
    LinkFixture::TearDown();
  }
  // The model has served every message sent before it (a round trip behind them).
  sim::DspSettings received() {
    uint32_t ignored = 0;
    EXPECT_EQ(hap_OK, DiagDspPeekQuery(&sfx, 0, 1, &ignored));
    return dsp().settings();
  }
  size_t messagesBesidesPeeks() {
    uint32_t ignored = 0;
    EXPECT_EQ(hap_OK, DiagDspPeekQuery(&sfx, 0, 1, &ignored));
    size_t n = 0;
    for (const auto& m : dsp().hostMessages())
      if (!m.empty() && m[0] != 0x4003 && m[0] != 0x4004) ++n;
    return n;
  }

  std::unique_ptr<DAPAssemblyCtrl> ctrl;
  std::unique_ptr<dspInterface> iface;
  MeasPath* mp = nullptr;
  dspInterface* savedDsp = nullptr;
  DAPAssemblyCtrl* savedDap = nullptr;
  Nox_IntAlignStruct sfx{};
};

// Every peak-path command refuses while the channel measures continuously or the TC-update mode
// is on, and sends the DSP nothing.
TEST_F(DiagDspTest, ARunningAcquisitionRefusesEveryPeakCommandAndSendsNothing) {
  Parameters coefficients({1, 1, 0, 0, 0, 5, 6});
  const std::vector<std::pair<const char*, std::function<HapCode(uint8_t, uint8_t)>>> commands = {
      {"filter coefficients", [&](uint8_t a, uint8_t b) { return diag_dsp_peak_bw_filt_coef_c(&sfx, a, b, &coefficients.fop); }},
      {"filter state", [&](uint8_t a, uint8_t b) { return diag_dsp_peak_bw_filt_stat_c(&sfx, a, b, 1, 1); }},
      {"continuous", [&](uint8_t a, uint8_t b) { return diag_dsp_peak_cont_c(&sfx, a, b, 1); }},
      {"gain correction", [&](uint8_t a, uint8_t b) { return diag_dsp_peak_gcor_c(&sfx, a, b, 1.5f, 1, 2, 3, 4); }},
      {"trigger", [&](uint8_t a, uint8_t b) { return diag_dsp_peak_trig_c(&sfx, a, b, 1, 2, 3, 4, 5, 6, 7, 8); }},
      {"video average", [&](uint8_t a, uint8_t b) { return diag_dsp_peak_vav_c(&sfx, a, b, 4); }},
      {"window", [&](uint8_t a, uint8_t b) { return diag_dsp_peak_wind_c(&sfx, a, b, 1, 2, 3, 4); }},
      {"V2P correction", [&](uint8_t a, uint8_t b) { return diag_dsp_v2p_corr_stat_c(&sfx, a, b, 0); }},
  };
  for (const auto& [what, run] : commands) {
    for (auto [continuous, tcUpdate] : {std::pair<uint8_t, uint8_t>{1, 0}, {0, 1}, {1, 1}}) {
      SCOPED_TRACE(std::string(what) + " continuous " + std::to_string(continuous) + " TC " + std::to_string(tcUpdate));
      dsp().clearHostMessages();
      EXPECT_EQ(HAP_SETTINGS_CONFLICT, run(continuous, tcUpdate));
      EXPECT_EQ(messagesBesidesPeeks(), 0u);
    }
  }
  float out[8] = {};
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, diag_dsp_peak_meas_q(&sfx, 1, 0, 0, &out[0], &out[1], &out[2], &out[3], &out[4],
                                                        &out[5], &out[6], &out[7]));
  int32_t raw = 0;
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, read_raw_ADC(&sfx, 1, &raw));
  float power = 0;
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, convert_raw_ADC(100, 0, 0, PEAK_MODE, 1, &sfx, &power));
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, convert_raw_ADC(100, 0, 0, AVERAGE_MODE, 0, &sfx, &power));
}

TEST_F(DiagDspTest, FilterCoefficientsArriveAtTheDspAndReadBack) {
  std::vector<double> p = {2, 1, 0, 0x12, 0x34};
  for (int i = 0; i < 10; ++i) p.push_back(-100 + i * 25);
  Parameters load(p, 155);   // the command's positions
  ASSERT_EQ(hap_OK, diag_dsp_peak_bw_filt_coef_c(&sfx, 0, 0, &load.fop));
  const sim::DspSettings got = received();
  const sim::DspFilter& medium = got.filters[1];
  ASSERT_TRUE(medium.settingsReceived);
  EXPECT_EQ(medium.settings[1], 0x34u);       // fifth parameter
  EXPECT_EQ(medium.settings[2], 10u);         // coefficient count
  EXPECT_EQ(medium.settings[3], 0x12u);       // fourth parameter
  EXPECT_EQ(medium.settings[4], 5000000u);    // a Pellin sensor's sample rate
  EXPECT_EQ(medium.settings[5], 20000000u);   // and reference clock
  EXPECT_EQ(medium.settings[6], 1u);          // set 1 for a third parameter of 0
  EXPECT_EQ(medium.coefficients[0], (std::vector<INT32>{-100, -75, -50, -25, 0, 25, 50, 75, 100, 125}));

  Nox_Block blk{};
  ASSERT_EQ(hap_OK, diag_dsp_peak_bw_filt_coef_q(&sfx, 2, 0, &blk));
  EXPECT_EQ(text(blk), "-100,-75,-50,-25,0,25,50,75,100,125");
  EXPECT_EQ(hap_illegalParmValue, diag_dsp_peak_bw_filt_coef_q(&sfx, 4, 0, &blk));
  EXPECT_EQ(hap_illegalParmValue, diag_dsp_peak_bw_filt_coef_q(&sfx, 2, 2, &blk));
}

TEST_F(DiagDspTest, AFilterLoadOutsideItsRecordSendsNothing) {
  struct Case {
    const char* what;
    double filter, range;
    int coefficients;
    HapCode expected;
  } cases[] = {
      {"151 coefficients", 1, 1, 151, hap_tooManyParameters},
      {"filter 4", 4, 1, 3, hap_illegalParmValue},
      {"filter 0", 0, 1, 3, hap_illegalParmValue},
      {"range 3", 1, 3, 3, hap_illegalParmValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> p = {c.filter, c.range, 1, 0, 0};
    for (int i = 0; i < c.coefficients; ++i) p.push_back(i);
    Parameters load(p);
    dsp().clearHostMessages();
    EXPECT_EQ(c.expected, diag_dsp_peak_bw_filt_coef_c(&sfx, 0, 0, &load.fop));
    EXPECT_EQ(messagesBesidesPeeks(), 0u);
  }
  std::vector<double> p = {3, 2, 1, 0, 0};
  for (int i = 0; i < 150; ++i) p.push_back(i);
  Parameters full(p);
  ASSERT_EQ(hap_OK, diag_dsp_peak_bw_filt_coef_c(&sfx, 0, 0, &full.fop));
  EXPECT_EQ(received().filters[2].settings[2], 150u);
}

TEST_F(DiagDspTest, TriggerWindowAndCorrectionDataArriveAsSent) {
  ASSERT_EQ(hap_OK, diag_dsp_peak_trig_c(&sfx, 0, 0, 9, 100, 4000, 9, 9, 9, 9, 9));
  ASSERT_EQ(hap_OK, diag_dsp_peak_wind_c(&sfx, 0, 0, 2, 30, 700, 9));
  ASSERT_EQ(hap_OK, diag_dsp_v2p_corr_stat_c(&sfx, 0, 0, 0));
  ASSERT_EQ(hap_OK, diag_dsp_peak_cont_c(&sfx, 0, 0, 1));
  const sim::DspSettings got = received();
  EXPECT_EQ(got.triggerData[0], 100u);
  EXPECT_EQ(got.triggerData[1], 4100u);
  // Free-run mode (the DSP's mode word 4) right after the trigger data.
  const auto messages = dsp().hostMessages();
  size_t data = messages.size(), mode = messages.size();
  for (size_t i = 0; i < messages.size(); ++i) {
    if (messages[i][0] == 0x1010 && data == messages.size()) data = i;
    if (messages[i][0] == 0x1013 && mode == messages.size()) mode = i;
  }
  ASSERT_LT(mode, messages.size());
  EXPECT_EQ(mode, data + 1);
  EXPECT_EQ(messages[mode].back(), 4u);
  EXPECT_EQ(got.windows[2][0], 30u);
  EXPECT_EQ(got.windows[2][1], 700u);
  EXPECT_FALSE(got.v2pOn);
  EXPECT_TRUE(got.captureContinuous);
  ASSERT_EQ(hap_OK, diag_dsp_peak_cont_c(&sfx, 0, 0, 0));
  EXPECT_FALSE(received().captureContinuous);
}

// Peek and poke reach the DSP's memory only: a block it does not hold is refused.
TEST_F(DiagDspTest, PeekAndPokeReachOnlyTheDspMemory) {
  ASSERT_EQ(hap_OK, DiagDspPokeCmd(&sfx, 0x1234, 0xCAFE0001));
  uint32_t value = 0;
  ASSERT_EQ(hap_OK, DiagDspPeekQuery(&sfx, 0x1234, 1, &value));
  EXPECT_EQ(value, 0xCAFE0001u);
  const UINT32 last = sim::DapDsp::kMemoryWords - 1;
  ASSERT_EQ(hap_OK, DiagDspPokeCmd(&sfx, last, 7));
  ASSERT_EQ(hap_OK, DiagDspPeekQuery(&sfx, last, 1, &value));
  EXPECT_EQ(value, 7u);

  value = 99;
  EXPECT_EQ(hap_fail, DiagDspPeekQuery(&sfx, sim::DapDsp::kMemoryWords, 1, &value));
  EXPECT_EQ(hap_fail, DiagDspPeekQuery(&sfx, last, 2, &value));
  EXPECT_EQ(hap_fail, DiagDspPeekQuery(&sfx, 0, 0xFFFFFFFF, &value));
  EXPECT_EQ(value, 99u);
  dsp().clearHostMessages();
  EXPECT_EQ(hap_fail, DiagDspPokeCmd(&sfx, 0x80000000, 5));
  for (const auto& m : dsp().hostMessages()) EXPECT_NE(m[0], 0x4005u) << "nothing written";
  // Board B is not fitted in this fixture.
  EXPECT_EQ(hap_fail, DiagDspPeekQuery2(&sfx, 0, 1, &value));
  EXPECT_EQ(hap_fail, DiagDspPokeCmd2(&sfx, 0, 1));
}

TEST_F(DiagDspTest, TheMeasurementQueryNeverMeasures) {
  float out[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  auto meas = [&] {
    return diag_dsp_peak_meas_q(&sfx, 0, 0, 0, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5], &out[6], &out[7]);
  };
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, meas()) << "CW image";
  channelA->permanent_sensor_inst->mode = PEAK_MODE;
  EXPECT_EQ(hap_systemError, meas());
  channelA->permanent_sensor_inst->type = SENSOR_TOLVIK;
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, meas());
  for (float f : out) EXPECT_EQ(f, 1.0f);
}

TEST_F(DiagDspTest, ASuffixOtherThanAChannelIsRefused) {
  sfx.suffix[0] = 3;
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, diag_dsp_peak_vav_c(&sfx, 0, 0, 4));
  uint32_t count = 0;
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, diag_trig_qual_count_q(&sfx, &count, 5));
  int32_t source = 0;
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, diag_trig_source_q(&sfx, &source, 2));
  sfx.suffix[0] = 1;
  ASSERT_EQ(hap_OK, diag_trig_source_q(&sfx, &source, 2));
  EXPECT_EQ(source, 2);
}

// Inside the table the code is the lookup's; below it, extrapolated from segment 0 in 1.31
// fixed point (the image of the channel's measurement mode).
TEST_F(DiagDspTest, PowerToCodeLooksUpOrExtrapolatesFromSegmentZero) {
  sensor* s = channelA->permanent_sensor_inst;
  Format4_V2P_table& cw = s->tables.pellin[0];
  std::memset(&cw.segmented, 0, sizeof cw.segmented);
  for (int seg = 0; seg < 5; ++seg)
    for (int k = 0; k < 65; ++k) cw.segmented[0][seg][k] = float((k + 1) * 1e-6 * (seg + 1));
  channelA->measMode = AVERAGE_MODE;
  int32_t code = 0;
  ASSERT_EQ(hap_OK, convert_power2volt(&sfx, 1, 1.5e-6, &code));
  EXPECT_NEAR(code, 65536, 2);
  ASSERT_EQ(hap_OK, convert_power2volt(&sfx, 1, 0.5e-6, &code));
  EXPECT_NEAR(code, -65536, 2);
  ASSERT_EQ(hap_OK, convert_power2volt(&sfx, 1, -1.0, &code));
  EXPECT_EQ(code, 0) << "a fraction beyond 1.31";
  EXPECT_EQ(hap_illegalParmValue, convert_power2volt(&sfx, 3, 1e-6, &code));
  s->type = SENSOR_QUIGGLE;
  EXPECT_EQ(HAP_HARDWARE_MISSING, convert_power2volt(&sfx, 1, 1e-6, &code));
}

// The trigger-source checks refuse before the source is applied.
TEST_F(DiagDspTest, TheTriggerSourceChecksRefuseConflictsAndMissingSensors) {
  writeEnum(IST_sense_sensorMode, 0, AVERAGE_MODE);
  writeEnum(IST_sense_sensorMode, 1, AVERAGE_MODE);
  writeEnum(IST_trig_source, 0, 5);
  writeEnum(IST_trig_source, 1, 5);
  for (int32_t source : {0, 1, 6}) EXPECT_EQ(HAP_SETTINGS_CONFLICT, diag_trig_source_bp_c(&sfx, source)) << source;
  writeEnum(IST_sense_sensorMode, 0, PEAK_MODE);
  writeEnum(IST_trig_source, 1, 2);
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, diag_trig_source_bp_c(&sfx, 2)) << "modes differ, both driven by a signal";
  writeEnum(IST_sense_sensorMode, 1, PEAK_MODE);
  EXPECT_EQ(HAP_HARDWARE_MISSING, diag_trig_source_bp_c(&sfx, 1)) << "channel B has no sensor";
  EXPECT_EQ(HAP_HARDWARE_MISSING, diag_trig_source_bp_c(&sfx, 8));
  EXPECT_EQ(readEnum(IST_trig_source, 0), 5) << "nothing applied";
  writeEnum(IST_trig_source, 0, 5);
  writeEnum(IST_trig_source, 1, 5);
  writeEnum(IST_sense_sensorMode, 0, AVERAGE_MODE);
  writeEnum(IST_sense_sensorMode, 1, AVERAGE_MODE);
}

}  // namespace
