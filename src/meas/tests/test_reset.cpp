// The reset and preset engine and the predefined set-ups on the simulated bench: both acquisition
// boards, the motherboard with its sensor bay and the real channel tasks. The kept settings across
// each kind of reset, the one-channel instrument, waits that never end, and the set-ups with a
// Pellin and a Quiggle sensor on channel B.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/sensors/sensorBay.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/meas/calculate.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/predefinedsetups.h"
#include "src/meas/reset.h"
#include "src/meas/tests/peak_rig.h"
#include "src/scpi/channel_events.h"

namespace {

PeakRig*& rig = peakRig();

std::string readString(const Is_IdStruct* d) {
  char text[96] = {};
  istateHandle->lockedGet(istateHandle, d, text, 0, nox_STRING);
  return text;
}
void writeString(const Is_IdStruct* d, const char* text) {
  char value[96] = {};
  std::strncpy(value, text, sizeof value - 1);
  istateHandle->lockedSet(istateHandle, d, value, 0, nox_STRING);
}

// The SCPI errors queued since the last call.
std::vector<std::pair<int16_t, std::string>> takeErrors() {
  std::vector<std::pair<int16_t, std::string>> out;
  for (int i = 0; i < 20; ++i) {
    char text[256] = {};
    int16_t number = 0;
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    if (number == 0) break;
    out.emplace_back(number, text);
  }
  return out;
}

void waitInitiation(Channel* c, int32_t mode) {
  ASSERT_TRUE(eventually([c, mode] { return c->initiationMode.load() == mode; }, 10000)) << "channel " << c->channel;
}

class ResetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig();
    ASSERT_FALSE(HasFatalFailure());
    predefinedSetupsPopUpTicks = 1;
  }
  void SetUp() override { takeErrors(); }
};

// One way into the engine.
struct Source {
  const char* name;
  std::function<void()> run;
  bool rst;
};

const Source kSources[] = {
    {"*RST", [] { IeeeRst(); }, true},
    {"SYSTem:PRESet DEFault", [] { preset(0); }, false},
    {"front-panel default preset", [] { fpPreset(0); }, false},
};

