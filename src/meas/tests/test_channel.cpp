// The channel tasks "CHA" and "CHB" on the platform: the order in which the event loop takes a
// set of bits, what each bit does, the masks without a sensor, the handshake and the
// zero/calibration completion, each shown by its effect (a published result, the measurement
// interrupt's state, the CW set-up's path word, the display conditions).
#include <gtest/gtest.h>

#include "generated/params/istate_params.h"
#include "src/meas/istate_access.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/v2p_xlate.h"
#include "src/meas/tests/meas_env.h"
#include "src/scpi/channel_events.h"

namespace {

std::mutex reportMutex;
std::vector<HapCode> reports;

uint8_t recordReport(HapReporter*, HapCode code) {
  std::lock_guard<std::mutex> g(reportMutex);
  reports.push_back(code);
  return 0;
}

std::vector<HapCode> takeReports() {
  std::lock_guard<std::mutex> g(reportMutex);
  std::vector<HapCode> out;
  out.swap(reports);
  return out;
}

UINT32 receivedWithin(int milliseconds) {
  UINT32 got = 0;
  eventReceive(0xFFFF, EVENTS_WAIT_ANY, milliseconds * sysClkRateGet() / 1000 + 1, &got);
  return got;
}

class ChannelTaskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(true);
    ASSERT_NE(channelA, nullptr);
    ASSERT_NE(channelB, nullptr);
    ASSERT_NE(channelA->taskId.load(), 0);
    original = hrScpiHandle->reporter.report;
    hrScpiHandle->reporter.report = recordReport;
  }
  static void TearDownTestSuite() { hrScpiHandle->reporter.report = original; }
  void SetUp() override {
    giveSensor(channelA);
    channelA->initiationMode = INITIATION_TRIGGERED;
    channelA->speedState = 0;
    eventClear();
    takeReports();
  }
  void TearDown() override {
    channelA->speedState = 0;
    channelA->initiationMode = INITIATION_TRIGGERED;
    channelA->dataWaiterTask = 0;
    channelA->zeroCalWaiterTask = 0;
    channelA->dataValid = 0;
    sensorRemoved(channelB->sensorRecord);
    eventClear();
  }
  static void giveSensor(Channel* c) {
    c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
    c->sensorRecord->analogV2P = &D_type_V2P;
    c->sensorRecord->cwPeriod = 218;
    c->sensorRecord->selectAutoAverageTables(c->sensorRecord);
    c->sensorRecord->setAutoAverageBreakpoints(c->sensorRecord, c->sensorRecord->avgBreaks);
  }
  // Holds the channel in its pause until release(), so that bits sent meanwhile arrive at once.
  static void pause(Channel* c) {
    eventSend(c->taskId.load(), PAUSE_EVENT);
    ASSERT_TRUE(eventually([c] { return c->paused.load() == 1; }));
  }
  static void release(Channel* c) { semGive(c->pauseSem); }
  // Sends the bits at once and lets the loop handle them.
  static void run(Channel* c, uint32_t bits, int settleMs = 100) {
    pause(c);
    eventSend(c->taskId.load(), bits);
    release(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  }
  static Hr_ReportOp original;
};
Hr_ReportOp ChannelTaskTest::original = nullptr;

