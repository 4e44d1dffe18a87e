// The CW chop engine: a channel fed chop pairs directly (deterministic) and the whole road from
// the simulated FPGA's chopper through the motherboard interrupt and "tCWprocess" to the task
// that registered for the result; the trigger-output synchroniser through trigOutMsgQ.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "platform/events.h"
#include "platform/msgq.h"
#include "src/meas/tests/board_env.h"

namespace {

// Q1.31 words of a fraction of full scale.
uint32_t q31(double f) { return static_cast<uint32_t>(static_cast<int32_t>(std::llround(f * 2147483648.0))); }

// One engine channel without an engine: the test is the task and the interrupt.
class ChopChannelTest : public ::testing::Test {
 protected:
  // The environment is only brought up here; its reference is dropped because these tests drive
  // the channel object directly and never touch the simulated board.
  void SetUp() override { boardEnvironment(); }
  // One wake with one pair, at a time far before the next output.
  void pair(double first, double second) {
    // The pair has to be stored before the wake, since processChop works on whatever pair is held.
    // The time is one count before the next output, so the pair passes range choice and filter but
    // publishes no result; tests that want one call outputTimedResults themselves.
    ch.setRawCWChopData(q31(first), q31(second));
    ch.processChop(ch.nextOutputTime.load() - 1);
  }
  float lastSample() const { return ch.samples[0]; }
  // The second argument is null because no engine stands behind this channel. gtest builds a new
  // fixture for each test, so range, hold-off and filter state start afresh every time.
  cwProcessingChannel ch{CHANNEL_B, nullptr};
};

// The second reading of a pair decides the range. Up to a quarter of full scale the result is that
// reading times 0.01 (range 1); above it the result is the first reading times the calibration
// factor (range 2), here 0.1 * 2.0 = 0.2.
TEST_F(ChopChannelTest, ThresholdAndHoldOffChooseTheRange) {
  ch.setCalibrationFactor(2.0f);
  pair(0.1, 0.25);
  EXPECT_EQ(ch.rangeInUse, 1u) << "exactly a quarter keeps the lower range";
  EXPECT_FLOAT_EQ(lastSample(), static_cast<float>(0.25 * 0.01));
  // Restarting the filter lets the next sample stand alone; otherwise the 0.0025 of the first pair
  // could be mixed into the 0.2 expected below.
  ch.setRestartCWFilter();
  // 2^-20 of full scale is 2048 counts in Q1.31, so the word goes from 0x20000000 to 0x20000800,
  // just past the threshold.
  pair(0.1, 0.25 + std::ldexp(1.0, -20));
  EXPECT_EQ(ch.rangeInUse, 2u);
  EXPECT_FLOAT_EQ(lastSample(), 0.2f) << "first reading times the calibration factor";
  // After the switch up, small readings do not bring the lower range back at once. The pair that
  // caused the switch is not counted: 63 further pairs stay in range 2 and the next one returns to
  // range 1.
  for (int i = 1; i <= 63; ++i) {
    pair(0.1, 0.001);
    ASSERT_EQ(ch.rangeInUse, 2u) << "pair " << i << " after the switch";
  }
  pair(0.1, 0.001);
  EXPECT_EQ(ch.rangeInUse, 1u) << "the 64th pair after the switch";
}

TEST_F(ChopChannelTest, ForcedRanges) {
  struct Case {
    uint32_t forced;
    double second;
    uint32_t range;
  };
  // Zero leaves the choice to the threshold, 1 forces the lower range even at 0.9, and 2 forces
  // the upper one even at 0.01. The value 7 acts like 2.
  const Case cases[] = {{1, 0.9, 1}, {1, 0.01, 1}, {2, 0.01, 2}, {7, 0.01, 2}, {0, 0.01, 1}, {0, 0.9, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "forced " << c.forced << " second " << c.second);
    // The case {0, 0.01, 1} follows two forced upper ranges, and a hold-off still counting would
    // keep range 2 there, so each case starts with none.
    ch.holdOffCounter = 0;
    ch.forcedRange = c.forced;
    pair(0.3, c.second);
    EXPECT_EQ(ch.rangeInUse, c.range);
  }
}

TEST_F(ChopChannelTest, FilterRestartsAtItsFirstSampleAndThenSmooths) {
  // The argument is the weight of the new sample and b that of the old output, 1 - 0.25 = 0.75.
  // The second pair below thus gives 0.25 * 0.001 + 0.75 * 0.002 = 0.00175.
  ch.setRCFilterTC(0.25f);
  EXPECT_FLOAT_EQ(ch.b.load(), 0.75f);
  pair(0.0, 0.2);
  EXPECT_FLOAT_EQ(lastSample(), 0.002f) << "no transient after a restart";
  pair(0.0, 0.1);
  EXPECT_FLOAT_EQ(lastSample(), 0.25f * 0.001f + 0.75f * 0.002f);
  // Without this restart the last pair would give 0.25 * 0.001 + 0.75 * 0.00175 = 0.0015625
  // instead of 0.001.
  ch.setRestartCWFilter();
  EXPECT_EQ(ch.resultValid.load(), 0u);
  pair(0.0, 0.1);
  EXPECT_FLOAT_EQ(lastSample(), 0.001f);
}

TEST_F(ChopChannelTest, TwoPairsInOneWakeCountOneOverwritten) {
  pair(0.0, 0.1);
  const uint32_t before = ch.overwrittenPairs.load();
  ch.setRawCWChopData(q31(0.0), q31(0.2));
  // The channel holds a single pair, so this one replaces the 0.2 that no wake has taken yet, and
  // the loss is counted. The restart that follows clears the filter but not the held pair, which
  // still yields 0.05 * 0.01 = 0.0005.
  ch.setRawCWChopData(q31(0.0), q31(0.05));
  ch.setRestartCWFilter();
  ch.processChop(ch.nextOutputTime.load() - 1);
  EXPECT_EQ(ch.overwrittenPairs.load(), before + 1);
  EXPECT_FLOAT_EQ(lastSample(), 0.0005f) << "only the second pair is filtered";
  const float held = lastSample();
  ch.processChop(ch.nextOutputTime.load() - 1);
  EXPECT_FLOAT_EQ(lastSample(), held) << "no pair held: nothing happens";
}

TEST_F(ChopChannelTest, RangeCalibrationWithAFirstReadingOfZeroStoresOne) {
  ch.setDoRangeCAL(true);
  // The ratio is the scaled second reading over the first. With a first reading of zero there is
  // nothing to divide by, and 1 is stored. The next pair gives 0.005 / 0.2 = 0.025.
  pair(0.0, 0.3);
  ch.outputTimedResults();
  EXPECT_FLOAT_EQ(ch.rangeRatio.load(), 1.0f);
  pair(0.2, 0.5);
  ch.outputTimedResults();
  EXPECT_FLOAT_EQ(ch.rangeRatio.load(), static_cast<float>(0.5 * 0.01) / 0.2f);
  EXPECT_EQ(ch.resultValid.load(), 0u) << "range calibration publishes no result";
  ch.setDoRangeCAL(false);
}

TEST_F(ChopChannelTest, OutputPeriodComesFromSetUpTimer) {
  ch.setUpTimer(20);
  EXPECT_EQ(ch.outputPeriod.load(), 20u * 25000u);
  const uint64_t due = ch.nextOutputTime.load();
  ch.setRawCWChopData(q31(0.0), q31(0.2));
  // The comparison is strict: a wake exactly at the output time filters the pair but publishes
  // nothing, and one count later it does.
  ch.processChop(due);
  EXPECT_EQ(ch.resultValid.load(), 0u) << "not later than the output time";
  ch.setRawCWChopData(q31(0.0), q31(0.2));
  ch.processChop(due + 1);
  EXPECT_EQ(ch.resultValid.load(), 1u);
  // The next output is counted from the time of the wake that published, not from the time that
  // was due, so a late wake shifts all later outputs by its delay.
  EXPECT_EQ(ch.nextOutputTime.load(), due + 1 + 500000);
  // The check is exact to the bit, so the expected value goes through the same roundings: fraction
  // to float, the product by 0.01 in double, back to float, then to a fraction.
  const float x = static_cast<float>(static_cast<double>(cw_fractionToFloat(static_cast<int32_t>(q31(0.2)))) * 0.01);
  EXPECT_EQ(static_cast<int32_t>(ch.lastResult.load()), cw_floatToFraction(x));
}

TEST_F(ChopChannelTest, OneMeasurementEventPerRegistration) {
  struct Shared {
    std::atomic<int> events{0};
    std::atomic<bool> stop{false};
  };
  // The task holds its own reference to the shared state, so counter and stop flag stay alive even
  // if a failed assertion leaves the test body while the task is still running.
  auto shared = std::make_shared<Shared>();
  std::atomic<int>& events = shared->events;
  const int task = taskSpawnFn("tCwWait", 120, 0, 8000, [shared] {
    while (!shared->stop) {
      UINT32 got = 0;
      // The timeout of 2 ticks brings the loop back to the stop flag when no event arrives; with
      // an endless wait the task could not be ended.
      if (eventReceive(0x800, EVENTS_WAIT_ANY, 2, &got) == OK) ++shared->events;
    }
  });
  ASSERT_NE(task, ERROR);
  ch.enableCWMeasEvent(task);
  pair(0.0, 0.1);
  ch.outputTimedResults();
  // A registration is used up by the first output, so this second one must send nothing until the
  // task is registered again.
  ch.outputTimedResults();
  EXPECT_TRUE(eventually([&] { return events.load() >= 1; }));
  // The wait above ends at the first event; this pause gives a wrongly sent second one time to be
  // counted.
  taskDelay(5);
  EXPECT_EQ(events.load(), 1);
  ch.enableCWMeasEvent(task);
  ch.outputTimedResults();
  EXPECT_TRUE(eventually([&] { return events.load() == 2; }));
  shared->stop = true;
  EXPECT_EQ(taskWaitEnd(task, 10 * sysClkRateGet()), OK);
}

TEST_F(ChopChannelTest, GetLastCWMeasAfterARestartWaitsThenReturnsTheOldValue) {
  pair(0.0, 0.3);
  ch.outputTimedResults();
  const uint32_t old = ch.lastResult.load();
  ch.setRestartCWFilter();
  const auto start = std::chrono::steady_clock::now();
  // The restart made the stored result invalid and no pair is fed, so the call waits in vain for a
  // new one and falls back to the old value. A tick delay can start partway through a tick, hence
  // a bound below the nominal wait.
  EXPECT_EQ(ch.getLastCWMeas(true), old);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60)) << "7 ticks";
  EXPECT_EQ(ch.getLastCWMeas(false), old);
}