// The settings a reset keeps, each changed from its preset value before the reset; the recorder
// settings are kept by *RST only. A setting a reset does not keep (the averaging count) takes its
// preset value, the trigger output is off and initiate-continuous is off after *RST only.
TEST_F(ResetTest, KeepsTheKeptSettingsAndPresetsTheRest) {
  for (const Source& src : kSources) {
    SCOPED_TRACE(src.name);
    writeState<int32_t>(IST_qxibAddress, 0, nox_I32, 7);
    writeState<uint16_t>(IST_syst_comm_telnet_portNo, 0, nox_U16, 2323);
    writeString(IST_lanHostNameStr, "bench-host");
    writeEnum(IST_lang_mode, 0, 1);
    writeBool(IST_using_alternate_manufacString, 0, true);
    writeString(IST_alternate_manufacString, "Quarry Works");
    writeString(IST_alternate_modelString, "QW-1");
    writeState<int32_t>(IST_sensor_zero_lower_ChB, 9, nox_I32, 12345);
    writeState<int32_t>(IST_sensor_zero_peak_ChA, 3, nox_I32, -555);
    writeState<float>(IST_quigglePathGain, 1, nox_F32, 2600.0f);
    writeBool(IST_serv_bist_calibrator, 0, false);
    writeEnum(IST_recorderWindow, 0, 3);
    writeState<double>(IST_recorderMax, 1, nox_F64, 0.05);
    writeState<int32_t>(IST_sense_average_count, 0, nox_I32, 77);
    writeBool(IST_trig_output, 0, true);
    MotherboardTriggerControl* trig = boardEnvironment().mb->GetTrigCtrlHandle();
    trig->trigOutSelect(1);
    const UINT16 allZeros = trig->getTrigOutSelect();
    trig->trigOutSelect(2);
    ASSERT_NE(trig->getTrigOutSelect(), allZeros);

    src.run();

    EXPECT_EQ(trig->getTrigOutSelect(), allZeros) << "the trigger output driven by all zeros";
    EXPECT_EQ(readState<int32_t>(IST_qxibAddress, 0, nox_I32, 0), 7);
    EXPECT_EQ(readState<uint16_t>(IST_syst_comm_telnet_portNo, 0, nox_U16, 0), 2323);
    EXPECT_EQ(readString(IST_lanHostNameStr), "bench-host");
    EXPECT_EQ(readEnum(IST_lang_mode, 0), 1);
    EXPECT_TRUE(readBool(IST_using_alternate_manufacString, 0));
    EXPECT_EQ(readString(IST_alternate_manufacString), "Quarry Works");
    EXPECT_EQ(readString(IST_alternate_modelString), "QW-1");
    EXPECT_EQ(readState<int32_t>(IST_sensor_zero_lower_ChB, 9, nox_I32, 0), 12345);
    EXPECT_EQ(readState<int32_t>(IST_sensor_zero_peak_ChA, 3, nox_I32, 0), -555);
    EXPECT_EQ(readState<float>(IST_quigglePathGain, 1, nox_F32, 0.0f), 2600.0f);
    EXPECT_FALSE(readBool(IST_serv_bist_calibrator, 0));
    EXPECT_EQ(readEnum(IST_recorderWindow, 0), src.rst ? 3 : 0);
    EXPECT_EQ(readState<double>(IST_recorderMax, 1, nox_F64, 0.0), src.rst ? 0.05 : 0.1);
    EXPECT_EQ(readState<int32_t>(IST_sense_average_count, 0, nox_I32, 0), 4);
    EXPECT_FALSE(readBool(IST_trig_output, 0));
    for (int c = 0; c < 2; ++c) EXPECT_EQ(readBool(IST_init_continuous, c), !src.rst) << "channel " << c;
    EXPECT_EQ(resetInProgress.load(), 0);
  }
  writeEnum(IST_lang_mode, 0, 0);
  writeBool(IST_serv_bist_calibrator, 0, true);
  writeBool(IST_using_alternate_manufacString, 0, false);
}

// The channel each window's trace shows goes back to the feeds the reset leaves (A above, B
// below) in the parameter the display reads.
TEST_F(ResetTest, WindowTraceChannelsFollowTheResetFeeds) {
  for (const Source& src : kSources) {
    SCOPED_TRACE(src.name);
    writeEnum(IST_disp_traceFeed, 0, 1);
    writeEnum(IST_disp_traceFeed, 1, 0);

    src.run();

    EXPECT_EQ(readEnum(IST_disp_traceFeed, 0), 0);
    EXPECT_EQ(readEnum(IST_disp_traceFeed, 1), 1);
  }
}

// With initiate-continuous on and an immediate source the channels restart continuous; after
// *RST they stay triggered.
TEST_F(ResetTest, RestartsTheChannelsByInitiateContinuous) {
  preset(0);
  waitInitiation(channelA, INITIATION_CONTINUOUS);
  waitInitiation(channelB, INITIATION_CONTINUOUS);
  IeeeRst();
  waitInitiation(channelA, INITIATION_TRIGGERED);
  waitInitiation(channelB, INITIATION_TRIGGERED);
}

