// Both channels at fast speed on the simulated bench, with their real tasks: channel A a W-series
// sensor on a CW signal (the CW engine's path), channel B a Pellin sensor in peak mode on a pulsed
// signal triggered on its own input (the acquisition board's path). Over one run of the given
// seconds it counts the results reaching each channel's fast buffer, the chop pairs the simulated
// motherboard latched for channel A with the CW engine's overwritten pairs, and the acquisitions
// of channel B's simulated DSP with the fast-buffer readings its queue lost, and prints
//   cw <seconds> <results> <pairs> <overwritten>
//   peak <seconds> <readings> <acquisitions> <count> <lost>
// Channel B's trigger count (readings per fast-buffer transfer) is TESS_BENCH_PEAK_COUNT, 10
// unless set.
// A benchmark run as one GoogleTest program for its measurement set-up: it passes or fails
// nothing beyond the set-up itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/istate_access.h"
#include "src/meas/measbuffer.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/peak_rig.h"
#include "src/scpi/channel_events.h"

namespace {

double dbmToWatts(double dbm) { return std::pow(10.0, (dbm - 30.0) / 10.0); }

// The readings a channel's fast buffer took since the last call: taken and the buffer emptied
// under the task lock the channel adds under.
unsigned long takeFast(Channel* c) {
  taskLock();
  const unsigned long n = c->fastMeasBuffer->count;
  c->fastMeasBuffer->reset(c->fastMeasBuffer);
  taskUnlock();
  return n;
}

TEST(FastSpeedBench, ResultsAgainstChopPairsAndAcquisitions) {
  const char* env = std::getenv("TESS_BENCH_SECONDS");
  const double seconds = env != nullptr ? std::atof(env) : 10.0;
  buildPeakRig();
  ASSERT_FALSE(HasFatalFailure());
  PeakRig* rig = peakRig();
  // Channel A: CW at -10 dBm, average mode.
  sim::world::Input a;
  a.frequencyHz = 50e6;
  a.envelope = sim::world::makeCw(dbmToWatts(-10));
  rig->bay->setInput(0, a);
  writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
  // Channel B: -20 dBm pulses, 10 us period, 2.5 us wide, peak mode, triggered on its own input
  // (INT2) at each pulse and re-armed after each acquisition.
  sim::world::Input b;
  b.frequencyHz = 50e6;
  b.envelope = sim::world::makePulse(dbmToWatts(-20), 1e-5, 2.5e-6);
  rig->bay->setInput(1, b);
  writeState<int32_t>(IST_meas_freq, 1, nox_I32, 50000);
  writeEnum(IST_sense_lastPellinMode, 1, PEAK_MODE);
  writeEnum(IST_trig_source, 1, 1);   // INT2: channel B's own input
  writeEnum(IST_acquisitionMode, 1, 1);
  writeEnum(IST_trig_level_auto, 1, 0);
  writeState<double>(IST_trig_level, 1, nox_F64, 1e-6);
  writeState<double>(IST_trig_holdoff, 1, nox_F64, 0.0);
  const char* countText = std::getenv("TESS_BENCH_PEAK_COUNT");
  const int peakCount = countText != nullptr ? std::atoi(countText) : 10;
  writeState<uint16_t>(IST_trig_count, 1, nox_U16, static_cast<uint16_t>(peakCount));
  rig->bay->plug(0, 0, sim::SensorFamily::WSeries);
  rig->bay->plug(1, 0, sim::SensorFamily::Pellin);
  ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->type.load() != SENSOR_NONE; }, 15000));
  ASSERT_TRUE(eventually([] { return channelB->permanent_sensor_inst->type.load() == SENSOR_PELLIN; }, 15000));
  ASSERT_TRUE(eventually([] { return channelB->measMode.load() == PEAK_MODE; }, 15000));
  // The connections' settling, then fast speed and continuous initiation on both.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  for (Channel* c : channels) {
    writeEnum(IST_sense_speed, c->channel, 2);
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(c, SPEED_EVENT));
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(c, CONTINUOUS_MODE_EVENT));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  BoardEnv& board = boardEnvironment();
  sim::DapDsp& dsp = rig->bench->board(1)->dsp();
  cwProcessingChannel* engine = channelA->measPath->cwChannel;
  ASSERT_NE(engine, nullptr);
  takeFast(channelA);
  takeFast(channelB);
  const unsigned pairs0 = board.fpga->chopPairs(0);
  const uint32_t overwritten0 = engine->overwrittenPairs.load();
  const unsigned long acquisitions0 = dsp.engineFigures().acquisitions;
  const unsigned long lost0 = dsp.engineFigures().fastLost;
  unsigned long cw = 0, peak = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cw += takeFast(channelA);
    peak += takeFast(channelB);
  }
  cw += takeFast(channelA);
  peak += takeFast(channelB);
  const unsigned pairs = board.fpga->chopPairs(0) - pairs0;
  const uint32_t overwritten = engine->overwrittenPairs.load() - overwritten0;
  const unsigned long acquisitions = dsp.engineFigures().acquisitions - acquisitions0;
  const unsigned long lost = dsp.engineFigures().fastLost - lost0;
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("cw %.3f %lu %u %u\n", took, cw, pairs, overwritten);
  std::printf("peak %.3f %lu %lu %d %lu\n", took, peak, acquisitions, peakCount, lost);
  for (Channel* c : channels) {
    writeEnum(IST_sense_speed, c->channel, 0);
    scpi_sendEventToChannelAndWait(c, SPEED_EVENT);
  }
  rig->bay->unplug(0);
  rig->bay->unplug(1);
  EXPECT_TRUE(eventually(
      [] {
        return channelA->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE &&
               channelB->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE;
      },
      10000));
}

}  // namespace
