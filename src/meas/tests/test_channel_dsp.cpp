// A channel built while its acquisition board is up reaches that board's DSP through its
// command layer and takes the board's measurement completions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "sim/dap/dapBench.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/meas/maths.h"
#include "src/meas/tests/meas_env.h"

namespace {

void other(void*) {}

struct Board {
  sim::HostBoardIic hostBoard{sim::HostBoardIic::Settings{}};
  sim::HostDmaController dma;
  std::unique_ptr<sim::DapBench> bench;
  LatchManager latches;
  std::unique_ptr<DAPAssembly> assembly;
  std::unique_ptr<DAPAssemblyCtrl> ctrl;
};

// Channels and boards live for the life of the program.
Board* board = nullptr;
std::vector<Channel*>* built = new std::vector<Channel*>;

// Board A up, and channels A (on it) and B (without its board), once per program.
void buildBoard() {
  if (board != nullptr) return;
  measTestEnvironment(false);
  board = new Board;
  Board* b = board;
  sysClockConfigSet(SysClockConfig{});
  ASSERT_EQ(OK, b->hostBoard.map());
  ASSERT_EQ(0, iicLibInit());
  ASSERT_EQ(0, eepromLibInit());
  ASSERT_EQ(0, sysIICInit());
  ASSERT_EQ(OK, b->dma.claim());
  b->bench = sim::dapAttach(dapTestSettings());
  ASSERT_NE(nullptr, b->bench);
  b->assembly = std::make_unique<DAPAssembly>(&b->latches, 0);
  b->ctrl = std::make_unique<DAPAssemblyCtrl>(b->assembly.get());
  ASSERT_TRUE(b->ctrl->PreInitialise());
  ASSERT_TRUE(b->assembly->EnableInterrupt());
  ASSERT_TRUE(b->ctrl->PostInitialise());

  Channel* a = new Channel(CHANNEL_A);
  built->push_back(a);
  ASSERT_TRUE(temperatureTaskRunning(a));
  Channel* bChannel = new Channel(CHANNEL_B);  // its board is not up: nothing reaches board A
  built->push_back(bChannel);
  ASSERT_TRUE(temperatureTaskRunning(bChannel));
}

TEST(ChannelDsp, TheChannelSendsThroughItsBoardAndTakesItsCompletions) {
  buildBoard();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  Board* b = board;
  Channel* a = (*built)[0];
  Channel* bChannel = (*built)[1];
  ASSERT_EQ(b->ctrl.get(), a->measPath->dap);
  EXPECT_EQ(nullptr, bChannel->measPath->dap);
  sim::DapDsp& dsp = b->bench->board(0)->dsp();
  dsp.clearHostMessages();
  a->measPath->dsp->setSensorType(SENSOR_PELLIN);
  bChannel->measPath->dsp->setSensorType(SENSOR_QUIGGLE);
  EXPECT_EQ((std::vector<std::vector<UINT32>>{{0x1044, 1, 7}}), dsp.hostMessages());
  EXPECT_EQ(b->ctrl->link.GetDSPProcessingState(), a->measPath->dsp->read_processingState());
  EXPECT_EQ(2u, bChannel->measPath->dsp->read_processingState());  // no board reads idle
  // The board's completion callback is channel A's.
  DAPHostToDSPCtrl::MeasCompleteClbk previous = nullptr;
  void* argument = nullptr;
  ASSERT_TRUE(b->ctrl->link.RegisterMeasCompleteClbk(other, nullptr, &previous, &argument));
  EXPECT_EQ(&Channel::MeasCompleteEvent, previous);
  EXPECT_EQ(a, argument);
  b->ctrl->link.RegisterMeasCompleteClbk(previous, argument);
}

// ---- video-bandwidth filter tables on channel A's board ----

class ChannelVbfrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buildBoard();
    ASSERT_FALSE(HasFatalFailure());
    c = (*built)[0];
    saved = c->measPath->board;
    // A board response that rises in a straight line: PCHIP reproduces it exactly.
    mbEepromData_t& b = c->measPath->board;
    b.freqStep = 1855469;
    b.nPoints = 32;
    for (int i = 0; i < 32; ++i) {
      b.magnitude[i] = static_cast<int16_t>(8000 + 6 * i);
      b.phase[i] = static_cast<int16_t>(-3 * i);
    }
  }
  void TearDown() override {
    c->measPath->board = saved;
    sensorRemoved(c->sensorRecord);
  }
  // The straight lines of the board at a frequency.
  static double boardMagnitude(double hz) { return 8000 + 6 * (hz / 927734.375 - 1) / 2; }
  static double boardPhase(double hz) { return -3 * (hz / 927734.375 - 1) / 2; }
  sensor* plug(sensor_type_t type, uint8_t format) {
    const sensor_detect_t d{SENSOR_KIND_EEPROM, type, 0, format};
    sensor* s = sensorInstantiate(c, &d, POS_FRONT);
    c->sensorRecord = s;
    return s;
  }
  Channel* c = nullptr;
  mbEepromData_t saved{};
};

