/*
 * Drives the window calculations of the one Calculate object directly: the tests put data flags
 * and averages on channels A and B, hand event bits to calc_processEvents on their own thread, and
 * look at the windows' readings and flags. Each window takes its feeds from its function number,
 * and those feeds decide which channel events, invalidations and triggers reach it. Where an event
 * should be posted rather than processed, the test lends its own task id to the calculation
 * process and reads the bits back. The Calculate object and the channels carry over from test to
 * test, so the fixture sets them up before each one and restores the window functions afterwards.
 */
#include <gtest/gtest.h>

#include "platform/events.h"
#include "src/meas/calculate.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/tests/objects_env.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"

namespace {

// A computed window holds a reading other than the mark window_invalidate leaves.
bool computed(window* w) {
  // The mark is negative. triggerWindows leaves +9.91e37 instead, which this helper would count as
  // a reading, so the trigger test compares the value itself.
  double v = 0;
  istateHandle->lockedGet(istateHandle, IST_final_measurement, &v, w->number, nox_F64);
  return v != -9.91e37;
}

class CalculateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    objectsEnvironment();
    c = calc_instance();
    calc_resetWindows(c);
    channelA->dataValid = 0;
    channelB->dataValid = 0;
    channelA->averageResult = 1e-3;
    channelB->averageResult = 2e-3;
    for (window* w : c->windows) {
      w->enabled = 1;
      w->invalidate(w);
      w->measInProgress = 0;
    }
    // Events stay pending on the test task, so leftovers from an earlier test would show up in the
    // exact bit comparisons below.
    eventClear();
  }
  void TearDown() override {
    // Gives functions 0, 1, 0, 1 again: windows 0 and 2 on channel A, 1 and 3 on channel B, as the
    // power-up test and the user counts expect.
    for (int i = 0; i < 4; ++i) calc_setWindowFunction(c, i, i & 1);
    channelA->dataValid = 0;
    channelB->dataValid = 0;
    eventClear();
  }
  Calculate* c = nullptr;
};

TEST_F(CalculateTest, PowerUpFunctionsFeedAndAttach) {
  EXPECT_EQ(c->windows[0]->function.load(), 0);
  EXPECT_EQ(c->windows[1]->function.load(), 1);
  EXPECT_EQ(c->windows[1]->line[0].channel.load(), 1);
  EXPECT_EQ(c->channelUsers[0], 2);
  EXPECT_EQ(c->channelUsers[1], 2);
  EXPECT_EQ(channelA->topicObservers[0].load(), c->obs);
  EXPECT_EQ(channelA->topicObservers[3].load(), c->obs);
  EXPECT_EQ(channelB->topicObservers[0].load(), c->obs);
  // The bits do not follow the window numbers: windows 0 and 2 have 0x10 and 0x20, windows 1 and 3
  // have 0x40 and 0x80.
  EXPECT_EQ(c->windows[0]->calcEventBit, 0x10u);
  EXPECT_EQ(c->windows[1]->calcEventBit, 0x40u);
  EXPECT_EQ(c->windows[2]->calcEventBit, 0x20u);
  EXPECT_EQ(c->windows[3]->calcEventBit, 0x80u);
}

TEST_F(CalculateTest, TwoChannelWindowWaitsForBothChannels) {
  calc_setWindowFunction(c, 0, 8);
  EXPECT_EQ(c->windows[0]->line[0].channel.load(), 0);
  EXPECT_EQ(c->windows[0]->line[1].channel.load(), 1);
  channelA->dataValid = 1;
  calc_processEvents(c, CALC_EVENT_NEW_DATA_A);
  EXPECT_FALSE(computed(c->windows[0]));
  EXPECT_TRUE(computed(c->windows[2]));   // "(SENS1)"
  channelB->dataValid = 1;
  // A's event is enough here: the validity of B is looked up while processing, so no event of B is
  // needed.
  calc_processEvents(c, CALC_EVENT_NEW_DATA_A);
  EXPECT_TRUE(computed(c->windows[0]));
}

