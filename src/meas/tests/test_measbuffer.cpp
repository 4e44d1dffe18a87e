/*
 * Feeds the buffer of channel A by hand, value by value or in blocks, and checks when the channel
 * learns that its data is ready. Goal and buffer mode come from the channel's fields, so the
 * fixture sets those before it creates the buffer, and a test that changes them later calls reset.
 * The test task registers itself in dataWaiterTask and polls its own events, so nothing here
 * blocks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/events.h"
#include "src/meas/measbuffer.h"
#include "src/meas/tests/objects_env.h"

namespace {

f64_i64_t v(int64_t x) {
  f64_i64_t s;
  s.i64 = nox_int64FromS64(x);
  return s;
}

// A buffer of channel A with goal `goal`; the test thread waits for the data.
class MeasBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    objectsEnvironment();
    c = channelA;
    c->trigCount = 3;
    c->bufferedMode = 0;
    c->measMode = AVERAGE_MODE;
    c->speedState = 0;
    c->dataValid = 0;
    c->trig->acquisitionMode = 0;
    // Events left pending by an earlier test would show up in received() as a wake-up.
    eventClear();
    b = measBuffer_create(c);
    ASSERT_NE(b, nullptr);
  }
  void TearDown() override {
    measBuffer_delete(b);
    c->dataWaiterTask = 0;
    c->dataValid = 0;
    c->trigCount = 1;
    eventClear();
  }
  // Events the test task received from the completion (no wait).
  UINT32 received() {
    UINT32 got = 0;
    // Taking the events also consumes them, so the next call reports only newer ones; got stays 0
    // when nothing was sent.
    eventReceive(0xFF, EVENTS_WAIT_ANY, NO_WAIT, &got);
    return got;
  }
  void add(int64_t x) {
    const f64_i64_t one = v(x);
    // One value is enough only outside three-buffer mode, where add takes one value for each of
    // the three buffers.
    b->add(b, &one);
  }
  Channel* c = nullptr;
  measBuffer* b = nullptr;
};

TEST_F(MeasBufferTest, GoalThreeCompletesOnceAndWakesTheWaiter) {
  EXPECT_EQ(b->getGoal(b), 3);
  c->dataWaiterTask = taskIdSelf();
  add(1);
  add(2);
  EXPECT_EQ(c->dataValid.load(), 0);
  EXPECT_EQ(received(), 0u);
  add(3);
  EXPECT_EQ(c->dataValid.load(), 1);
  EXPECT_EQ(c->newResult.load(), 1);
  EXPECT_EQ(c->dataWaiterTask.load(), 0);
  EXPECT_EQ(received(), c->dataReadyEventBits);
  EXPECT_TRUE(b->isFull(b));
  // Completion cleared the waiter. Without registering again, the check that the fourth value
  // wakes nobody would prove nothing.
  c->dataWaiterTask = taskIdSelf();
  add(4);
  EXPECT_EQ(b->count, 4);
  EXPECT_EQ(received(), 0u);
  EXPECT_EQ(c->dataWaiterTask.load(), taskIdSelf());
}

TEST_F(MeasBufferTest, BlockAddsCompleteOnlyWhenCrossingTheGoal) {
  c->dataWaiterTask = taskIdSelf();
  std::vector<f64_i64_t> five{v(1), v(2), v(3), v(4), v(5)};
  const f64_i64_t* sources[3] = {five.data(), nullptr, nullptr};
  b->addBlock(b, 5, sources);
  EXPECT_EQ(received(), c->dataReadyEventBits);
  EXPECT_EQ(b->count, 5);
  c->dataWaiterTask = taskIdSelf();
  // The first block jumps from 0 to 5, past the goal of 3 without landing on it; this one goes
  // from 5 to 10 and crosses nothing.
  b->addBlock(b, 5, sources);
  EXPECT_EQ(received(), 0u);
  EXPECT_EQ(b->count, 10);
}

TEST_F(MeasBufferTest, ReadCopiesNewestOldestFirstAndRestarts) {
  add(10);
  add(20);
  add(30);
  ASSERT_EQ(c->dataValid.load(), 1);
  f64_i64_t out[2];
  // Cleared so that the 1 seen below can only come from read.
  b->restart = 0;
  ASSERT_EQ(b->read(b, 2, out, 0), 1);
  EXPECT_EQ(nox_int64ToS64(out[0].i64), 20);
  EXPECT_EQ(nox_int64ToS64(out[1].i64), 30);
  EXPECT_EQ(b->restart, 1);
  // While the trigger's word is 0 the restart waits.
  add(40);
  EXPECT_EQ(c->dataValid.load(), 1);
  EXPECT_EQ(b->restart, 1);
  c->trig->acquisitionMode = 1;
  add(50);
  EXPECT_EQ(c->dataValid.load(), 0);
  EXPECT_EQ(b->restart, 0);
}

TEST_F(MeasBufferTest, ReadRefusals) {
  add(1);
  f64_i64_t out[4] = {v(-1), v(-1), v(-1), v(-1)};
  EXPECT_EQ(b->read(b, 2, out, 0), 0);
  // A refused read leaves the output untouched.
  EXPECT_EQ(nox_int64ToS64(out[0].i64), -1);
  EXPECT_EQ(b->read(b, 1, out, 1), 0);   // buffer 1 outside three-buffer mode
  EXPECT_EQ(b->read(b, 1, out, 0), 1);
}

TEST_F(MeasBufferTest, ThreeBufferModeForQuiggleOrPeak) {
  c->measMode = PEAK_MODE;
  b->reset(b);
  EXPECT_EQ(b->threeBufferMode, 1u);
  const f64_i64_t three[3] = {v(1), v(2), v(3)};
  b->add(b, three);
  f64_i64_t out;
  ASSERT_EQ(b->read(b, 1, &out, 2), 1);
  EXPECT_EQ(nox_int64ToS64(out.i64), 3);
  c->measMode = AVERAGE_MODE;
  b->reset(b);
  EXPECT_EQ(b->threeBufferMode, 0u);
}

TEST_F(MeasBufferTest, GoalsZeroAndAboveCapacityNeverComplete) {
  // With 2049, the 2100 single values and the block of 5 exceed the goal itself, yet nothing
  // completes and count stays within the capacity.
  struct Case { uint16_t trigCount; int adds; } cases[] = {{0, 3}, {2049, 2100}};
  for (const Case& k : cases) {
    c->trigCount = k.trigCount;
    b->reset(b);
    c->dataValid = 0;
    c->dataWaiterTask = taskIdSelf();
    for (int i = 0; i < k.adds; ++i) add(i);
    std::vector<f64_i64_t> block(5, v(7));
    const f64_i64_t* sources[3] = {block.data(), nullptr, nullptr};
    b->addBlock(b, 5, sources);
    EXPECT_EQ(c->dataValid.load(), 0) << k.trigCount;
    EXPECT_EQ(received(), 0u) << k.trigCount;
    EXPECT_LE(b->count, MEASBUFFER_CAPACITY);
  }
}

TEST_F(MeasBufferTest, GoalFollowsSeriesLengthInBufferedMode) {
  c->bufferedMode = 1;
  // Only the low 16 bits reach the goal: 0x10005 is 65541, and 65541 - 65536 = 5.
  c->seriesLength = 0x10005;
  b->reset(b);
  EXPECT_EQ(b->getGoal(b), 5);
  c->bufferedMode = 0;
  c->seriesLength = 1;
  // A nonzero argument skips the reset, so the goal stays 5 although the settings have changed.
  b->resetUnless(b, 1);
  EXPECT_EQ(b->getGoal(b), 5);
  b->resetUnless(b, 0);
  EXPECT_EQ(b->getGoal(b), 3);
}

}  // namespace