TEST_F(ChannelTaskTest, BitSetsAreTakenInTheFixedOrder) {
  struct Case {
    const char* what;
    uint32_t bits;
    channel_initiation_mode_t start;
    channel_initiation_mode_t end;
    bool measured;          // a CW cycle published a result
    int interruptEnabled;   // the measurement interrupt afterwards (-1: not looked at)
  } cases[] = {
      {"triggered then continuous", 0x1 | 0x2, INITIATION_TRIGGERED, INITIATION_CONTINUOUS, false, 1},
      {"continuous then triggered", 0x2 | 0x1, INITIATION_CONTINUOUS, INITIATION_CONTINUOUS, false, 1},
      {"triggered alone", 0x1, INITIATION_CONTINUOUS, INITIATION_TRIGGERED, false, 0},
      {"speed drops the pending result", 0x10 | 0x800, INITIATION_CONTINUOUS, INITIATION_CONTINUOUS, false, -1},
      {"offset drops the pending result", 0x8 | 0x800, INITIATION_CONTINUOUS, INITIATION_CONTINUOUS, false, -1},
      {"trigger settings drop the pending result", 0x2000 | 0x800, INITIATION_CONTINUOUS,
       INITIATION_CONTINUOUS, false, -1},
      {"a result in continuous mode is measured", 0x800, INITIATION_CONTINUOUS, INITIATION_CONTINUOUS, true, -1},
      {"a result in triggered mode is not", 0x800, INITIATION_TRIGGERED, INITIATION_TRIGGERED, false, -1},
      // The triggered measurement of 0x4 ends at once on the abort set below; the quick
      // calibration of 0x200 does nothing without a Quiggle sensor; the auto-scale of 0x10000
      // finds no signal (condition 34, looked at below).
      {"handling order", 0x10000 | 0x20 | 0x400 | 0x4 | 0x200, INITIATION_TRIGGERED,
       INITIATION_TRIGGERED, false, -1},
  };
  channelA->zeroCalCommand = 3;
  for (const Case& k : cases) {
    channelA->initiationMode = k.start;
    channelA->measPath->cwPathWord = 0;
    channelA->abortRequested = (k.bits & TRIGGER_EVENT) ? 1 : 0;
    taskLock();
    channelA->averageResult = 12345.0;
    taskUnlock();
    run(channelA, k.bits);
    EXPECT_EQ(channelA->initiationMode.load(), k.end) << k.what;
    pause(channelA);
    taskLock();
    const double published = channelA->averageResult;
    taskUnlock();
    EXPECT_EQ(published != 12345.0, k.measured) << k.what;
    if (k.interruptEnabled >= 0) {
      EXPECT_EQ(channelA->measInterruptEnabled.load(), k.interruptEnabled) << k.what;
    }
    // The mode event ran the CW set-up of the analog sensor.
    EXPECT_EQ(channelA->measPath->cwPathWord, (k.bits & MODE_EVENT) ? 1u : 0u) << k.what;
    if (k.bits & AUTOSCALE_EVENT) {
      EXPECT_TRUE(displayDouble_hasCondition(34, 0)) << k.what;
      EXPECT_FALSE(displayDouble_hasCondition(33, 0)) << k.what;
      displayPort_clearCondition(34, 0);
    }
    release(channelA);
  }
  channelA->zeroCalCommand = 0;
}

TEST_F(ChannelTaskTest, OffsetEventRecomputesTheOffsetLimits) {
  writeState<uint8_t>(IST_sense_corr_gain2_state, 0, nox_BOOLEAN, 1);
  writeState<double>(IST_sense_corr_gain2_mag, 0, nox_F64, 10.0);
  // The channel's pause after the event orders its writes before the reads here.
  run(channelA, OFFSET_EVENT);
  pause(channelA);
  EXPECT_DOUBLE_EQ(channelA->offsetMag, 10.0);
  EXPECT_DOUBLE_EQ(channelA->pellinZeroDriftLimit, -2e-7);
  release(channelA);
  writeState<uint8_t>(IST_sense_corr_gain2_state, 0, nox_BOOLEAN, 0);
  run(channelA, OFFSET_EVENT);
  pause(channelA);
  EXPECT_DOUBLE_EQ(channelA->offsetMag, 1.0);
  release(channelA);
}

TEST_F(ChannelTaskTest, ResultReportsMeasuringAndWakesTheWaiter) {
  channelA->initiationMode = INITIATION_CONTINUOUS;
  channelA->dataWaiterTask = taskIdSelf();
  run(channelA, MEAS_COMPLETE_EVENT);
  EXPECT_EQ(receivedWithin(2000), channelA->dataReadyEventBits);
  EXPECT_EQ(channelA->dataWaiterTask.load(), 0);
  EXPECT_EQ(channelA->dataValid.load(), 1);
  EXPECT_EQ(channelA->newResult.load(), 1);
  const std::vector<HapCode> expected{HAP_STAT_OPER_MEAS_SUMM_ONE_COND_SET, HAP_STAT_OPER_MEAS_SUMM_ONE_COND_CLR};
  EXPECT_EQ(takeReports(), expected);
}

TEST_F(ChannelTaskTest, FastSpeedResultReportsNothingAndWakesNobody) {
  channelA->initiationMode = INITIATION_CONTINUOUS;
  channelA->speedState = 2;
  channelA->dataValid = 0;
  channelA->dataWaiterTask = taskIdSelf();
  // Far from its goal: the buffer does not complete either.
  channelA->trigCount = 1000;
  channelA->fastMeasBuffer->reset(channelA->fastMeasBuffer);
  const uint16_t before = channelA->fastMeasBuffer->count;
  run(channelA, MEAS_COMPLETE_EVENT);
  pause(channelA);
  EXPECT_EQ(channelA->fastMeasBuffer->count, before + 1) << "the result went into the measurement buffer";
  release(channelA);
  EXPECT_EQ(receivedWithin(50), 0u);
  EXPECT_EQ(channelA->dataWaiterTask.load(), taskIdSelf());
  EXPECT_EQ(channelA->dataValid.load(), 0);
  EXPECT_TRUE(takeReports().empty());
  channelA->trigCount = 1;
}