TEST_F(CalculateTest, RequestsPostOnlyWithDataAndNoMeasurement) {
  struct Case { uint8_t valid, inProgress, enabled; bool posted; } cases[] = {
      {1, 0, 1, true}, {0, 0, 1, false}, {1, 1, 1, false}, {1, 0, 0, false}};
  window* w = c->windows[0];
  for (const Case& k : cases) {
    channelA->dataValid = k.valid;
    w->measInProgress = k.inProgress;
    w->enabled = k.enabled;
    w->calcRequested = 0;
    w->resultValid = 1;
    c->proc->taskId = taskIdSelf();   // the test task stands in for "CALC"
    calc_requestWindowResult(c, 0);
    c->proc->taskId = 0;
    // Stays 0 when nothing is pending, so a request that was not posted compares unequal to 0x10.
    UINT32 got = 0;
    eventReceive(0x1FF, EVENTS_WAIT_ANY, NO_WAIT, &got);
    EXPECT_EQ(got == 0x10, k.posted) << int(k.valid) << int(k.inProgress) << int(k.enabled);
    EXPECT_EQ(w->calcRequested.load() == 1, k.posted);
    // Even a request that posts nothing drops the old result and records the settings change.
    EXPECT_EQ(w->resultValid.load(), 0);
    EXPECT_EQ(w->settingsChanged.load(), 1);
  }
}

TEST_F(CalculateTest, WindowEventWithoutDataClearsTheRequest) {
  window* w = c->windows[1];
  w->calcRequested = 1;
  calc_processEvents(c, 0x40);
  EXPECT_EQ(w->calcRequested.load(), 0);
  EXPECT_FALSE(computed(w));
  channelB->dataValid = 1;
  // calcRequested is 0 by now, so the event bit alone starts the calculation once B has data.
  calc_processEvents(c, 0x40);
  EXPECT_TRUE(computed(w));
}

TEST_F(CalculateTest, ResetDropsEventsUntilAcknowledged) {
  c->resetting = 1;
  channelA->dataValid = 1;
  calc_processEvents(c, CALC_EVENT_NEW_DATA_A | 0x10);
  EXPECT_FALSE(computed(c->windows[0]));
  // Events that arrived meanwhile are drained with the acknowledgement.
  eventSend(taskIdSelf(), CALC_EVENT_NEW_DATA_A | 0x20);
  // The reset bit wins over new data in the same call: that data is dropped too, the flag falls
  // and resetSemaphore is given.
  calc_processEvents(c, CALC_EVENT_RESET | CALC_EVENT_NEW_DATA_A);
  EXPECT_EQ(c->resetting.load(), 0);
  EXPECT_EQ(semTake(resetSemaphore, NO_WAIT), OK);
  UINT32 got = 0;
  EXPECT_NE(eventReceive(0x1FF, EVENTS_WAIT_ANY, NO_WAIT, &got), OK);
  EXPECT_FALSE(computed(c->windows[0]));
  // Channel A's data is still valid, so the next event computes without a new measurement.
  calc_processEvents(c, CALC_EVENT_NEW_DATA_A);
  EXPECT_TRUE(computed(c->windows[0]));
}

TEST_F(CalculateTest, SameChannelFunctionChangeKeepsUsersAndAttachments) {
  const int16_t before = c->channelUsers[0];
  // Function 3 puts channel A on the second feed, yet window 0 still counts as one user of A, so
  // the count stays at 2.
  calc_setWindowFunction(c, 0, 3);
  EXPECT_EQ(c->channelUsers[0], before);
  EXPECT_EQ(c->windows[0]->line[1].channel.load(), 0);
  EXPECT_EQ(channelA->topicObservers[0].load(), c->obs);
}

TEST_F(CalculateTest, LastUserLeavingDetachesTheChannel) {
  // Windows 1 and 3 are B's only users, so its count goes from 2 to 0 and the observer leaves
  // topics 0 and 3; the first window to return attaches it again.
  calc_setWindowFunction(c, 1, 0);
  calc_setWindowFunction(c, 3, 0);
  EXPECT_EQ(c->channelUsers[1], 0);
  EXPECT_EQ(channelB->topicObservers[0].load(), nullptr);
  EXPECT_EQ(channelB->topicObservers[3].load(), nullptr);
  calc_setWindowFunction(c, 1, 1);
  EXPECT_EQ(channelB->topicObservers[0].load(), c->obs);
}

