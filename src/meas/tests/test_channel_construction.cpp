// A channel's start state from the instrument state: continuous initiation and trigger source.
#include <gtest/gtest.h>

#include <vector>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "src/meas/tests/meas_env.h"

namespace {

// Channels live for the life of the program.
std::vector<Channel*>* built = new std::vector<Channel*>;

TEST(ChannelConstruction, InitiationModeFromContinuousInitiationAndSource) {
  measTestEnvironment(false);
  struct Case { uint8_t continuous; int32_t source; channel_initiation_mode_t mode; } cases[] = {
      {0, 6, INITIATION_TRIGGERED}, {0, 5, INITIATION_TRIGGERED}, {1, 5, INITIATION_CONTINUOUS},
      {1, 6, INITIATION_CONTINUOUS}, {1, 0, INITIATION_CONTINUOUS}, {1, 3, INITIATION_TRIGGERED},
      {1, 4, INITIATION_TRIGGERED}, {1, 7, INITIATION_TRIGGERED}};
  for (const Case& k : cases) {
    istateHandle->lockedSet(istateHandle, IST_init_continuous, &k.continuous, 0, nox_BOOLEAN);
    istateHandle->lockedSet(istateHandle, IST_trig_source, &k.source, 0, nox_ENUM);
    Channel* c = new Channel(CHANNEL_A);
    built->push_back(c);
    EXPECT_TRUE(temperatureTaskRunning(c));
    EXPECT_EQ(c->initiationMode.load(), k.mode) << int(k.continuous) << " source " << k.source;
    EXPECT_EQ(c->measInProgress.load(), 0);   // no sensor
    EXPECT_EQ(c->measPeriod, 50000u);
    EXPECT_EQ(c->dataReadyEventBits, 1u);
    EXPECT_EQ(c->zeroCalDoneEventBits, 8u);
    EXPECT_EQ(c->filters[0].longFilter->capacity, 1024);
    EXPECT_EQ(c->filters[0].shortFilter->capacity, 4);
    EXPECT_EQ(c->filters[3].longFilter->length, 4);
    EXPECT_EQ(c->results[8191], CHANNEL_NOT_MEASURED);
    EXPECT_EQ(c->tempReadHoldoff.load(), 50);
  }
  Channel* b = new Channel(CHANNEL_B);
  built->push_back(b);
  EXPECT_TRUE(temperatureTaskRunning(b));
  EXPECT_EQ(b->dataReadyEventBits, 4u);
  EXPECT_EQ(b->zeroCalDoneEventBits, 16u);
}

}  // namespace