TEST_F(ChannelTaskTest, WithoutSensorBitsStayPendingAndRunInOrderOnceOneIsThere) {
  const uint32_t outside = 0x4 | 0x8 | 0x40 | 0x100 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x8000 | 0x10000;
  ASSERT_EQ(outside & CHANNEL_EVENTS_WITHOUT_SENSOR, 0u);
  ASSERT_FALSE(channelB->hasSensor());
  channelB->initiationMode = INITIATION_TRIGGERED;
  eventSend(channelB->taskId.load(), outside);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(displayDouble_hasCondition(34, 1)) << "no auto-scale without a sensor";
  channelB->abortRequested = 1;   // the triggered measurement of 0x4 ends at once
  giveSensor(channelB);
  eventSend(channelB->taskId.load(), RANGE_EVENT);   // wakes the loop; handled on its own
  // The last of them, the auto-scale, finds no signal on the idle channel.
  EXPECT_TRUE(eventually([] { return displayDouble_hasCondition(34, 1); }, 10000));
  displayPort_clearCondition(34, 1);
}

TEST_F(ChannelTaskTest, CompletionReleasesOnlyTheAwaitedBit) {
  Channel* c = channelB;   // no sensor, no task activity here once the last events are handled
  ASSERT_TRUE(eventually([c] { return c->handshakeOfPass.load() < 0; }, 10000));
  struct Case { uint32_t awaited; uint32_t reported; bool released; } cases[] = {
      {0x10, 0x2000, false}, {0x10, 0x10, true}, {0x400, 0x4, false}, {0x400, 0x400, true}};
  for (const Case& k : cases) {
    while (semTake(c->handshakeSem, NO_WAIT) == OK) {
    }
    c->handshakeEvent = k.awaited;
    c->handshakeWaiter = taskIdSelf();
    c->channel_onEventComplete(k.reported);
    EXPECT_EQ(semTake(c->handshakeSem, NO_WAIT) == OK, k.released) << k.reported;
    EXPECT_EQ(c->handshakeWaiter.load() == 0, k.released);
  }
  c->handshakeWaiter = 0;
}

// A waiting send registered after the channel took the bits it is handling sent its bit later:
// the handling of an earlier send of the same bit (the over-range interrupt's range event, say)
// does not answer it.
TEST_F(ChannelTaskTest, CompletionReleasesOnlyAWaiterOfTheBitsInHand) {
  Channel* c = channelB;   // no sensor, no task activity here once the last events are handled
  ASSERT_TRUE(eventually([c] { return c->handshakeOfPass.load() < 0; }, 10000));
  const int self = taskIdSelf();
  struct Case { const char* what; int ofPass; bool released; } cases[] = {
      {"registered before the bits were taken", self, true},
      {"registered after the bits were taken", 0, false},
      {"outside a pass", -1, true}};
  for (const Case& k : cases) {
    while (semTake(c->handshakeSem, NO_WAIT) == OK) {
    }
    c->handshakeEvent = RANGE_EVENT;
    c->handshakeWaiter = self;
    c->handshakeOfPass = k.ofPass;
    c->channel_onEventComplete(RANGE_EVENT);
    EXPECT_EQ(semTake(c->handshakeSem, NO_WAIT) == OK, k.released) << k.what;
    EXPECT_EQ(c->handshakeWaiter.load() == 0, k.released) << k.what;
  }
  // Released once, the pass answers no waiter registered next.
  c->handshakeOfPass = self;
  c->handshakeWaiter = self;
  c->channel_onEventComplete(RANGE_EVENT);
  c->handshakeWaiter = self;
  c->channel_onEventComplete(RANGE_EVENT);
  EXPECT_EQ(c->handshakeWaiter.load(), self) << "the second registration is left for the next pass";
  c->handshakeWaiter = 0;
  c->handshakeOfPass = -1;
  while (semTake(c->handshakeSem, NO_WAIT) == OK) {
  }
}

