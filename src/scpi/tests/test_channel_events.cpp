// The channel sends, the data wait and the device clear against the real channel tasks "CHA"
// and "CHB" (channel A has a sensor, channel B none unless a test gives one).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "manager/NoxRemote.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/tests/meas_env.h"
#include "src/meas/v2p_xlate.h"
#include "src/meas/window.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/measure_bodies.h"

namespace {

using Clock = std::chrono::steady_clock;

// The oldest queued error's number and text, or 0 and "" with an empty queue.
std::pair<int, std::string> nextError() {
  char text[256] = {};
  int16_t number = 0;
  hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
  return {number, text};
}

bool errorQueued(const char* fragment) {
  for (int i = 0; i < 20; ++i) {
    const auto [number, text] = nextError();
    if (number == 0) return false;
    if (std::strstr(text.c_str(), fragment) != nullptr) return true;
  }
  return false;
}

// Bound of the wait for a blocked task that is to end, with room for a loaded host: the wait
// ends as soon as the task does.
constexpr int kEnds = 30000;

// Runs body in a thread and tells whether it ended within the time.
class Blocked {
 public:
  explicit Blocked(std::function<void()> body)
      : thread_([this, body] {
          body();
          done_ = true;
        }) {}
  ~Blocked() {
    if (thread_.joinable()) thread_.join();
  }
  bool endsWithin(int milliseconds) { return eventually([this] { return done_.load(); }, milliseconds); }
  bool done() const { return done_.load(); }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class ChannelEventsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(true);
    ASSERT_NE(channelA, nullptr);
    ASSERT_NE(channelB, nullptr);
  }
  void SetUp() override {
    // A sensed result runs the real CW cycle: the analog type D sensor with its built-in tables.
    sensor* s = channelA->sensorRecord;
    s->setDetection(s, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
    s->analogV2P = &D_type_V2P;
    s->cwPeriod = 218;
    s->selectAutoAverageTables(s);
    s->setAutoAverageBreakpoints(s, s->avgBreaks);
    for (Channel* c : channels) {
      c->initiationMode = INITIATION_TRIGGERED;
      c->speedState = 0;
      c->newResult = 0;
      c->dataValid = 0;
      c->measInProgress = 0;
      c->abortRequested = 0;
      c->autoLevelDone = 0;
      c->trig->acquisitionMode = 0;
      c->fastMeasBuffer->alreadyRead = 0;
    }
    // The loop takes the sensor's wider event mask once a bit of the narrower one wakes it.
    pause(channelA);
    release(channelA);
    scpi_handshakeTimeoutMs = 60 * 1000;
    scpi_dataWaitTimeoutTicks = 5 * sysClkRateGet();   // a lost release fails in seconds
    eventClear();
    hrScpiHandle->clearStatus(hrScpiHandle);
  }
  void TearDown() override {
    for (Channel* c : channels) {
      c->dataWaiterTask = 0;
      c->zeroCalWaiterTask = 0;
      c->measInProgress = 0;
    }
    sensorRemoved(channelB->sensorRecord);
    eventClear();
  }
  static void pause(Channel* c) {
    eventSend(c->taskId.load(), PAUSE_EVENT);
    ASSERT_TRUE(eventually([c] { return c->paused.load() == 1; }));
  }
  static void release(Channel* c) {
    semGive(c->pauseSem);
    ASSERT_TRUE(eventually([c] { return c->paused.load() == 0; }));
  }
  static window* windowOf(int n) { return calc_instance()->windows[n]; }
  static uint16_t questionablePowerEvent() {
    int16_t v = 0;
    stat_ques_pow_summ_even_q(hrScpiHandle, &v);
    return static_cast<uint16_t>(v);
  }
};

TEST_F(ChannelEventsTest, WaitingSendReturnsOnlyAfterTheChannelHandledTheBit) {
  pause(channelA);
  STATUS result = ERROR;
  Blocked sender([&] { result = scpi_sendEventToChannelAndWait(channelA, SPEED_EVENT); });
  ASSERT_TRUE(eventually([] { return channelA->handshakeWaiter.load() != 0; }));
  EXPECT_FALSE(sender.endsWithin(100));
  release(channelA);
  ASSERT_TRUE(sender.endsWithin(kEnds));
  EXPECT_EQ(result, OK);
  EXPECT_EQ(channelA->handshakeWaiter.load(), 0);
}

TEST_F(ChannelEventsTest, WaitingSendFromAChannelTaskOrTheFrontPanelOrToNoSensorOnlySends) {
  // Channel B has no sensor; "CHB" and "FPAN" stand for the channel task and the front panel.
  const struct {
    const char* task;
    Channel* target;
  } rows[] = {{"CHB", channelA}, {"FPAN", channelA}, {"tConnX", channelB}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.task);
    pause(r.target);
    std::atomic<bool> done{false};
    STATUS result = ERROR;
    taskSpawnFn(r.task, 130, 0, 90000, [&] {
      result = scpi_sendEventToChannelAndWait(r.target, SPEED_EVENT);
      done = true;
    });
    // Returns although the channel cannot handle the bit, without registering a handshake.
    EXPECT_TRUE(eventually([&] { return done.load(); }, 2000));
    EXPECT_EQ(result, OK);
    EXPECT_EQ(r.target->handshakeWaiter.load(), 0);
    ASSERT_EQ(semTake(scpiGuardSemaphore, NO_WAIT), OK);
    semGive(scpiGuardSemaphore);
    release(r.target);
  }
}

