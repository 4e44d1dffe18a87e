// A Quiggle sensor measured in the closed loop on both channels: the simulated bench's Quiggle on
// each channel's analog peak path in front of its acquisition board's DSP model (as in the
// executable), the real connection with its first zero and calibration, the peak set-up, the
// automatic zero, the sensor temperature task and the channel task. On the ideal bench the CW
// readings follow the input over the sensor's rated range, whatever the order of the steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/motherboard/peakPath.h"
#include "sim/sensors/sensorModel.h"
#include "sim/world/envelope.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/tests/peak_rig.h"
#include "src/scpi/channel_events.h"

namespace {

PeakRig*& rig = peakRig();

double dbmToWatts(double dbm) { return std::pow(10.0, (dbm - 30.0) / 10.0); }

Channel* channelOf(int ch) { return ch == 0 ? channelA : channelB; }
const sensor* recordOf(int ch) { return channelOf(ch)->permanent_sensor_inst; }

// Each channel's carrier: channel A above 500 MHz (the sensor's upper path), B below.
constexpr double kHz[2] = {1e9, 50e6};

void setCw(int ch, double dbm) {
  sim::world::Input in;
  in.frequencyHz = kHz[ch];
  in.envelope = sim::world::makeCw(dbm > -200.0 ? dbmToWatts(dbm) : 0.0);
  rig->bay->setInput(ch, in);
}

constexpr int kResultBoundMs = 30000;

// The average of gate 0 in the channel's next result (watts); false when none comes in time.
bool nextAverage(Channel* c, double* watts) {
  UINT32 got = 0;
  eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY, NO_WAIT, &got);
  taskLock();
  c->dataWaiterTask = taskIdSelf();
  taskUnlock();
  got = 0;
  const STATUS s = eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY, kResultBoundMs / 1000 * sysClkRateGet() + 1, &got);
  taskLock();
  *watts = c->gateResults[0][0];
  if (s != OK) c->dataWaiterTask = 0;
  taskUnlock();
  return s == OK;
}

// The CW reading in dBm at a power once the averaging has settled (the mean of a few results).
double readDbm(int ch, double dbm) {
  setCw(ch, dbm);
  Channel* c = channelOf(ch);
  double w = 0;
  for (int i = 0; i < readState<int32_t>(IST_sense_average_count, ch, nox_I32, 1) + 4; ++i)
    if (!nextAverage(c, &w)) return -999.0;
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    if (!nextAverage(c, &w)) return -999.0;
    sum += w;
  }
  return sum > 0 ? 10.0 * std::log10(sum / 4.0) + 30.0 : -270.0;
}

