// The 10 Hz interval task: idle until started, one period at once and then one every 10 ticks,
// start and stop together, the automatic-calibration restore timer, and the tick conversion.
// The restore tests run the clock fast so that 200 periods pass in a second or two.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/tests/manager_env.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/drivers/channelHead.h"
#include "src/drivers/pit.h"

namespace {

// What the callouts saw: per period, the period count, the tick and channel 1's timer state
// left by the period before.
struct Seen {
  uint32_t count;
  ULONG tick;
  uint8_t restoreFlag;
  uint32_t restoreCounter;
  uint8_t calAuto;
};
std::mutex seenMutex;
std::vector<Seen> seen;
std::atomic<uint32_t> resetAt{0};   // period at which callout 1 restarts channel 1's timer

uint8_t calAuto(int channel) {
  uint8_t v = 0;
  istateHandle->lockedGet(istateHandle, IST_cal_auto, &v, channel, nox_BOOLEAN);
  return v;
}

void recordingCallout(uint32_t count) {
  if (resetAt != 0 && count == resetAt) pit_restartCounter2(pit);
  ChannelHead* a = channelHeads[0];
  Seen s{count, tickGet(), a ? a->autoCalRestore.load() : uint8_t(0), pit->restoreCounter2.load(),
         calAuto(0)};
  std::lock_guard<std::mutex> g(seenMutex);
  seen.push_back(s);
}

size_t seenCount() {
  std::lock_guard<std::mutex> g(seenMutex);
  return seen.size();
}

// Waits (bounded) until the callouts have seen `n` periods.
bool waitPeriods(size_t n, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (seenCount() < n) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// One manager (for the instrument state) and one interval object for the whole program, as in
// the firmware; each test starts from a stopped, cleared object.
class PitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (pit != nullptr) return;
    new TestHardware;   // lives as long as the manager: to the end of the program
    ASSERT_TRUE(NoxInit());
    ASSERT_NE(istateHandle, nullptr);
    pit = pit_create();
    ASSERT_NE(pit, nullptr);
  }
  void SetUp() override {
    ASSERT_EQ(sysClkRateSet(ticksPerSecond()), OK);
    if (pit_taskID <= 0) {
      ASSERT_GT(pit_initialise(pit), 0);
    }
    pit->callout1 = recordingCallout;
    resetAt = 0;
    std::lock_guard<std::mutex> g(seenMutex);
    seen.clear();
  }
  void TearDown() override {
    pit_stop(pit);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pit->callout1 = pit_nullCallout;
    channelHeads[0] = nullptr;
    sysClkRateSet(100);
  }
  virtual int ticksPerSecond() { return 100; }
};

TEST_F(PitTest, FieldsAfterInitialise) {
  EXPECT_EQ(pit->ticksPerSecond, 100);
  EXPECT_EQ(pit->usPerTick, 10000);
  EXPECT_EQ(pit->callout2.load(), pit_nullCallout);
  EXPECT_EQ(pit->initialise, pit_initialise);
  EXPECT_EQ(pit->ticksPer_uS, pit_ticksPer_uS);
  EXPECT_STREQ(taskName(pit_taskID), "10Hz proc");
  int priority = 0;
  ASSERT_EQ(taskPriorityGet(pit_taskID, &priority), OK);
  EXPECT_EQ(priority, 100);
}

