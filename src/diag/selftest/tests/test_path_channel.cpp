// The peak-path test and its self-test entries against a channel whose task is a small stand-in:
// it hands back every event through the channel's own completion (so the handshake of a channel
// with a sensor works) and, for a zero, either ends it with the path values a fixture gives or
// never ends it. No motherboard: the measurement path's hardware calls are skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "generated/params/istate_params.h"
#include "framework/semeval/fcode.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "src/diag/selftest/selftest.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"
#include "src/scpi/channel_events.h"

namespace {

// What the stand-in's zero leaves in the channel.
struct PathValues {
  float lowGain = 0.45f, highGain = 14.0f;
  float zeroLo = 0.0f, zeroHi = 0.0f;
};

uint32_t q31Of(float f) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<double>(f) * 2147483648.0)); }

class StandInTask {
 public:
  explicit StandInTask(Channel* c) : c_(c) {
    tid_ = taskSpawnFn("tStandIn", 100, 0, 20000, [this] { run(); });
    c_->taskId = tid_;
  }
  ~StandInTask() {
    stop_ = true;
    eventSend(tid_, PAUSE_EVENT);
    EXPECT_TRUE(eventually([this] { return ended_.load(); })) << "the stand-in task ended";
    c_->taskId = 0;
  }
  void answerZero(bool on, PathValues v = {}) {
    std::lock_guard<std::mutex> g(m_);
    answer_ = on;
    values_ = v;
  }
  std::vector<uint32_t> events() {
    std::lock_guard<std::mutex> g(m_);
    return events_;
  }
  // The zero's view of the locks: whether another task could take the sensor-update lock.
  bool updateLockFreeAtZero() { return updateLockFreeAtZero_.load(); }

 private:
  void run() {
    while (!stop_) {
      UINT32 got = 0;
      if (eventReceive(CHANNEL_EVENTS_WITH_SENSOR, EVENTS_WAIT_ANY, 10, &got) != OK) continue;
      for (uint32_t bit = 1; bit <= AUTOSCALE_EVENT; bit <<= 1) {
        if ((got & bit) == 0 || bit == PAUSE_EVENT) continue;
        PathValues v;
        bool answer;
        {
          std::lock_guard<std::mutex> g(m_);
          events_.push_back(bit);
          answer = answer_;
          v = values_;
        }
        if (bit == ZERO_AND_CAL_EVENT) {
          // As the channel's zero does, it takes the sensor-update lock itself.
          const bool free = semTake(c_->calibrationSem, sysClkRateGet() / 5) == OK;
          if (free) semGive(c_->calibrationSem);
          updateLockFreeAtZero_ = free;
          if (!answer || !free) continue;   // a zero that never ends
          c_->peakPathLoGain = v.lowGain;
          c_->peakPathHiGain = v.highGain;
          c_->sensorRecord->peakZero[0] = q31Of(v.zeroLo);
          c_->sensorRecord->peakZero[1] = q31Of(v.zeroHi);
          c_->tempUpdateEnabled = 1;
          semGive(c_->zeroCalDoneSem);
        } else {
          c_->channel_onEventComplete(bit);
        }
      }
    }
    ended_ = true;
  }

  Channel* c_;
  int tid_ = 0;
  std::atomic<bool> stop_{false}, ended_{false}, updateLockFreeAtZero_{false};
  std::mutex m_;
  bool answer_ = true;
  PathValues values_;
  std::vector<uint32_t> events_;
};

// Whether a task other than the caller can take a lock now.
bool freeForAnotherTask(SEM_ID lock) {
  std::atomic<int> result{-1};
  taskSpawnFn("tLockProbe", 100, 0, 10000, [&] {
    const bool free = semTake(lock, NO_WAIT) == OK;
    if (free) semGive(lock);
    result = free ? 1 : 0;
  });
  EXPECT_TRUE(eventually([&] { return result.load() >= 0; })) << "the lock probe answered";
  return result.load() == 1;
}

class PathChannelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    if (channelA == nullptr) {
      channelA = new Channel(CHANNEL_A);   // lives for the program, as the channels do
      channels[0] = channelA;
    }
  }
  void SetUp() override {
    c = channelA;
    savedTimeout = scpi_handshakeTimeoutMs.load();
    // Room for a loaded host's stand-in task; the cases whose waits expire shorten it.
    scpi_handshakeTimeoutMs = 30000;
    c->sensorRecord->kind = SENSOR_KIND_EEPROM;
    c->initiationMode = INITIATION_CONTINUOUS;
    c->measMode = AVERAGE_MODE;
    c->tempUpdateEnabled = 1;
    writeEnum(IST_trig_source, 0, 3);
    task = std::make_unique<StandInTask>(c);
  }
  void TearDown() override {
    task.reset();
    scpi_handshakeTimeoutMs = savedTimeout;
  }
  // The channel as the test found it, and both locks free for its task.
  void expectChannelGivenBack() {
    EXPECT_EQ(c->sensorRecord->kind.load(), SENSOR_KIND_EEPROM);
    EXPECT_EQ(c->measMode.load(), AVERAGE_MODE);
    EXPECT_EQ(readEnum(IST_trig_source, 0), 3);
    EXPECT_TRUE(freeForAnotherTask(c->sensorChangeSem)) << "sensor-change lock";
    EXPECT_TRUE(freeForAnotherTask(c->calibrationSem)) << "sensor-update lock";
  }
  Channel* c = nullptr;
  int savedTimeout = 0;
  std::unique_ptr<StandInTask> task;
};

// Single-mode switch first, the zero, then single, mode and continuous again, as a continuous
// channel with a sensor is given back.
const std::vector<uint32_t> kPeakPathEvents = {TRIGGERED_MODE_EVENT, ZERO_AND_CAL_EVENT, TRIGGERED_MODE_EVENT,
                                               MODE_EVENT, CONTINUOUS_MODE_EVENT};

TEST_F(PathChannelTest, APassingPeakPathGivesTheChannelBackAndLeavesTemperatureUpdatesOff) {
  uint8_t answer = 9;
  Nox_IntAlignStruct sfx{};
  sfx.suffix[0] = 1;
  ASSERT_EQ(hap_OK, checkPeakPath(&answer, &sfx));
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(task->events(), kPeakPathEvents);
  EXPECT_TRUE(task->updateLockFreeAtZero()) << "the zero takes the sensor-update lock itself";
  EXPECT_EQ(c->tempUpdateEnabled.load(), 0);
  expectChannelGivenBack();
}

// A temperature update in progress holds the sensor-update lock across the 10 Hz ticks, which
// wake it only while the channel has an EEPROM sensor. The test changes the sensor kind only
// once that update is over, so the update ends and the zero gets the lock.
TEST_F(PathChannelTest, APeakPathWaitsForATemperatureUpdateInProgress) {
  std::atomic<bool> stop{false}, holding{false}, done{false};
  std::atomic<int> ticks{0};
  const int ticker = taskSpawnFn("tTickStandIn", 100, 0, 10000, [&] {
    while (!stop) {
      if (c->sensorRecord->kind.load() == SENSOR_KIND_EEPROM) ++ticks;
      taskDelay(1);
    }
  });
  taskSpawnFn("tTempStandIn", 100, 0, 10000, [&] {
    semTake(c->calibrationSem, WAIT_FOREVER);
    holding = true;
    const int start = ticks.load();
    while (ticks.load() < start + 10 && !stop) taskDelay(1);   // the table, piece by piece
    semGive(c->calibrationSem);
    done = true;
  });
  EXPECT_TRUE(eventually([&] { return holding.load(); }));
  uint8_t answer = 9;
  Nox_IntAlignStruct sfx{};
  sfx.suffix[0] = 1;
  ASSERT_EQ(hap_OK, checkPeakPath(&answer, &sfx));
  stop = true;
  EXPECT_TRUE(eventually([&] { return done.load(); }));
  taskWaitEnd(ticker, sysClkRateGet());
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(task->updateLockFreeAtZero()) << "the update ended before the zero";
  expectChannelGivenBack();
}