// The 10 Hz task's hooks, which wake each channel's sensor temperature task.
class TenHz {
 public:
  TenHz()
      : thread_([this] {
          for (uint32_t tick = 0; !stop_.load(); ++tick) {
            channel_signalChATempUpdate(tick);
            channel_signalChBTempUpdate(tick);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~TenHz() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
TenHz* tenHz = nullptr;

class QuiggleBenchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig(true);
    ASSERT_FALSE(HasFatalFailure());
    // Channel B's analog peak path too.
    pathB = new sim::MotherboardPeakPath(*boardEnvironment().fpga, 1);
    rig->bench->board(1)->dsp().setFrontEnd(pathB);
    if (tenHz == nullptr) tenHz = new TenHz;
    for (int ch = 0; ch < 2; ++ch) {
      writeState<int32_t>(IST_meas_freq, ch, nox_I32, static_cast<int32_t>(kHz[ch] / 1000));
      writeState<double>(IST_conf_frequency, ch, nox_F64, kHz[ch]);
      writeBool(IST_sense_average_count_auto, ch, false);
      writeState<int32_t>(IST_sense_average_count, ch, nox_I32, 4);
      writeEnum(IST_acquisitionMode, ch, 2);
      rig->bay->setTemperature(ch, 25.0);
      rig->bay->unplug(ch);
    }
  }
  static void TearDownTestSuite() {
    for (int ch = 0; ch < 2; ++ch) {
      rig->bay->unplug(ch);
      EXPECT_TRUE(eventually([ch] { return recordOf(ch)->kind.load() == SENSOR_KIND_NONE; }, 10000));
      Channel* c = channelOf(ch);
      eventSend(c->taskId.load(), PAUSE_EVENT);
      EXPECT_TRUE(eventually([c] { return c->paused.load() == 1; }));
      semGive(c->pauseSem);
    }
    delete tenHz;
    tenHz = nullptr;
  }
  // Plugs a Quiggle without power and waits for the end of its connection's zero and calibration.
  static void plug(int ch) {
    Channel* c = channelOf(ch);
    rig->bay->unplug(ch);
    ASSERT_TRUE(eventually([ch] { return recordOf(ch)->kind.load() == SENSOR_KIND_NONE; }, 10000));
    c->zeroed = 0;
    c->calibrated = 0;
    c->calFailed = 0;
    displayPort_clearCondition(7, ch);
    setCw(ch, -300.0);
    writeEnum(IST_sense_sensorMode, ch, AVERAGE_MODE);
    displayDouble_takeCalls();
    rig->bay->plug(ch, 0, sim::SensorFamily::Quiggle);
    ASSERT_TRUE(eventually([ch] { return recordOf(ch)->type.load() == SENSOR_QUIGGLE; }, 10000));
    // The connection asks for peak mode once its zero and calibration have ended.
    ASSERT_TRUE(eventually([ch] { return readEnum(IST_sense_sensorMode, ch) == PEAK_MODE; }, 180000));
    ASSERT_TRUE(eventually([c] { return c->measMode.load() == PEAK_MODE; }, 60000));
  }
  static sim::MotherboardPeakPath* pathB;
};



sim::MotherboardPeakPath* QuiggleBenchTest::pathB = nullptr;

// On each channel: the connection's zero and calibration succeed, the readings follow the input
// in 5 dB steps over the rated range, and steps in any order (low after full scale, a drop after
// the automatic zero has run for a while) read what the same power read before. The basic zero
// the automatic zero keeps stays on the path's zero.
TEST_F(QuiggleBenchTest, ReadsItsRatedRangeOnBothChannelsWhateverTheOrderOfTheSteps) {
  constexpr double kTolerance = 0.05;
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch == 0 ? "channel A" : "channel B");
    plug(ch);
    if (HasFatalFailure()) return;
    Channel* c = channelOf(ch);
    EXPECT_EQ(c->zeroed, 1);
    EXPECT_EQ(c->calibrated, 1);
    EXPECT_EQ(c->calFailed, 0);
    EXPECT_FALSE(displayDouble_hasCondition(7, ch)) << "zero and calibration error";
    // The connection switches the curve on just after it asks for peak mode, which the wait
    // above saw: the calls are taken until it comes.
    std::vector<DisplayCall> shown;
    auto traceOns = [&shown, ch] {
      return std::count_if(shown.begin(), shown.end(),
                           [ch](const DisplayCall& k) { return k.name == "ccdfChannelTraceOn" && k.a == ch; });
    };
    eventually([&] {
      for (const DisplayCall& k : displayDouble_takeCalls()) shown.push_back(k);
      return traceOns() > 0;
    }, 30000);
    EXPECT_EQ(traceOns(), 1) << "the channel's CCDF curve is switched on once, after the connection";
    // The sensor's own video filters, merged by the DSP for both sensor ranges.
    for (int r = 0; r < 2; ++r)
      for (int f = 0; f < 3; ++f) {
        const bandwidth_settings_t& merged = c->mergedBandwidth[r].filters[f];
        EXPECT_EQ(merged.taps, 32 - 8 * f) << "range " << r << ", filter " << f;
        EXPECT_NE(merged.coefficients[0], 0) << "range " << r << ", filter " << f;
      }
    const int32_t basic = c->basicPeakZero(0);
    std::vector<double> first;
    for (double dbm = sim::QuiggleSensor::kRatedLowDbm; dbm <= sim::QuiggleSensor::kRatedHighDbm; dbm += 5.0) {
      const double got = readDbm(ch, dbm);
      EXPECT_NEAR(got, dbm, kTolerance) << dbm << " dBm";
      first.push_back(got);
    }
    // Sequences: each reading as the sweep's reading of that power.
    const double steps[] = {-30, 10, -30, -15, -20, 0, -20, 20, -35, 15, -25};
    for (double dbm : steps) {
      const double got = readDbm(ch, dbm);
      const size_t at = static_cast<size_t>(std::lround((dbm - sim::QuiggleSensor::kRatedLowDbm) / 5.0));
      EXPECT_NEAR(got, first[at], 0.02) << dbm << " dBm in the sequence";
      EXPECT_NEAR(got, dbm, kTolerance) << dbm << " dBm in the sequence";
    }
    // The automatic zero has folded its readings in all along: the basic zero is where it began.
    EXPECT_NEAR(c->basicPeakZero(0), basic, 2 * 131072.0 / 16.0) << "basic zero, high gain";
    EXPECT_LT(readDbm(ch, -300.0), sim::QuiggleSensor::kRatedLowDbm - 10.0) << "no input";
  }
}