TEST_F(ChannelVbfrTest, WithoutASensorTheRowsAreTheBoardsResponseScaled) {
  sensorRemoved(c->sensorRecord);
  c->channel_generateCombinedVBFRTables();
  const videoBandwidthBlock_t& v = c->combinedVBFR;
  EXPECT_EQ(v.points, 30);
  EXPECT_EQ(v.header, 1855469u);
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 30; ++k) {
      const double hz = (k + 1) * 31250000.0 / 30.0;
      EXPECT_NEAR(v.magnitude[r][k], boardMagnitude(hz) / 8192.0, 1e-5) << r << " " << k;
      EXPECT_NEAR(v.phase[r][k], boardPhase(hz) / 64.0, 1e-5) << r << " " << k;
    }
}

TEST_F(ChannelVbfrTest, EqualBoardNeighboursAreSpreadBeforeTheInterpolation) {
  sensorRemoved(c->sensorRecord);
  mbEepromData_t& b = c->measPath->board;
  b.nPoints = 8;
  for (int i = 0; i < 8; ++i) b.magnitude[i] = 8192;
  c->channel_generateCombinedVBFRTables();
  // The flat response becomes 8192, 8192.1, 8191.9, 8192.1, ... .
  double x[8], y[8], u[30], expected[30];
  for (int i = 0; i < 8; ++i) {
    x[i] = (2 * i + 1) * 927734.375;
    y[i] = i == 0 ? 8192.0 : 8192.0 + (i % 2 == 0 ? -0.1 : 0.1);
  }
  for (int k = 0; k < 30; ++k) u[k] = (k + 1) * 31250000.0 / 30.0;
  pchip.pchip(x - 1, y - 1, 8, u - 1, 30, expected - 1);
  int moved = 0;
  for (int k = 0; k < 30; ++k) {
    EXPECT_FLOAT_EQ(c->combinedVBFR.magnitude[0][k], static_cast<float>(expected[k] / 8192.0)) << k;
    if (c->combinedVBFR.magnitude[0][k] != 1.0f) ++moved;
  }
  EXPECT_GT(moved, 0);
}

TEST_F(ChannelVbfrTest, AQuiggleSensorsRangesUseFifteenAndFivePoints) {
  sensor* s = plug(SENSOR_QUIGGLE, 5);
  videoBandwidthBlock_t& r = s->videoResponse;
  r.header = 6250000;
  // Each range's response is a straight line over its own sensor frequencies: a third of a step
  // apart for the lower range (15 points), a full step for the upper (5 points).
  for (int i = 0; i < 32; ++i) {
    r.magnitude[0][i] = static_cast<float>(1.0 - 0.01 * (((i + 1) * 6250000u) / 3) / 1e6);
    r.magnitude[1][i] = static_cast<float>(0.5 + 0.004 * ((i + 1) * 6250000.0) / 1e6);
  }
  c->channel_generateCombinedVBFRTables();
  for (int k = 0; k < 30; ++k) {
    const double hz = (k + 1) * 31250000.0 / 30.0;
    const double b = boardMagnitude(hz) / 8192.0;
    EXPECT_NEAR(c->combinedVBFR.magnitude[0][k], (1.0 - 0.01 * hz / 1e6) * b, 2e-5) << k;
    if (hz >= 6250000.0) {   // the upper range's first sensor point
      EXPECT_NEAR(c->combinedVBFR.magnitude[1][k], (0.5 + 0.004 * hz / 1e6) * b, 2e-5) << k;
    }
    EXPECT_NEAR(c->combinedVBFR.phase[1][k], boardPhase(hz) / 64.0, 1e-5);
  }
}

TEST_F(ChannelVbfrTest, APellinSensorsResponseMultipliesAndAddsOverItsOwnBand) {
  sensor* s = plug(SENSOR_PELLIN, 4);
  videoBandwidthBlock_t& r = s->videoResponse;
  r.header = 312500;   // 16 points to 5 MHz
  for (int i = 0; i < 32; ++i)
    for (int g = 0; g < 2; ++g) {
      const double mhz = (i + 1) * 0.3125;
      r.magnitude[g][i] = static_cast<float>(1.0 - (g + 1) * 0.02 * mhz);
      r.phase[g][i] = static_cast<float>(-(g + 2) * mhz);
    }
  c->channel_generateCombinedVBFRTables();
  for (int g = 0; g < 2; ++g)
    for (int k = 0; k < 30; ++k) {
      const double hz = (k + 1) * 5000000.0 / 30.0;
      if (hz < 312500.0) continue;
      EXPECT_NEAR(c->combinedVBFR.magnitude[g][k], boardMagnitude(hz) / 8192.0 * (1.0 - (g + 1) * 0.02 * hz / 1e6), 2e-5);
      EXPECT_NEAR(c->combinedVBFR.phase[g][k], boardPhase(hz) / 64.0 - (g + 2) * hz / 1e6, 1e-4);
    }
}