// A one-channel instrument: only channel A is stopped and restarted (B keeps running
// continuously), and the no-sensor condition is still shown for both channels.
TEST_F(ResetTest, OneChannelInstrumentStopsAndRestartsOnlyChannelA) {
  preset(0);
  waitInitiation(channelA, INITIATION_CONTINUOUS);
  waitInitiation(channelB, INITIATION_CONTINUOUS);
  writeState<uint8_t>(IST_number_of_channels, 0, nox_U8, 1);
  for (int c = 0; c < 2; ++c) displayPort_clearCondition(15, c);

  IeeeRst();

  EXPECT_EQ(readState<uint8_t>(IST_number_of_channels, 0, nox_U8, 0), 1) << "kept";
  waitInitiation(channelA, INITIATION_TRIGGERED);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(channelB->initiationMode.load(), INITIATION_CONTINUOUS) << "B is neither stopped nor restarted";
  for (int c = 0; c < 2; ++c) EXPECT_TRUE(displayDouble_hasCondition(15, c)) << "channel " << c;
  EXPECT_FALSE(readBool(IST_init_continuous, 0));
  EXPECT_TRUE(readBool(IST_init_continuous, 1)) << "switched off below the channel count only";

  writeState<uint8_t>(IST_number_of_channels, 0, nox_U8, 2);
  IeeeRst();
  waitInitiation(channelB, INITIATION_TRIGGERED);
}

// The display's part of a reset, in order: its full screens and menus close before the objects
// are reset, its window state goes back to its start, its observers come back, and then the
// display starts again in the screen format it holds.
TEST_F(ResetTest, TheDisplayClosesItsScreensAndStartsAgainInItsFormat) {
  displayDouble_reset();
  displayDouble.screenFormat = 2;
  IeeeRst();
  std::vector<std::string> steps;
  for (const DisplayCall& c : displayDouble_takeCalls()) {
    if (c.name == "removeFullScreens" || c.name == "initialMenu" || c.name == "initialiseWindowState" ||
        c.name == "attachObservers" || c.name == "initialise")
      steps.push_back(c.name);
    else if (c.name == "setDisplayFormat")
      steps.push_back("format " + std::to_string(c.a));
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"removeFullScreens", "initialMenu", "initialiseWindowState",
                                             "attachObservers", "initialise", "format 2"}));
  displayDouble_reset();
}

// A calculate task that never acknowledges and a re-initialisation lock that is never given
// back: the reset still ends, and the calculate task is not left dropping its events.
TEST_F(ResetTest, EndsWhenAHandShakeOrALockNeverComes) {
  Calculate* calc = calc_instance();
  ASSERT_NE(calc, nullptr);
  ASSERT_EQ(calc->proc->taskId, 0) << "the tests drive the calculate object without its task";
  const int deaf = taskSpawnFn("tDeaf", 200, 0, 4000, [] {
    for (;;) taskDelay(100);
  });
  ASSERT_NE(deaf, ERROR);
  calc->proc->taskId = deaf;
  resetHandshakeTimeoutTicks = 20;
  resetChannelLockTimeoutTicks = 20;
  ASSERT_EQ(semTake(reset_channelLock(0), NO_WAIT), OK);

  const auto start = std::chrono::steady_clock::now();
  IeeeRst();
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(calc->resetting.load(), 0);
  EXPECT_EQ(resetInProgress.load(), 0);
  semGive(reset_channelLock(0));
  calc->proc->taskId = 0;
  taskDelete(deaf);
  resetHandshakeTimeoutTicks = -1;
  resetChannelLockTimeoutTicks = -1;
}

std::array<float, 3> dspRefs(int c) { return rig->bench->board(c)->dsp().settings().traceRefs; }

// Set-up 0 changes no setting of its own: it only sends both channels' reference levels, as the
// preset left them, to their DSPs again.
TEST_F(ResetTest, DefaultPresetResendsTheReferenceLevelsToBothDsps) {
  for (int c = 0; c < 2; ++c) {
    ASSERT_NE(channels[c]->measPath->dsp, nullptr);
    channels[c]->measPath->dsp->write_trace_ref_values(0.2, 0.7, 0.4);
    ASSERT_TRUE(eventually([c] { return dspRefs(c) == std::array<float, 3>{0.2f, 0.7f, 0.4f}; })) << "channel " << c;
  }
  preset(0);
  for (int c = 0; c < 2; ++c)
    EXPECT_TRUE(eventually([c] { return dspRefs(c) == std::array<float, 3>{0.1f, 0.9f, 0.5f}; })) << "channel " << c;
}