TEST(CwLinearity, SegmentsAndPoints) {
  static V2P_table_f32 T[2];
  for (int r = 0; r < 2; ++r)
    for (int s = 0; s < V2P_SEGMENTS; ++s)
      for (int i = 0; i < V2P_POINTS; ++i) T[r][s][i] = static_cast<float>(r * 100000 + s * 1000 + i);
  // Copies the bits of the integer into the float parameter without converting the value;
  // LIN_CORRECT_Q31 tells the function to read them as a Q1.31 word.
  auto q = [](int32_t x) {
    float f;
    std::memcpy(&f, &x, sizeof f);
    return f;
  };
  EXPECT_FLOAT_EQ(cwProcessing::V2PLinearityCorrection(q(0x20000), LIN_CORRECT_Q31, 0, T), T[0][0][1]);
  EXPECT_FLOAT_EQ(cwProcessing::V2PLinearityCorrection(q(1 << 23), LIN_CORRECT_Q31, 0, T), T[0][1][16]);
  EXPECT_FLOAT_EQ(cwProcessing::V2PLinearityCorrection(q(1 << 23), LIN_CORRECT_Q31, 1, T), T[1][1][16]);
  // Points 1 and 2 of segment 0 lie at 0x20000 and 0x40000 with values 1 and 2, so 0x30000 gives
  // 1.5. The same slope carried down to 0x10000 gives 0.5.
  EXPECT_FLOAT_EQ(cwProcessing::V2PLinearityCorrection(q(0x30000), LIN_CORRECT_Q31, 0, T), 1.5f) << "halfway";
  // Below the second point: extrapolated through points 1 and 2.
  EXPECT_FLOAT_EQ(cwProcessing::V2PLinearityCorrection(q(0x10000), LIN_CORRECT_Q31, 0, T), 0.5f);
  // The float input is the same Q1.31 value.
  EXPECT_FLOAT_EQ(cwProcessing::V2PLinearityCorrection(std::ldexp(1.0f, -8), LIN_CORRECT_FLOAT, 0, T),
                  T[0][1][16]);
}