// Each value against its window, in double precision: a single-precision reading just inside a
// limit passes, the float nearest the limit may lie outside it.
TEST_F(PathChannelTest, EachPeakPathValueFailsOutsideItsWindow) {
  struct Case {
    const char* what;
    PathValues v;
    int passed;
  } cases[] = {
      {"all inside", {0.45f, 14.0f, 0.0f, 0.0f}, 1},
      {"low gain below", {0.41f, 13.0f, 0.0f, 0.0f}, 0},
      {"low gain 0.42f lies below 0.42", {0.42f, 13.0f, 0.0f, 0.0f}, 0},
      {"low gain just inside", {0.4201f, 13.0f, 0.0f, 0.0f}, 1},
      {"high gain above", {0.48f, 15.1f, 0.0f, 0.0f}, 0},
      {"gain ratio below", {0.48f, 13.5f, 0.0f, 0.0f}, 0},   // 28.1
      {"gain ratio above", {0.42001f, 14.0f, 0.0f, 0.0f}, 0}, // 33.3
      {"first zero word above", {0.45f, 14.0f, 0.48f, 0.0f}, 0},
      {"second zero word below", {0.45f, 14.0f, 0.0f, -0.51f}, 0},
      {"zero words at their inner limits", {0.45f, 14.0f, 0.47f, -0.5f}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    task->answerZero(true, k.v);
    EXPECT_EQ(testPeakPath(c), k.passed);
  }
  expectChannelGivenBack();
}

// A zero that never ends: the entry fails as no response after the time-out, having given the
// channel back and released both locks.
TEST_F(PathChannelTest, AZeroThatNeverEndsFailsAfterTheTimeOutWithTheLocksFree) {
  task->answerZero(false);
  scpi_handshakeTimeoutMs = 400;
  const auto start = std::chrono::steady_clock::now();
  const result_t r = selfTestChAPeakPath();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.failed, 1);
  ASSERT_EQ(r.numLines, 2);
  EXPECT_STREQ(r.lines[0], "Failed");
  EXPECT_STREQ(r.lines[1], "No respns.");
  EXPECT_LT(took, std::chrono::seconds(10)) << "the wait is bounded by the handshake time-out";
  EXPECT_EQ(task->events(), kPeakPathEvents);
  expectChannelGivenBack();
  EXPECT_EQ(c->initiationMode.load(), INITIATION_CONTINUOUS);
}

// The entry holds the sensor-change lock for the whole test: a sensor change that holds it stops
// the entry, within the time-out, as no response, and the channel is not touched.
TEST_F(PathChannelTest, TheEntryWaitsBoundedlyForASensorChange) {
  ASSERT_EQ(OK, semTake(c->sensorChangeSem, NO_WAIT));
  scpi_handshakeTimeoutMs = 400;
  const result_t r = selfTestChAPeakPath();
  semGive(c->sensorChangeSem);
  EXPECT_EQ(r.failed, 1);
  EXPECT_STREQ(r.lines[1], "No respns.");
  EXPECT_TRUE(task->events().empty());
}

// A channel whose object does not exist, and a suffix the query cannot take.
TEST_F(PathChannelTest, AMissingChannelIsReported) {
  const result_t r = selfTestChBPeakPath();
  EXPECT_EQ(r.failed, 1);
  EXPECT_STREQ(r.lines[0], "Failed");
  EXPECT_STREQ(r.lines[1], "No respns.");
  uint8_t answer = 7;
  Nox_IntAlignStruct sfx{};
  sfx.suffix[0] = 2;
  EXPECT_EQ(HAP_HARDWARE_MISSING, checkPeakPath(&answer, &sfx));
  sfx.suffix[0] = 3;
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, checkCWPath(&answer, &sfx));
  EXPECT_EQ(answer, 7);
}

// A Quiggle sensor: the CW check answers passed at once, without a zero.
TEST_F(PathChannelTest, TheCwCheckSkipsAQuiggleSensor) {
  const sensor_type_t type = c->sensorRecord->type.load();
  c->sensorRecord->type = SENSOR_QUIGGLE;
  uint8_t answer = 9;
  Nox_IntAlignStruct sfx{};
  sfx.suffix[0] = 1;
  EXPECT_EQ(hap_OK, checkCWPath(&answer, &sfx));
  c->sensorRecord->type = type;
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(task->events().empty());
}

}  // namespace