TEST_F(ChannelEventsTest, WaitingSendsToBothChannelsFromTwoTasksAreServedOneAfterTheOther) {
  channelB->sensorRecord->setDetection(channelB->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
  pause(channelA);
  pause(channelB);
  Blocked toA([] { scpi_sendEventToChannelAndWait(channelA, SPEED_EVENT); });
  ASSERT_TRUE(eventually([] { return channelA->handshakeWaiter.load() != 0; }));
  Blocked toB([] { scpi_sendEventToChannelAndWait(channelB, SPEED_EVENT); });
  // The second send waits for the guard: it has not even registered with channel B.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(channelB->handshakeWaiter.load(), 0);
  release(channelB);   // channel B is free, yet the send to it still waits for the first one
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(toB.done());
  release(channelA);
  EXPECT_TRUE(toA.endsWithin(kEnds));
  EXPECT_TRUE(toB.endsWithin(kEnds));
}

TEST_F(ChannelEventsTest, BoundedHandshakeExpiresReportsAndFreesTheGuard) {
  scpi_handshakeTimeoutMs = 100;
  pause(channelA);   // the channel never gets to the bit
  const auto start = Clock::now();
  EXPECT_EQ(scpi_sendEventToChannelAndWait(channelA, SPEED_EVENT), ERROR);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(channelA->handshakeWaiter.load(), 0);
  EXPECT_TRUE(errorQueued("did not complete"));
  // The guard is free: another waiting send (to a channel without sensor, plain) and a guarded
  // one both go through once the channel runs again.
  release(channelA);
  ASSERT_EQ(semTake(scpiGuardSemaphore, NO_WAIT), OK);
  semGive(scpiGuardSemaphore);
  EXPECT_EQ(scpi_sendEventToChannelAndWait(channelA, OFFSET_EVENT), OK);
}

// A sensor removed while a waiting send's event is still pending: the channel's loop without a
// sensor leaves a trigger-settings event pending for the next sensor, so that send ends without
// the handshake (as a send to a channel without a sensor does) instead of waiting out its bound
// and reporting; a speed event the loop takes without a sensor is still waited for.
TEST_F(ChannelEventsTest, AWaitingSendEndsWhenTheSensorGoesAndTheChannelCannotTakeItsEvent) {
  struct Case {
    const char* name;
    uint32_t event;
    bool endsWithoutTheChannel;
  } cases[] = {{"trigger settings", TRIG_SETTINGS_EVENT, true}, {"speed", SPEED_EVENT, false}};
  sensor* s = channelA->sensorRecord;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    pause(channelA);   // the channel does not get to the bit before the sensor goes
    STATUS result = ERROR;
    {
      Blocked send([&] { result = scpi_sendEventToChannelAndWait(channelA, k.event); });
      ASSERT_TRUE(eventually([] { return channelA->handshakeWaiter.load() != 0; }));
      EXPECT_FALSE(send.endsWithin(300)) << "a send with the sensor present waits";
      sensorRemoved(s);
      EXPECT_EQ(k.endsWithoutTheChannel, send.endsWithin(1500));
      s->setDetection(s, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
      release(channelA);
      EXPECT_TRUE(send.endsWithin(kEnds));
    }
    EXPECT_EQ(result, OK);
    EXPECT_EQ(channelA->handshakeWaiter.load(), 0);
    EXPECT_FALSE(errorQueued("did not complete"));
  }
}

TEST_F(ChannelEventsTest, ZeroRequestWaitsForItsEndWithinItsBound) {
  scpi_zeroCalTimeoutMs = 100;
  while (semTake(channelA->zeroCalDoneSem, NO_WAIT) == OK) {
  }
  channelA->zeroCalCommand = 0;
  pause(channelA);   // the zero never gets to run
  const auto start = Clock::now();
  EXPECT_EQ(scpi_sendEventToChannel(channelA, ZERO_AND_CAL_EVENT), ERROR);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(errorQueued("zero/calibration did not end"));
  release(channelA);
  // With the channel running the request returns once the channel has handled it.
  ASSERT_TRUE(eventually([] { return semTake(channelA->zeroCalDoneSem, NO_WAIT) == OK; }));
  scpi_zeroCalTimeoutMs = 5000;
  EXPECT_EQ(scpi_sendEventToChannel(channelA, ZERO_AND_CAL_EVENT), OK);
  scpi_zeroCalTimeoutMs = 120 * 1000;
}

TEST_F(ChannelEventsTest, DataWaitAnswersAtOnceOrWaitsByAcquisitionMode) {
  channelA->newResult = 1;
  channelA->dataValid = 1;
  channelA->measInProgress = 1;
  struct Case {
    int32_t acquisition;
    uint8_t alreadyRead;
    bool atOnce;
  } cases[] = {{0, 1, true}, {1, 0, true}, {1, 1, false}, {2, 1, false}};
  for (const Case& k : cases) {
    channelA->trig->acquisitionMode = k.acquisition;
    channelA->fastMeasBuffer->alreadyRead = k.alreadyRead;
    channelA->initiationMode = INITIATION_CONTINUOUS;
    HapCode result = hap_fail;
    Blocked waiter([&] { result = scpi_waitForDataAvailable(0, windowOf(0)); });
    if (!k.atOnce) {
      EXPECT_FALSE(waiter.endsWithin(100)) << k.acquisition;
      eventSend(channelA->taskId.load(), MEAS_COMPLETE_EVENT);   // the next result
    }
    EXPECT_TRUE(waiter.endsWithin(k.atOnce ? 500 : kEnds)) << k.acquisition;
    EXPECT_EQ(result, hap_OK);
    EXPECT_EQ(channelA->dataWaiterTask.load(), 0);
    channelA->initiationMode = INITIATION_TRIGGERED;
  }
  EXPECT_EQ(nextError().first, 0);
}

TEST_F(ChannelEventsTest, DataWaitWithNothingToComeIsStaleAndReportedForItsWindow) {
  const uint16_t windowBit[4] = {1u << 3, 1u << 4, 1u << 7, 1u << 8};
  for (int w = 0; w < 4; ++w) {
    channelB->dataWaiterTask = 12345;
    const auto start = Clock::now();
    EXPECT_EQ(scpi_waitForDataAvailable(0, windowOf(w)), HAP_DATA_CORRUPT_OR_STALE);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(questionablePowerEvent(), windowBit[w]) << w;
    EXPECT_EQ(channelB->dataWaiterTask.load(), 0);
  }
}

TEST_F(ChannelEventsTest, DataWaitTimeOutIsReportedWithItsText) {
  scpi_dataWaitTimeoutTicks = 5;
  channelA->measInProgress = 1;
  EXPECT_EQ(scpi_waitForDataAvailable(0, windowOf(0)), hap_OK);
  EXPECT_EQ(channelA->dataWaiterTask.load(), 0);
  EXPECT_TRUE(errorQueued("scpi_waitForDataAvalaible: eventReceive for channel timed out"));
}

TEST_F(ChannelEventsTest, SensorUnpluggedDuringADataWaitIsReported) {
  channelA->measInProgress = 1;
  HapCode result = hap_fail;
  Blocked waiter([&] { result = scpi_waitForDataAvailable(0, windowOf(0)); });
  ASSERT_TRUE(eventually([] { return channelA->dataWaiterTask.load() != 0; }));
  sensorRemoved(channelA->sensorRecord);
  DCASNotify();   // ends the wait
  ASSERT_TRUE(waiter.endsWithin(kEnds));
  EXPECT_EQ(result, hap_OK);
  EXPECT_TRUE(errorQueued("scpi_waitForDataAvalaible: sensor dis-connected while waitng for data."));
}

TEST_F(ChannelEventsTest, DataWaitRacingTheResultNeverLosesTheWakeUp) {
  scpi_dataWaitTimeoutTicks = 3 * sysClkRateGet();
  channelA->initiationMode = INITIATION_CONTINUOUS;
  channelA->trig->acquisitionMode = 1;
  for (int round = 0; round < 150; ++round) {
    channelA->newResult = 0;
    channelA->dataValid = 0;
    channelA->measInProgress = 1;
    HapCode result = hap_fail;
    std::atomic<bool> go{false};
    std::thread waiter([&] {
      while (!go.load()) {
      }
      result = scpi_waitForDataAvailable(0, windowOf(0));
    });
    const auto start = Clock::now();
    go = true;
    eventSend(channelA->taskId.load(), MEAS_COMPLETE_EVENT);
    waiter.join();
    ASSERT_EQ(result, hap_OK) << round;
    ASSERT_LT(Clock::now() - start, std::chrono::seconds(2)) << "wake-up lost in round " << round;
    ASSERT_TRUE(eventually([] { return channelA->newResult.load() == 1; }));
  }
  channelA->initiationMode = INITIATION_TRIGGERED;
  EXPECT_EQ(nextError().first, 0);
}

// An abort that finds a measurement running waits for the channel's data event only: a window's
// or the other channel's event already in the caller's register stays there for its own wait.
TEST_F(ChannelEventsTest, AbortWaitConsumesOnlyItsChannelsEvent) {
  const int saved = scpi_abortTimeoutTicks.load();
  scpi_abortTimeoutTicks = 5;
  pause(channelA);   // nothing ends the measurement: the abort runs into its time-out
  channelA->measInProgress = 1;
  const UINT32 others = WINDOW_COMPLETE_EVENT | channelB->dataReadyEventBits;
  eventSend(taskIdSelf(), others | channelA->dataReadyEventBits);   // A's stale event is drained
  EXPECT_EQ(scpi_abort(0), hap_OK);
  EXPECT_TRUE(errorQueued("scpi_abort: eventReceive for channel 0 timed out"));
  EXPECT_EQ(channelA->dataWaiterTask.load(), 0);
  EXPECT_EQ(channelA->abortRequested.load(), 0);
  UINT32 got = 0;
  EXPECT_EQ(eventReceive(others, EVENTS_WAIT_ALL, NO_WAIT, &got), OK);
  EXPECT_EQ(got, others);
  channelA->measInProgress = 0;
  release(channelA);
  scpi_abortTimeoutTicks = saved;
}

TEST_F(ChannelEventsTest, DeviceClearReleasesEveryKindOfWaiter) {
  struct Case {
    const char* what;
    std::function<void()> block;
    std::function<bool()> registered;
  };
  const Case cases[] = {
      {"waiting send",
       [] { scpi_sendEventToChannelAndWait(channelA, SPEED_EVENT); },
       [] { return channelA->handshakeWaiter.load() != 0; }},
      {"data",
       [] { scpi_waitForDataAvailable(0, windowOf(0)); },
       [] { return channelA->dataWaiterTask.load() != 0; }},
      {"window",
       [] {
         taskLock();
         window_addWaiter(windowOf(2), taskIdSelf());
         taskUnlock();
         UINT32 got = 0;
         eventReceive(WINDOW_COMPLETE_EVENT, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, WAIT_FOREVER, &got);
       },
       [] { return window_waiterCount(windowOf(2)) != 0; }},
      {"*OPC",
       [] {
         channelB->zeroCalWaiterTask = taskIdSelf();
         UINT32 got = 0;
         eventReceive(channelB->zeroCalDoneEventBits, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, WAIT_FOREVER, &got);
       },
       [] { return channelB->zeroCalWaiterTask.load() != 0; }},
  };
  for (const Case& k : cases) {
    pause(channelA);
    channelA->measInProgress = 1;
    Blocked waiter(k.block);
    ASSERT_TRUE(eventually(k.registered)) << k.what;
    EXPECT_FALSE(waiter.endsWithin(50)) << k.what;
    DCASNotify();
    EXPECT_TRUE(waiter.endsWithin(kEnds)) << k.what;
    release(channelA);
    channelB->zeroCalWaiterTask = 0;
  }
}

TEST_F(ChannelEventsTest, DeviceClearSetsTheAbortAndClearFlagsAndEndsPendingOperations) {
  channelA->measInProgress = 1;
  scpi_operationPending(0, 1);
  scpi_operationPending(1, 1);
  ASSERT_EQ(noOperationsPending.load(), 0);
  pause(channelA);   // the channel does not consume the abort meanwhile
  DCASNotify();
  EXPECT_EQ(channelA->abortRequested.load(), 1);
  EXPECT_EQ(channelB->abortRequested.load(), 0);   // nothing in progress there
  for (Channel* c : channels) {
    EXPECT_EQ(c->autoLevelDone.load(), 1);
    if (c->measPath->dsp != nullptr) {
      EXPECT_EQ(c->measPath->dsp->traceTransferCancel.load(), 1);
    }
  }
  EXPECT_EQ(noOperationsPending.load(), 1);
  release(channelA);
  // The give that found no waiting send is drained by the next one, which still waits its bit.
  pause(channelA);
  Blocked sender([] { scpi_sendEventToChannelAndWait(channelA, SPEED_EVENT); });
  EXPECT_FALSE(sender.endsWithin(100));
  release(channelA);
  EXPECT_TRUE(sender.endsWithin(kEnds));
}

TEST_F(ChannelEventsTest, DeviceClearMakesOnlyAFastBufferRunRereadItsTriggerSettings) {
  // The trigger-settings bit makes the channel re-read IST_trig_count into trigCount.
  const struct {
    int32_t measMode;
    uint8_t buffered;
    bool reread;
  } rows[] = {{2, 0, true}, {AVERAGE_MODE, 1, false}, {AVERAGE_MODE, 0, false}};
  uint16_t count = 7;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.measMode);
    pause(channelA);
    channelA->trigCount = 1;
    ++count;
    istateHandle->lockedSet(istateHandle, IST_trig_count, &count, 0, nox_U16);
    channelA->measMode = r.measMode;
    channelA->bufferedMode = r.buffered;
    DCASNotify();
    channelA->measMode = AVERAGE_MODE;
    channelA->bufferedMode = 0;
    release(channelA);
    scpi_sendEventToChannelAndWait(channelA, OFFSET_EVENT);   // handled after any 0x2000
    EXPECT_EQ(channelA->trigCount, r.reread ? count : 1);
  }
  const uint16_t one = 1;
  istateHandle->lockedSet(istateHandle, IST_trig_count, &one, 0, nox_U16);
}