TEST(CwConversions, FractionToFloatTruncatesAndFloatToFractionInverts) {
  EXPECT_EQ(cw_fractionToFloat(0), 0.0f);
  EXPECT_EQ(cw_fractionToFloat(INT32_MIN), -1.0f);
  EXPECT_EQ(cw_fractionToFloat(0x40000000), 0.5f);
  // The word has 31 significant bits and a float keeps 24. Rounding to nearest would give 1.0, a
  // value outside the positive range of Q1.31; truncation stays below it.
  EXPECT_EQ(cw_fractionToFloat(0x7FFFFFFF), std::ldexp(static_cast<float>(0xFFFFFF), -24)) << "truncated";
  EXPECT_EQ(cw_floatToFraction(0.5f), 0x40000000);
  EXPECT_EQ(cw_floatToFraction(-0.25f), -0x20000000);
  EXPECT_EQ(cw_floatToFraction(0.0f), 0);
  // 2^-40 of full scale is 2^-9 of a count, less than the smallest step, and becomes zero.
  EXPECT_EQ(cw_floatToFraction(std::ldexp(1.0f, -40)), 0);
  // This is the largest float below one, 1 - 2^-24, which is 2^31 - 2^7 counts and so still fits.
  EXPECT_EQ(cw_floatToFraction(0.99999994f), 0x7FFFFF80);
  EXPECT_EQ(cw_floatToFraction(1.5f), INT32_MAX) << "beyond full scale saturates";
}