void plugB(sim::SensorFamily family, sensor_type_t type) {
  rig->bay->plug(1, 0, family);
  ASSERT_TRUE(eventually([type] { return channelB->permanent_sensor_inst->type.load() == type; }, 20000));
}
void unplugB() {
  rig->bay->unplug(1);
  ASSERT_TRUE(eventually([] { return channelB->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE; }, 20000));
}

// Expected values of one set-up applied with a Pellin sensor (the bench's S6021A, class 0) on
// channel B and no sensor on A: B is the primary channel, layout 1.
struct PellinCase {
  int32_t setup;
  const char* name;
  int32_t videoBW;          // both channels: A takes B's class entry
  double frequency;
  double delay, hysteresis; // element 0
  bool trigOutput;
  int32_t filterMode;
  double ref1, ref2, durRef;   // channel B
  bool warning;             // the set-up does not support class 0
  int32_t upperFormat;
};

const PellinCase kPellinCases[] = {
    {1, "RADar", 0, 10e9, 0.0, 1.0, false, 0, 0.1, 0.9, 0.5, false, 3},
    {2, "GSM900", 3, 900e6, 20e-6, 1.0, false, 0, 0.1, 0.9, 0.5, false, 3},
    {4, "EDGE", 3, 900e6, 0.0, 1.9952623149688795, false, 1, 0.1, 0.9, 0.5, false, 3},
    {5, "WL802DOT11A", 0, 5.2e9, 0.0, 1.0, false, 0, 0.1, 0.9, 0.5, true, 0},
    {20, "DME", 0, 1.1e9, 0.0, 1.0, true, 0, 0.01, 0.81, 0.25, true, 3},
    {21, "DMEPRT", 0, 1.1e9, 0.0, 1.0, true, 0, 0.0025, 0.09, 0.25, true, 3},
};