TEST_F(ChannelEventsTest, DeviceClearOfAnyConnectionReachesTheChannels) {
  NoxRemoteConnection connection(nullptr, nullptr, ConnSockets, "tDclTest", 0);
  channelA->measInProgress = 1;
  scpi_operationPending(0, 1);
  HapCode result = hap_fail;
  Blocked waiter([&] { result = scpi_waitForDataAvailable(0, windowOf(0)); });
  ASSERT_TRUE(eventually([] { return channelA->dataWaiterTask.load() != 0; }));
  NoxRemoteConnection::DCAS_Notify(&connection);
  EXPECT_TRUE(waiter.endsWithin(kEnds));
  EXPECT_EQ(result, hap_OK);
  EXPECT_EQ(noOperationsPending.load(), 1);
}

TEST(ChannelTests, SelectorGroupsTestTheirChannels) {
  measTestEnvironment(true);
  channelA->newResult = 1;
  channelA->dataValid = 1;
  channelB->newResult = 1;
  channelB->dataValid = 0;
  channelB->measInProgress = 1;
  channelA->measInProgress = 0;
  struct Case {
    int selector;
    bool valid;
    bool inProgress;
  } cases[] = {{0, true, false}, {3, true, false}, {5, true, false}, {1, false, true}, {4, false, true},
               {6, false, true}, {8, false, false}, {11, false, false}};
  for (const Case& k : cases) {
    EXPECT_EQ(scpi_isDataValid(k.selector), k.valid) << k.selector;
    EXPECT_EQ(scpi_isMeasInProgress(k.selector), k.inProgress) << k.selector;
  }
  channelB->dataValid = 1;
  channelA->measInProgress = 1;
  EXPECT_TRUE(scpi_isDataValid(9));
  EXPECT_TRUE(scpi_isMeasInProgress(10));
  for (Channel* c : channels) {
    c->newResult = 0;
    c->dataValid = 0;
    c->measInProgress = 0;
  }
}

}  // namespace