// The analog path's offset drifts after the zero by 4 codes on both gain stages (about 1 dB at the
// foot of the range): the automatic zero folds it into the basic zero (slowly: its weight follows
// the interval between readings), the temperature task forms the stored zeros from the basic zero
// again, and the foot of the range reads closer to the input without a new zero.
TEST_F(QuiggleBenchTest, TheAutomaticZeroFollowsADriftOfThePathsOffset) {
  constexpr int ch = 1;
  constexpr double kCode = 131072.0;   // a code of the raw means
  Channel* c = channelOf(ch);
  if (recordOf(ch)->type.load() != SENSOR_QUIGGLE) plug(ch);
  if (HasFatalFailure()) return;
  const double low = sim::QuiggleSensor::kRatedLowDbm;
  EXPECT_NEAR(readDbm(ch, low), low, 0.05) << "before the drift";
  sim::MotherboardFpga& fpga = *boardEnvironment().fpga;
  sim::MotherboardFpga::PathModel drifted = fpga.pathModel(ch);
  drifted.peak.offset = 4.0;
  const int32_t before = c->basicPeakZero(0);
  const int32_t storedBefore = readState<int32_t>(IST_sensor_zero_peak_ChB, 0, nox_I32, 0);
  fpga.setPathModel(ch, drifted);
  const double untracked = readDbm(ch, low) - low;
  EXPECT_GT(untracked, 0.5) << "the drift shows";
  ASSERT_TRUE(eventually([c, before] { return c->basicPeakZero(0) - before > 1.5 * kCode; }, 60000))
      << "the basic zero moved by " << (c->basicPeakZero(0) - before) / kCode << " codes";
  // At one temperature the stored high-gain zero moves with the basic zero it is formed from (the
  // temperature task's passes come 2 s apart).
  auto lag = [c, before, storedBefore] {
    const double stored = readState<int32_t>(IST_sensor_zero_peak_ChB, 0, nox_I32, 0) - storedBefore;
    return (stored - (c->basicPeakZero(0) - before)) / kCode;
  };
  EXPECT_TRUE(eventually([&lag] { return std::fabs(lag()) < 0.6; }, 30000))
      << "the stored zero lags the basic zero by " << lag() << " codes";
  taskDelay(sysClkRateGet());   // the channel sets the zeros up in the DSP
  EXPECT_LT(readDbm(ch, low) - low, 0.75 * untracked) << "after the automatic zero";
  fpga.setPathModel(ch, sim::MotherboardFpga::PathModel{});
}

}  // namespace