TEST_F(CalculateTest, DataInvalidAndInProgressReachTheWindowsOfTheChannel) {
  for (window* w : c->windows) w->resultValid = 1;
  // A last argument of 1 leaves the results alone; 0 drops them, and only in windows fed by the
  // given channel.
  calc_channelDataInvalid(c, 0, 1);
  for (window* w : c->windows) EXPECT_EQ(w->resultValid.load(), 1);
  calc_channelDataInvalid(c, 0, 0);
  EXPECT_EQ(c->windows[0]->resultValid.load(), 0);
  EXPECT_EQ(c->windows[1]->resultValid.load(), 1);
  calc_channelMeasInProgress(c, 1, 1);
  EXPECT_EQ(c->windows[1]->measInProgress.load(), 1);
  EXPECT_EQ(c->windows[0]->measInProgress.load(), 0);
}

TEST_F(CalculateTest, ChannelNotificationsPostCalculateEvents) {
  struct Case { Channel* ch; uint32_t topic; uint32_t bit; } cases[] = {
      {channelA, 0, 0x1}, {channelB, 0, 0x2}, {channelA, 3, 0x4}, {channelB, 3, 0x8}};
  for (const Case& k : cases) {
    c->proc->taskId = taskIdSelf();
    k.ch->subj->notify(k.ch->subj, k.topic, nullptr);
    c->proc->taskId = 0;
    UINT32 got = 0;
    eventReceive(0x1FF, EVENTS_WAIT_ANY, NO_WAIT, &got);
    EXPECT_EQ(got, k.bit);
  }
}

TEST_F(CalculateTest, TriggerChangeRedrawsItemFiveOfTheWindows) {
  for (auto& r : displayDouble.windowItemRequests) r = 0;
  calc_processEvents(c, CALC_EVENT_TRIGGER_B);
  // Requests are a bit mask per window, with item 5 as bit 5; windows 1 and 3 are the ones fed by
  // B.
  EXPECT_EQ(displayDouble.windowItemRequests[1].load(), 1u << 5);
  EXPECT_EQ(displayDouble.windowItemRequests[3].load(), 1u << 5);
  EXPECT_EQ(displayDouble.windowItemRequests[0].load(), 0u);
}

TEST_F(CalculateTest, TriggerOfAChannelClearsTheWindowsItConcerns) {
  // Window 0 divides B by A: its first feed is B, yet a trigger of A concerns it too.
  calc_setWindowFunction(c, 0, 9);
  struct Case { int32_t channel; bool cleared[4]; } cases[] = {
      {0, {true, false, true, false}}, {1, {true, true, false, true}}};
  for (const Case& k : cases) {
    for (window* w : c->windows) {
      const double reading = 1e-3;
      istateHandle->lockedSet(istateHandle, IST_final_measurement, &reading, w->number, nox_F64);
      w->resultValid = 1;
    }
    c->triggerWindows(c, k.channel);
    for (int i = 0; i < 4; ++i) {
      double v = 0;
      istateHandle->lockedGet(istateHandle, IST_final_measurement, &v, i, nox_F64);
      EXPECT_EQ(v, k.cleared[i] ? 9.91e37 : 1e-3) << "channel " << k.channel << " window " << i;
      EXPECT_EQ(c->windows[i]->resultValid.load(), k.cleared[i] ? 0 : 1) << "channel " << k.channel << " window " << i;
    }
  }
}

TEST_F(CalculateTest, SubjectAttachDetach) {
  observer* mine = observer_create(nullptr);
  observer* other = observer_create(nullptr);
  c->subj->attach(c->subj, mine, 0);
  // Detaching an observer that is not the attached one must leave the attached one in place.
  c->subj->detach(c->subj, other, 0);
  EXPECT_EQ(c->topicObserver, mine);
  // Detached before it is deleted, as the subject would otherwise keep a pointer to freed memory.
  c->subj->detach(c->subj, mine, 0);
  EXPECT_EQ(c->topicObserver, nullptr);
  observer_delete(mine);
  observer_delete(other);
}

}  // namespace