TEST_F(ResetTest, SetUpsWithAPellinSensorOnBMakeBPrimary) {
  plugB(sim::SensorFamily::Pellin, SENSOR_PELLIN);
  if (HasFatalFailure()) return;
  writeState<int32_t>(IST_qxibAddress, 0, nox_I32, 9);
  for (const PellinCase& k : kPellinCases) {
    SCOPED_TRACE(k.name);
    takeErrors();
    preset(k.setup);
    EXPECT_EQ(readEnum(IST_trig_source, 1), 1) << "INT2";
    EXPECT_EQ(readEnum(IST_trig_source, 0), 5) << "A has no sensor: its preset source";
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(readEnum(IST_sense_videoBW, c), k.videoBW) << "channel " << c;
      EXPECT_EQ(readState<double>(IST_conf_frequency, c, nox_F64, 0), k.frequency) << "channel " << c;
      EXPECT_EQ(readEnum(IST_filterMode, c), k.filterMode) << "channel " << c;
      EXPECT_EQ(readEnum(IST_range_setting, c), 2) << "channel " << c;
    }
    EXPECT_EQ(readState<int32_t>(IST_meas_freq, 1, nox_I32, 0), static_cast<int32_t>(k.frequency / 1000));
    EXPECT_DOUBLE_EQ(readState<double>(IST_trig_delay, 0, nox_F64, -1), k.delay);
    EXPECT_DOUBLE_EQ(readState<double>(IST_trig_hysteresis, 0, nox_F64, -1), k.hysteresis);
    EXPECT_EQ(readBool(IST_trig_output, 0), k.trigOutput);
    EXPECT_DOUBLE_EQ(readState<double>(IST_meas_config_ref1_val, 1, nox_F64, -1), k.ref1);
    EXPECT_DOUBLE_EQ(readState<double>(IST_meas_config_ref2_val, 1, nox_F64, -1), k.ref2);
    EXPECT_DOUBLE_EQ(readState<double>(IST_meas_config_durref_val, 1, nox_F64, -1), k.durRef);
    EXPECT_EQ(readEnum(IST_disp_traceFeed, 0), 1);
    EXPECT_EQ(readEnum(IST_disp_wind_form, 0), k.upperFormat);
    // Windows 1, 2 and 4 read the primary channel B on their first line in every layout-1 entry
    // here; window 3 of WL802DOT11A keeps its preset feed (A).
    for (int w : {0, 1, 3}) {
      EXPECT_EQ(readEnum(IST_calc_feedChannel, 2 * w), 1) << "window " << w;
      EXPECT_EQ(readEnum(IST_function, w), 1) << "window " << w;
    }
    if (k.setup == 5) {
      EXPECT_EQ(readEnum(IST_calc_feedChannel, 4), 0) << "kept";
      EXPECT_EQ(readEnum(IST_function, 2), 0) << "kept";
    }
    EXPECT_EQ(readState<int32_t>(IST_qxibAddress, 0, nox_I32, 0), 9) << "kept";
    const auto errors = takeErrors();
    bool warned = false;
    for (const auto& e : errors)
      warned = warned || (e.first == -241 && e.second.find("Higher bandwidth sensor required on channel B. "
                                                          "Measurements on channel B may be inaccurate") !=
                                                  std::string::npos);
    EXPECT_EQ(warned, k.warning);
  }
  // EDGE's averaging is manual with 64; DME's video averaging is on with 32 and its gates.
  preset(4);
  EXPECT_FALSE(readBool(IST_sense_average_count_auto, 1));
  EXPECT_EQ(readState<int32_t>(IST_sense_average_count, 1, nox_I32, 0), 64);
  preset(20);
  EXPECT_TRUE(readBool(IST_sense_videoAvgState, 1));
  EXPECT_EQ(readState<uint16_t>(IST_sense_videoAvgCount, 1, nox_U16, 0), 32);
  EXPECT_DOUBLE_EQ(readState<double>(IST_sense_timeGatingStart, 4, nox_F64, 0), -2e-6);
  EXPECT_DOUBLE_EQ(readState<double>(IST_sense_timeGatingLength, 5, nox_F64, 0), 50e-6);
  // The trace span: -30 dBm to 20 dBm, 5 dB a division.
  EXPECT_NEAR(readState<double>(IST_sense_traceYScaleDiv, 1, nox_F64, 0), std::pow(10.0, 0.5) / 1000.0, 1e-12);
  EXPECT_TRUE(eventually([] { return dspRefs(1) == std::array<float, 3>{0.01f, 0.81f, 0.25f}; }))
      << "B's DSP has DME's reference levels";
  // A default preset puts the trigger output off again.
  preset(0);
  EXPECT_FALSE(readBool(IST_trig_output, 0));
  writeState<int32_t>(IST_qxibAddress, 0, nox_I32, 13);
  unplugB();
}

// A Quiggle sensor on B: its range setting keeps the preset value, its video bandwidth is the
// Quiggle entry, and no bandwidth warning comes; channel A without a sensor takes the range.
TEST_F(ResetTest, SetUpWithAQuiggleSensorLeavesItsRange) {
  plugB(sim::SensorFamily::Quiggle, SENSOR_QUIGGLE);
  if (HasFatalFailure()) return;
  takeErrors();
  preset(3);   // MCPa: Quiggle video bandwidth HIGH
  EXPECT_EQ(readEnum(IST_range_setting, 1), 0);
  EXPECT_EQ(readEnum(IST_range_setting, 0), 2);
  EXPECT_EQ(readEnum(IST_sense_videoBW, 1), 3);
  EXPECT_EQ(readEnum(IST_trig_source, 1), 1);
  EXPECT_TRUE(takeErrors().empty());
  preset(5);   // WL802DOT11A supports no Pellin class, but a Quiggle draws no warning
  EXPECT_TRUE(takeErrors().empty());
  preset(0);
  unplugB();
}

}  // namespace