TEST_F(ChannelTaskTest, HandshakeDrainsAStaleGiveAndWaitsForItsBit) {
  pause(channelA);
  semGive(channelA->handshakeSem);   // left over from an earlier handshake
  std::atomic<bool> done{false};
  std::atomic<STATUS> result{ERROR};
  writeEnum(IST_sense_speed, 0, DOUBLE_SPEED);
  std::thread sender([&] {
    result = scpi_sendEventToChannelAndWait(channelA, SPEED_EVENT);
    done = true;
  });
  ASSERT_TRUE(eventually([] { return channelA->handshakeWaiter.load() != 0; }));
  EXPECT_EQ(channelA->handshakeEvent.load(), SPEED_EVENT);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load());
  release(channelA);
  sender.join();
  EXPECT_EQ(result.load(), OK);
  EXPECT_EQ(channelA->handshakeWaiter.load(), 0);
  pause(channelA);
  EXPECT_EQ(channelA->speedState.load(), 1) << "the speed change ran";
  channelA->speedState = 0;
  release(channelA);
}

TEST_F(ChannelTaskTest, SendsFromChannelAndFrontPanelTasksArePlain) {
  for (const char* name : {"CHA", "CHB", "FPAN"}) {
    pause(channelA);
    std::atomic<STATUS> result{ERROR};
    const int tid = taskSpawnFn(name, 125, 0, 20000, [&] { result = scpi_sendEventToChannelAndWait(channelA, SPEED_EVENT); });
    ASSERT_NE(tid, ERROR);
    EXPECT_EQ(taskWaitEnd(tid, 2 * sysClkRateGet()), OK) << name;
    EXPECT_EQ(result.load(), OK) << name;
    EXPECT_EQ(channelA->handshakeWaiter.load(), 0) << name;
    release(channelA);
    ASSERT_TRUE(eventually([] { return channelA->paused.load() == 0; }));
  }
  // A channel without a sensor gets a plain send too.
  pause(channelB);
  EXPECT_EQ(scpi_sendEventToChannelAndWait(channelB, SPEED_EVENT), OK);
  EXPECT_EQ(channelB->handshakeWaiter.load(), 0);
  release(channelB);
}

// Without a measurement path no CW result ever comes: the zero's waits expire, it fails as a bad
// zero and still completes, with everything it took given back.
TEST_F(ChannelTaskTest, ZeroCompletesThroughItsSemaphoreAndWaiter) {
  while (semTake(channelA->zeroCalDoneSem, NO_WAIT) == OK) {
  }
  displayPort_clearCondition(6, 0);
  channelA->zeroFailed = 0;
  channelA->zeroCalCommand = 0;
  channelA->zeroCalWaiterTask = taskIdSelf();
  setOPC = 1;
  scpi_operationPending(0, 1);
  scpi_operationPending(0, 0);
  EXPECT_EQ(scpi_sendEventToChannel(channelA, ZERO_AND_CAL_EVENT), OK);
  EXPECT_EQ(receivedWithin(20000), channelA->zeroCalDoneEventBits);
  EXPECT_EQ(setOPC.load(), 0);
  // The zero's calibrating condition set and cleared, then the operation complete.
  EXPECT_EQ(takeReports(), (std::vector<HapCode>{HAP_STAT_OPER_CAL_SUMM_ONE_COND_SET, HAP_STAT_OPER_CAL_SUMM_ONE_COND_CLR,
                                                 HAP_OPERATION_COMPLETE}));
  EXPECT_EQ(channelA->zeroFailed, 1);
  EXPECT_TRUE(displayDouble_hasCondition(6, 0)) << "the zero error";
  EXPECT_FALSE(displayDouble_hasCondition(17, 0)) << "the zeroing pop-up is gone";
  EXPECT_EQ(channelA->tempUpdateEnabled.load(), 1);
  EXPECT_EQ(channelA->zeroing, 0);
  pause(channelA);
  EXPECT_EQ(semTake(channelA->calibrationSem, NO_WAIT), OK);
  semGive(channelA->calibrationSem);
  EXPECT_EQ(semTake(channelA->sensorDataMutex, NO_WAIT), OK);
  semGive(channelA->sensorDataMutex);
  EXPECT_EQ(semTake(semChannelCalLock, NO_WAIT), OK);
  semGive(semChannelCalLock);
  release(channelA);
  displayPort_clearCondition(6, 0);
}

TEST_F(ChannelTaskTest, QuickCalibrationLeavesTheZeroCompletionAlone) {
  while (semTake(channelA->zeroCalDoneSem, NO_WAIT) == OK) {
  }
  channelA->zeroCalCommand = 3;
  channelA->zeroCalWaiterTask = taskIdSelf();
  setOPC = 1;
  run(channelA, ZERO_AND_CAL_EVENT);
  // The loop takes its events in order: once paused it has handled the command.
  pause(channelA);
  release(channelA);
  EXPECT_NE(semTake(channelA->zeroCalDoneSem, NO_WAIT), OK);
  EXPECT_EQ(receivedWithin(50), 0u);
  EXPECT_EQ(setOPC.load(), 1);
  setOPC = 0;
  channelA->zeroCalCommand = 0;
}