// ---- the whole road on the simulated motherboard ----

class CwEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = &boardEnvironment();
    ASSERT_NE(cwStuff, nullptr);
    mp = channelA->measPath;
    // The tests set up the channel through the measurement path and start it through the engine,
    // so both must mean the same object.
    ASSERT_EQ(mp->cwChannel, cwStuff->getChannel(0));
  }
  // Also runs after a failed assertion. The path and the engine outlive the fixture, so their
  // settings would otherwise carry over into the next test.
  void TearDown() override {
    mp->CWSetChopRate(4);
    cwStuff->enableCWOnChannel(CHANNEL_A, false);
  }
  BoardEnv* env = nullptr;
  MeasPath* mp = nullptr;
};

TEST_F(CwEngineTest, ChopPairsAt436PerSecondBecomeAResultThatWakesTheTask) {
  // The W-series chop rate doubles the raw words: the high-gain reading is 0.2, the lower range.
  env->fpga->settableSignal(0).setChopPair(q31(0.05), q31(0.1));
  cwProcessingChannel* ch = mp->cwChannel;
  ch->forcedRange = 0;
  // A weight of 1 for the new sample leaves 0 for the old output, so there is no smoothing and the
  // result does not depend on how many pairs came before.
  ch->setRCFilterTC(1.0f);
  ch->setUpTimer(20);
  struct Shared {
    std::atomic<int> events{0};
    std::atomic<bool> stop{false};
  };
  auto shared = std::make_shared<Shared>();
  std::atomic<int>& events = shared->events;
  const int task = taskSpawnFn("tCwRoad", 120, 0, 8000, [shared, ch] {
    while (!shared->stop) {
      // One registration gives one event, so the task registers anew on every turn, also after a
      // timeout.
      ch->enableCWMeasEvent(taskIdSelf());
      UINT32 got = 0;
      if (eventReceive(0x800, EVENTS_WAIT_ANY, 5, &got) == OK) ++shared->events;
    }
    // Takes the registration back before the task ends, so that the engine does not go on
    // signalling a task id that is gone.
    ch->enableCWMeasEvent(0);
  });
  ASSERT_NE(task, ERROR);
  cwStuff->enableCWOnChannel(CHANNEL_A, true);
  mp->CWSetChopRate(0);  // W-series rate: 436 pairs per second
  mp->CWSetChopRate(5);  // chopper and its interrupt on
  const unsigned pairs = env->fpga->chopPairs(0);
  EXPECT_TRUE(eventually([&] { return events.load() >= 3; }));
  shared->stop = true;
  EXPECT_EQ(taskWaitEnd(task, 10 * sysClkRateGet()), OK);
  EXPECT_GT(env->fpga->chopPairs(0) - pairs, 10u);
  EXPECT_EQ(ch->resultValid.load(), 1u);
  // A hundredth of the high-gain reading (truncated to 24 bits on the way in).
  EXPECT_NEAR(static_cast<int32_t>(ch->getLastCWMeas(false)), 0.2 * 0.01 * 2147483648.0, 1000.0);
}