TEST_F(ChannelVbfrTest, MergedCoefficientsComeBackFromTheDspForBothRangesAndAllThreeFilters) {
  struct Case {
    sensor_type_t type;
    uint8_t format;
    unsigned long limit, clock;
  } cases[] = {{SENSOR_QUIGGLE, 5, 31250000, 100000000}, {SENSOR_PELLIN, 4, 5000000, 20000000}};
  for (const Case& k : cases) {
    sensor* s = plug(k.type, k.format);
    // The sensor's own filter set: three filters of distinct lengths and fields.
    s->bandwidth.header = 0x55;
    for (int f = 0; f < 3; ++f) {
      bandwidth_settings_t& b = s->bandwidth.filters[f];
      b.taps = static_cast<uint16_t>(20 + 10 * f);
      b.second = static_cast<uint16_t>(f + 1);
      b.setting0 = static_cast<uint8_t>(7 + f);
      b.setting1 = static_cast<uint8_t>(9 + f);
      for (int i = 0; i < 150; ++i) b.coefficients[i] = i < b.taps ? (f + 1) * 1000000 + i * 1000 : 0;
    }
    s->videoResponse.header = k.type == SENSOR_PELLIN ? 312500 : 6250000;
    for (int i = 0; i < 32; ++i) {
      s->videoResponse.magnitude[0][i] = 1.0f;
      s->videoResponse.magnitude[1][i] = 0.5f;
    }
    c->channel_generateCombinedVBFRTables();
    for (bandwidthBlock_t& m : c->mergedBandwidth) std::memset(&m, 0, sizeof m);
    board->bench->board(0)->dsp().clearHostMessages();
    c->channel_generateMergedFilterCoefficients();
    for (int r = 0; r < 2; ++r) {
      double mean = 0.0;
      for (int i = 0; i < 30; ++i) mean += c->combinedVBFR.magnitude[r][i];
      mean /= 30.0;
      const bandwidthBlock_t& m = c->mergedBandwidth[r];
      EXPECT_EQ(m.header, 0x55u);
      for (int f = 0; f < 3; ++f) {
        const bandwidth_settings_t& src = s->bandwidth.filters[f];
        const bandwidth_settings_t& got = m.filters[f];
        EXPECT_EQ(got.taps, src.taps);
        EXPECT_EQ(got.second, src.second);
        EXPECT_EQ(got.setting0, src.setting0);
        EXPECT_EQ(got.setting1, src.setting1);
        for (int i = 0; i < src.taps; ++i)
          ASSERT_NEAR(got.coefficients[i], src.coefficients[i] * mean, 1.0) << k.type << " range " << r << " filter " << f;
      }
    }
    // Each filter selection carried the family's bandwidth limit and clock.
    int selections = 0;
    for (const std::vector<UINT32>& msg : board->bench->board(0)->dsp().hostMessages())
      if (msg.size() >= 9 && msg[0] >= 0x101A && msg[0] <= 0x101C) {
        EXPECT_EQ(msg[6], k.limit);
        EXPECT_EQ(msg[7], k.clock);
        ++selections;
      }
    EXPECT_EQ(selections, 6);
  }
}

TEST_F(ChannelVbfrTest, WithoutAnEepromFilterSetTheStandardSetIsMerged) {
  sensorRemoved(c->sensorRecord);
  c->channel_generateCombinedVBFRTables();
  c->channel_generateMergedFilterCoefficients();
  for (int f = 0; f < 3; ++f) {
    const bandwidth_settings_t& got = c->mergedBandwidth[0].filters[f];
    EXPECT_EQ(got.taps, 80);
    int64_t sum = 0;
    for (int i = 0; i < 80; ++i) sum += standardBandwidthBlock.filters[f].coefficients[i];
    EXPECT_EQ(sum, int64_t{1} << 31) << "unity gain at DC";
    EXPECT_NE(got.coefficients[39], 0);
  }
  EXPECT_EQ(standardBandwidthBlock.filters[0].coefficients[0], 2786915);
  EXPECT_EQ(standardBandwidthBlock.filters[1].coefficients[3], -1725697);
  EXPECT_EQ(standardBandwidthBlock.filters[2].coefficients[40], 1171381928);
  EXPECT_EQ(standardBandwidthBlock.filters[2].coefficients[79], 408723);
}

}  // namespace