TEST_F(PitTest, NoPeriodBeforeStartThenOneAtOnceAndOneEveryTenTicks) {
  const uint32_t before = pit->periodCount;
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(seenCount(), 0u);
  EXPECT_EQ(pit->periodCount.load(), before);

  const ULONG started = tickGet();
  ASSERT_EQ(pit_start(pit), OK);
  EXPECT_EQ(pit->running.load(), 1u);
  ASSERT_TRUE(waitPeriods(4));
  std::vector<Seen> s;
  {
    std::lock_guard<std::mutex> g(seenMutex);
    s = seen;
  }
  // The first period runs on the start event itself, well before one period has passed.
  EXPECT_LT(s[0].tick - started, 10u);
  EXPECT_EQ(s[0].count, before + 1);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(s[i].count, s[i - 1].count + 1);
    EXPECT_GE(s[i].tick - s[i - 1].tick, 10u) << i;
  }

  ASSERT_EQ(pit_stop(pit), OK);
  EXPECT_EQ(pit->running.load(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const size_t stopped = seenCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(seenCount(), stopped);
}

TEST_F(PitTest, StartAndStopSentTogetherKeepItRunning) {
  ASSERT_EQ(eventSend(pit_taskID, PIT_EVENT_START | PIT_EVENT_STOP), OK);
  EXPECT_TRUE(waitPeriods(3, 5));
}

TEST_F(PitTest, AnOtherEventProcessesAPeriodWithoutStarting) {
  ASSERT_EQ(eventSend(pit_taskID, 0x100), OK);
  ASSERT_TRUE(waitPeriods(1, 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(seenCount(), 1u);
}

TEST(PitConversion, TicksPerMicroseconds) {
  Pit_Tag* p = pit_create();
  p->usPerTick = 10000;
  struct Case {
    uint32_t us;
    int ticks;
  } cases[] = {{1, 2},           {9999, 2},        {10000, 2},      {10001, 1},
               {15000, 1},       {19999, 1},       {20000, 2},      {100000, 10},
               {200000, 20},     {1234567, 123},   {90000000, 9000}};
  for (const Case& c : cases) EXPECT_EQ(pit_ticksPer_uS(p, c.us), c.ticks) << c.us;
  delete p;
}

// The restore timer with a fast clock: 5 ms periods.
class PitRestoreTest : public PitTest {
 protected:
  int ticksPerSecond() override { return 2000; }
  void SetUp() override {
    PitTest::SetUp();
    pit_restartCounter2(pit);
    const uint8_t off = 0;
    istateHandle->lockedSet(istateHandle, IST_cal_auto, &off, 0, nox_BOOLEAN);
    channel.autoCalRestore = 1;
    channelHeads[0] = &channel;
  }
  // The first recorded period whose callout saw automatic calibration on again.
  const Seen* firstRestored() {
    std::lock_guard<std::mutex> g(seenMutex);
    for (const Seen& s : seen)
      if (s.calAuto) return &s;
    return nullptr;
  }
  ChannelHead channel;
};

TEST_F(PitRestoreTest, RestoresAutomaticCalibrationAfterExactly200Periods) {
  ASSERT_EQ(pit_start(pit), OK);
  ASSERT_TRUE(waitPeriods(205));
  pit_stop(pit);
  std::lock_guard<std::mutex> g(seenMutex);
  const uint32_t first = seen[0].count;
  for (const Seen& s : seen) {
    const uint32_t done = s.count - first;   // periods processed before this callout
    if (done < 200) {
      EXPECT_EQ(s.calAuto, 0) << done;
      EXPECT_EQ(s.restoreFlag, 1) << done;
      EXPECT_EQ(s.restoreCounter, done);
    } else {
      EXPECT_EQ(s.calAuto, 1) << done;
      EXPECT_EQ(s.restoreFlag, 0) << done;
      EXPECT_EQ(s.restoreCounter, 200u) << done;   // not reset by the restore
    }
  }
}

TEST_F(PitRestoreTest, ARestartAtPeriod150StartsTheCountAgain) {
  ASSERT_EQ(pit_start(pit), OK);
  ASSERT_TRUE(waitPeriods(1));
  {
    std::lock_guard<std::mutex> g(seenMutex);
    resetAt = seen[0].count + 149;   // the 150th period of the run
  }
  ASSERT_TRUE(waitPeriods(360));
  pit_stop(pit);
  std::lock_guard<std::mutex> g(seenMutex);
  const uint32_t first = seen[0].count;
  for (const Seen& s : seen) {
    const uint32_t done = s.count - first;
    // The reset runs in the callout of period 150, before that period's count: 200 more periods
    // from there restore on the 349th.
    EXPECT_EQ(s.calAuto, done >= 349 ? 1 : 0) << done;
  }
}

}  // namespace