TEST_F(ChannelTaskTest, MeasCompleteTaskGetsExactlyOneDelivery) {
  pause(channelA);   // the channel task leaves its result alone meanwhile
  channelA->measCompleteTask = taskIdSelf();
  channelA->measPath->interruptFlags = 0;
  Channel::MeasCompleteEvent(channelA);
  EXPECT_EQ(receivedWithin(50), 0u);   // not wanted: nothing sent
  channelA->measPath->interruptFlags = 1;
  Channel::MeasCompleteEvent(channelA);
  EXPECT_EQ(receivedWithin(1000), MEAS_COMPLETE_EVENT);
  EXPECT_EQ(channelA->measCompleteTask.load(), channelA->taskId.load());
  channelA->measPath->interruptFlags = 1;
  Channel::MeasCompleteEvent(channelA);
  EXPECT_EQ(receivedWithin(50), 0u);
  channelA->measPath->interruptFlags = 0;
  release(channelA);
}

struct Notified {
  std::atomic<int> count{0};
  std::atomic<uint16_t> id{0xFFFF};
  std::atomic<Channel*> channel{nullptr};
};
Notified notified;

int recordUpdate(observer*, subject*, uint32_t, void* data) {
  const channel_topic* t = static_cast<const channel_topic*>(data);
  notified.id = t->id;
  notified.channel = t->channel;
  ++notified.count;
  return 1;
}

TEST_F(ChannelTaskTest, SubjectAttachReplacesAndForeignDetachIsIgnored) {
  observer* mine = observer_create(nullptr);
  observer* other = observer_create(nullptr);
  mine->update = recordUpdate;
  subject* s = channelA->subj;
  s->attach(s, other, 2);
  s->attach(s, mine, 2);
  s->detach(s, other, 2);
  EXPECT_EQ(channelA->topicObservers[2].load(), mine);
  s->notify(s, 2, nullptr);
  EXPECT_EQ(notified.count.load(), 1);
  EXPECT_EQ(notified.id.load(), 2);
  EXPECT_EQ(notified.channel.load(), channelA);
  s->detach(s, mine, 2);
  EXPECT_EQ(channelA->topicObservers[2].load(), nullptr);
  s->notify(s, 2, nullptr);
  EXPECT_EQ(notified.count.load(), 1);
  observer_delete(mine);
  observer_delete(other);
}

TEST_F(ChannelTaskTest, TemperatureHooksWakeOnAlternateTicksForEepromSensors) {
  struct Case { Channel* c; int32_t kind; uint32_t tick; bool woken; } cases[] = {
      {channelA, SENSOR_KIND_EEPROM, 2, true}, {channelA, SENSOR_KIND_EEPROM, 3, false},
      {channelA, SENSOR_KIND_ANALOG, 2, false}, {channelB, SENSOR_KIND_EEPROM, 3, true},
      {channelB, SENSOR_KIND_EEPROM, 4, false}};
  for (const Case& k : cases) {
    k.c->sensorRecord->kind = k.kind;
    k.c->tempTaskToSignal = taskIdSelf();
    if (k.c == channelA)
      channel_signalChATempUpdate(k.tick);
    else
      channel_signalChBTempUpdate(k.tick);
    k.c->tempTaskToSignal = 0;
    EXPECT_EQ(receivedWithin(20) == 1, k.woken) << k.c->channel << " tick " << k.tick;
  }
  giveSensor(channelA);
}

}  // namespace

namespace {

TEST_F(ChannelTaskTest, StartUpPublishesTheChannelsToTheIntervalTask) {
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(channelHeads[i].load(), nullptr);
    EXPECT_EQ(channelHeads[i].load()->taskId, channels[i]->taskId.load());
    EXPECT_EQ(channelHeads[i].load()->number, i);
    channels[i]->calAutoRestorePending = 1;
    EXPECT_EQ(channelHeads[i].load()->autoCalRestore.load(), 1);
    channels[i]->calAutoRestorePending = 0;
  }
  EXPECT_STREQ(taskName(channelA->taskId.load()), "CHA");
  EXPECT_STREQ(taskName(channelB->taskId.load()), "CHB");
}

}  // namespace