TEST_F(CwEngineTest, OverRangeInterruptStopsItselfAndAsksTheChannelForARangeChange) {
  useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_PELLIN);
  // Cleared first, so that the 1 awaited below can only come from this over-range.
  mp->overloaded = 0;
  const int32_t holdoff = channelA->tempReadHoldoff.load();
  env->fpga->settableSignal(0).setCwOverRange(true);
  mp->EnableOverRangeInterrupt();
  mp->CWSetChopRate(0);
  mp->CWSetChopRate(5);
  EXPECT_TRUE(eventually([&] { return mp->overloaded.load() == 1; }));
  // The simulated over-range stays set, so the source would keep asking for the interrupt if the
  // handler left its enable bit on.
  EXPECT_EQ(env->fpga->interruptEnable() & 0x20, 0) << "the handler switched its source off";
  EXPECT_GE(channelA->tempReadHoldoff.load(), holdoff + 2);
  // The channel task's range change drives the chopper itself: the test touches it only afterwards,
  // and reads the range while the task is held in its pause.
  EXPECT_TRUE(eventually([&] {
    // Each attempt pauses the channel task, reads the range, and releases it again. Waiting for
    // paused to fall back to 0 keeps the next attempt from taking the old pause for a new one.
    eventSend(channelA->taskId.load(), PAUSE_EVENT);
    if (!eventually([] { return channelA->paused.load() == 1; })) return false;
    const bool done = channelA->sensorRecord->sensorRange == RANGE_UPPER && channelA->pendingOverRangeRange.load() == 0;
    semGive(channelA->pauseSem);
    return eventually([] { return channelA->paused.load() == 0; }) && done;
  })) << "event 0x80 with range request 2 reached the channel task";
  mp->CWSetChopRate(4);
  env->fpga->settableSignal(0).setCwOverRange(false);
  useSensor(channelA, SENSOR_KIND_NONE, SENSOR_NONE);
  mp->overloaded = 0;
}

TEST_F(CwEngineTest, TriggerOutputWaitsForEveryEnabledChannel) {
  auto send = [](uint8_t m) {
    const char c = static_cast<char>(m);
    ASSERT_EQ(msgQSend(trigOutMsgQ, &c, 1, WAIT_FOREVER, MSG_PRI_NORMAL), OK);
  };
  auto toggles = [&] { return env->fpga->trigOutToggles(); };
  ExtTrigSync* sync = cwStuff->extTrigSync;
  unsigned base = toggles();
  send(TRIG_OUT_SYNC_A);
  send(TRIG_OUT_SYNC_B);
  send(TRIG_OUT_DONE_A);
  // Seeing A's bit proves that the report was handled, so the unchanged toggle count below is a
  // real answer and not just a message still in the queue.
  ASSERT_TRUE(eventually([&] { return sync->reportedChannels.load() == 1u; }));
  EXPECT_EQ(toggles(), base) << "channel B has not reported";
  send(TRIG_OUT_DONE_B);
  EXPECT_TRUE(eventually([&] { return toggles() == base + 1; }));
  EXPECT_EQ(sync->reportedChannels.load(), 0u);

  send(TRIG_OUT_STOP_B);
  // The stop message may still be queued here, but no report is pending, so it cannot toggle the
  // output. Messages of equal priority keep their order, so B is out before A reports.
  base = toggles();
  send(TRIG_OUT_DONE_A);
  send(TRIG_OUT_DONE_A);
  EXPECT_TRUE(eventually([&] { return toggles() == base + 2; })) << "with A only every report toggles";
  // Leaves no channel enabled in the synchroniser, which lives on after this test.
  send(TRIG_OUT_STOP_A);
  EXPECT_TRUE(eventually([&] { return sync->enabledChannels.load() == 0u; }));
}

}  // namespace
