// The trigger state machine and its entry points against the real channel tasks "CHA" and "CHB"
// on the simulated motherboard (both channels given an analog sensor), reading the instrument state, the OPERation:TRIGger condition
// and what the display double recorded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/events.h"
#include "framework/status/shr.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/calculate.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/set_apply.h"

namespace {

uint16_t trigCondition() {
  int16_t v = 0;
  stat_oper_trig_summ_cond_q(hrScpiHandle, &v);
  return static_cast<uint16_t>(v);
}

// The analog sensors here give no results (and have no tables to measure with): a triggered
// measurement a channel starts is ended at once by an abort, as the abort command would.
std::atomic<bool> feeding{false};
std::thread* feeder = nullptr;

class TriggerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    board = &boardEnvironment();
    ASSERT_NE(channelA, nullptr);
    ASSERT_NE(channelB, nullptr);
    feeding = true;
    feeder = new std::thread([] {
      while (feeding.load()) {
        for (Channel* c : channels)
          if (c->triggerInProgress.load()) c->abortRequested = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  static void TearDownTestSuite() {
    feeding = false;
    feeder->join();
    delete feeder;
    feeder = nullptr;
  }
  void SetUp() override {
    for (Channel* c : channels) c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
    displayDouble_reset();
  }
  // Derives the machine's state from the instrument state, as a reset does, and lets the
  // channel task settle in the initiation mode the channel starts with for it.
  static void arrange(Channel* c, bool continuous, int32_t source) {
    writeBool(IST_init_continuous, c->channel, continuous);
    writeEnum(IST_trig_source, c->channel, source);
    c->trig->resetInstanceVars(c->trig);
    const bool runs = continuous && (source == 5 || source == 0 || source == 1 || source == 2 || source == 6);
    scpi_sendEventToChannelAndWait(c, runs ? CONTINUOUS_MODE_EVENT : TRIGGERED_MODE_EVENT);
    stat_pres_c(hrScpiHandle);
    hrScpiHandle->clearStatus(hrScpiHandle);
    status_report_channel(205, c->channel);
    displayDouble_takeCalls();
  }
  static BoardEnv* board;
};
BoardEnv* TriggerTest::board = nullptr;

struct Transition {
  bool continuous;
  int32_t source;
  bool continuousAfterArranging;  // IST_init_continuous when the event comes
  trigger_event_t event;
  HapCode result;
  int32_t state;      // after the channel task has handled what the event sent
  int32_t next;
  int32_t runStop;
  int32_t acquisition;
  bool armed;         // OPERation:TRIGger condition of channel A
  int32_t initiation; // the channel task's initiation mode afterwards
};

TEST_F(TriggerTest, TransitionsDrivenThroughTheChannelTask) {
  const Transition rows[] = {
      // INIT_IMM with BUS arms without firing.
      {false, 3, false, INIT_IMM, hap_OK, TRIGGER_SINGLE_SHOT, TRIGGER_IDLE, 1, 0, true, INITIATION_TRIGGERED},
      // INIT_IMM with IMMediate fires and stays idle, touching neither run/stop nor status.
      {false, 5, false, INIT_IMM, hap_OK, TRIGGER_IDLE, TRIGGER_IDLE, 0, 0, false, INITIATION_TRIGGERED},
      // INIT_IMM with a real source arms and fires: the trigger callback returns to idle.
      {false, 2, false, INIT_IMM, hap_OK, TRIGGER_IDLE, TRIGGER_IDLE, 0, 0, false, INITIATION_TRIGGERED},
      {true, 3, true, INIT_IMM, HAP_INIT_IGNORED, TRIGGER_SINGLE_SHOT, TRIGGER_SINGLE_SHOT, 1, 1, false,
       INITIATION_TRIGGERED},
      {true, 5, false, INIT_CONT_OFF, hap_OK, TRIGGER_IDLE, TRIGGER_IDLE, 0, 0, false, INITIATION_TRIGGERED},
      {false, 5, true, INIT_CONT_ON, hap_OK, TRIGGER_CONTINUOUS, TRIGGER_CONTINUOUS, 1, 2, false,
       INITIATION_CONTINUOUS},
      {false, 3, true, INIT_CONT_ON, hap_OK, TRIGGER_SINGLE_SHOT, TRIGGER_IDLE, 1, 1, true, INITIATION_TRIGGERED},
      {false, 0, true, INIT_CONT_ON, hap_OK, TRIGGER_SINGLE_SHOT, TRIGGER_SINGLE_SHOT, 1, 1, true,
       INITIATION_CONTINUOUS},
      {false, 3, false, TRIG_IMM, HAP_TRIG_IGNORED, TRIGGER_IDLE, TRIGGER_IDLE, 0, 0, false, INITIATION_TRIGGERED},
      {true, 4, true, GET, HAP_TRIG_IGNORED, TRIGGER_SINGLE_SHOT, TRIGGER_SINGLE_SHOT, 1, 1, false,
       INITIATION_TRIGGERED},
      // Re-armed after each bus trigger while continuously initiated.
      {true, 3, true, TRG, hap_OK, TRIGGER_SINGLE_SHOT, TRIGGER_SINGLE_SHOT, 1, 1, false, INITIATION_TRIGGERED},
      // Free run to a real source re-arms in continuous initiation.
      {true, 5, true, TRIG_SOUR_EXT, hap_OK, TRIGGER_SINGLE_SHOT, TRIGGER_SINGLE_SHOT, 1, 1, true,
       INITIATION_CONTINUOUS},
      {true, 5, true, TRIG_SOUR_BUS, hap_OK, TRIGGER_SINGLE_SHOT, TRIGGER_SINGLE_SHOT, 1, 1, true,
       INITIATION_TRIGGERED},
      // IMMediate while armed with continuous initiation off takes the pending measurement.
      {true, 3, false, TRIG_SOUR_IMM, hap_OK, TRIGGER_IDLE, TRIGGER_IDLE, 0, 0, false, INITIATION_TRIGGERED},
      {true, 3, true, TRIG_SOUR_IMM, hap_OK, TRIGGER_CONTINUOUS, TRIGGER_CONTINUOUS, 1, 2, false,
       INITIATION_CONTINUOUS},
  };
  trigger* t = channelA->trig;
  int n = 0;
  for (const Transition& r : rows) {
    SCOPED_TRACE(n++);
    arrange(channelA, r.continuous, r.source);
    writeBool(IST_init_continuous, 0, r.continuousAfterArranging);
    // The source-change events come after the caller stored the new source.
    if (r.event == TRIG_SOUR_BUS) writeEnum(IST_trig_source, 0, 3);
    if (r.event == TRIG_SOUR_EXT) writeEnum(IST_trig_source, 0, 2);
    if (r.event == TRIG_SOUR_IMM) writeEnum(IST_trig_source, 0, 5);
    EXPECT_EQ(t->event(t, r.event), r.result);
    ASSERT_TRUE(eventually([&] { return t->trigger_state.load() == r.state; }, 10000)) << t->trigger_state.load();
    // Handled after any pending trigger bit: the channel task has caught up.
    scpi_sendEventToChannelAndWait(channelA, RANGE_EVENT);
    EXPECT_EQ(t->trigger_state.load(), r.state);
    EXPECT_EQ(t->trigger_next_state.load(), r.next);
    EXPECT_EQ(readEnum(IST_trig_runStop, 0), r.runStop);
    EXPECT_EQ(readEnum(IST_acquisitionMode, 0), r.acquisition);
    EXPECT_EQ((trigCondition() & 0x2) != 0, r.armed);
    EXPECT_EQ(channelA->initiationMode.load(), r.initiation);
  }
}

TEST_F(TriggerTest, BusArmThenTriggerImmediateFiresAndReturnsToIdle) {
  arrange(channelA, false, 3);
  trigger* t = channelA->trig;
  ASSERT_EQ(InitImm(0), hap_OK);
  EXPECT_EQ(t->trigger_state.load(), TRIGGER_SINGLE_SHOT);
  EXPECT_EQ(scpi_isOperationPending(0), 1);
  ASSERT_EQ(TrigImm(0), hap_OK);
  EXPECT_EQ(channelA->trigImmediate.load(), 1);
  ASSERT_TRUE(eventually([t] { return t->trigger_state.load() == TRIGGER_IDLE; }));
  scpi_sendEventToChannelAndWait(channelA, RANGE_EVENT);  // the task finished what the trigger began
  EXPECT_EQ(scpi_isOperationPending(0), 0);
  EXPECT_EQ(readEnum(IST_trig_runStop, 0), 0);
  EXPECT_EQ(trigCondition() & 0x2, 0);
  EXPECT_EQ(TrigImm(0), HAP_TRIG_IGNORED);
}

TEST_F(TriggerTest, NoSensorRefusesInitiateAndTrigger) {
  arrange(channelB, false, 3);
  channelB->sensorRecord->setDetection(channelB->sensorRecord, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  EXPECT_EQ(InitImm(1), HAP_HARDWARE_MISSING);
  EXPECT_EQ(TrigImm(1), HAP_HARDWARE_MISSING);
  EXPECT_EQ(channelB->trig->trigger_state.load(), TRIGGER_IDLE);
}

TEST_F(TriggerTest, ContinuousInitiationOfAChannelThatDoesNotExistIsRefused) {
  // No channel object behind the index: as for a channel not fitted or not yet created.
  EXPECT_EQ(InitContinuous(2, 1), HAP_HARDWARE_MISSING);
  EXPECT_EQ(InitContinuous(2, 0), HAP_HARDWARE_MISSING);
  EXPECT_EQ(InitContinuous(-1, 1), HAP_HARDWARE_MISSING);
}

TEST_F(TriggerTest, StopAndRunMoveBothStatesAndAStopTwiceChangesNothing) {
  arrange(channelA, false, 3);
  trigger* t = channelA->trig;
  ASSERT_EQ(InitImm(0), hap_OK);
  trigger_runStopKeyPressed(0, 0);
  EXPECT_EQ(t->trigger_state.load(), TRIGGER_SINGLE_SHOT_STOPPED);
  EXPECT_EQ(t->trigger_next_state.load(), TRIGGER_IDLE_STOPPED);
  EXPECT_EQ(readEnum(IST_trig_runStop, 0), 0);
  trigger_runStopKeyPressed(0, 0);
  EXPECT_EQ(t->trigger_state.load(), TRIGGER_SINGLE_SHOT_STOPPED);
  EXPECT_EQ(t->trigger_next_state.load(), TRIGGER_IDLE_STOPPED);
  // A stopped channel never takes a bus trigger.
  EXPECT_EQ(IeeeTrg(GET), HAP_TRIG_IGNORED);
  // Run invalidates the windows channel A feeds ("(SENS1)": 0 and 2), not channel B's.
  Calculate* k = calc_instance();
  ASSERT_NE(k, nullptr);
  const double reading = 1e-3;
  for (int w = 0; w < 4; ++w) {
    istateHandle->lockedSet(istateHandle, IST_final_measurement, &reading, w, nox_F64);
    k->windows[w]->resultValid = 1;
  }
  displayDouble_takeCalls();
  trigger_runStopKeyPressed(0, 1);
  EXPECT_EQ(t->trigger_state.load(), TRIGGER_SINGLE_SHOT);
  EXPECT_EQ(t->trigger_next_state.load(), TRIGGER_IDLE);
  EXPECT_EQ(readEnum(IST_trig_runStop, 0), 1);
  for (int w = 0; w < 4; ++w) {
    double v = 0;
    istateHandle->lockedGet(istateHandle, IST_final_measurement, &v, w, nox_F64);
    const bool fedByA = k->windows[w]->line[0].channel.load() == 0;
    EXPECT_EQ(v, fedByA ? 9.91e37 : reading) << w;
    EXPECT_EQ(k->windows[w]->resultValid.load(), fedByA ? 0 : 1) << w;
  }
  int redrawn = 0;
  for (const auto& call : displayDouble_takeCalls())
    if (call.name == "measurementUpdate") ++redrawn;
  EXPECT_EQ(redrawn, 2);
  trigger_runStopKeyPressed(0, 1);   // ignored while running
  EXPECT_EQ(t->trigger_state.load(), TRIGGER_SINGLE_SHOT);
}

TEST_F(TriggerTest, StopForcesATriggeredMeasurementOnlyBeforeData) {
  // The last handshake the channel completed: the forced measurement before data, the switch to
  // triggered initiation after.
  const struct {
    uint8_t measured;
    uint32_t lastHandshake;
  } rows[] = {{0, FORCE_TRIG_MEAS_EVENT}, {1, TRIGGERED_MODE_EVENT}};
  for (const auto& r : rows) {
    arrange(channelA, true, 2);
    ASSERT_EQ(channelA->initiationMode.load(), INITIATION_CONTINUOUS);
    channelA->trig->measuredSinceStart = r.measured;
    trigger_runStopKeyPressed(0, 0);
    EXPECT_EQ(channelA->trig->trigger_state.load(), TRIGGER_SINGLE_SHOT_STOPPED);
    EXPECT_EQ(channelA->initiationMode.load(), INITIATION_TRIGGERED);
    EXPECT_EQ(channelA->handshakeEvent.load(), r.lastHandshake) << int(r.measured);
  }
}

TEST_F(TriggerTest, GroupExecuteTriggerTakesOnlyTheChannelOnBus) {
  arrange(channelA, false, 3);
  arrange(channelB, false, 4);
  ASSERT_EQ(InitImm(0), hap_OK);
  ASSERT_EQ(InitImm(1), hap_OK);
  EXPECT_EQ(IeeeTrg(GET), hap_OK);
  EXPECT_TRUE(eventually([] { return channelA->trig->trigger_state.load() == TRIGGER_IDLE; }));
  EXPECT_EQ(channelB->trig->trigger_state.load(), TRIGGER_SINGLE_SHOT);
  EXPECT_EQ(IeeeTrg(GET), HAP_TRIG_IGNORED);
}

TEST_F(TriggerTest, FreeRunToSingleOnChannelBPicksInt2OrAdoptsARealSource) {
  struct Row {
    int32_t sourceA;
    int32_t expectedB;
  } rows[] = {{5, 1}, {3, 1}, {2, 2}};
  for (const Row& r : rows) {
    arrange(channelA, false, r.sourceA);
    arrange(channelB, true, 5);
    writeEnum(IST_sense_sensorMode, 1, 1);
    EXPECT_EQ(trigger_acquisitionModeChange(1, 0), hap_OK);
    EXPECT_EQ(readEnum(IST_trig_source, 1), r.expectedB) << r.sourceA;
    EXPECT_EQ(readEnum(IST_acquisitionMode, 1), 0);
    EXPECT_EQ(channelB->trig->trigger_state.load(), TRIGGER_IDLE);
    writeEnum(IST_sense_sensorMode, 1, 0);
  }
}

TEST_F(TriggerTest, ChannelAToFreeRunDragsChannelBOnInt1Along) {
  arrange(channelA, true, 0);
  arrange(channelB, true, 0);
  writeEnum(IST_sense_sensorMode, 0, 1);
  displayDouble.tagsWindowChannel = 1;
  EXPECT_EQ(trigger_acquisitionModeChange(0, 2), hap_OK);
  EXPECT_EQ(readEnum(IST_acquisitionMode, 0), 2);
  EXPECT_EQ(readEnum(IST_acquisitionMode, 1), 2);
  EXPECT_EQ(readEnum(IST_trig_source, 1), 5);
  EXPECT_EQ(channelB->trig->trigger_state.load(), TRIGGER_CONTINUOUS);
  bool removedB = false, hidTags = false;
  for (const auto& call : displayDouble_takeCalls()) {
    if (call.name == "removeTraceWindow" && call.a == 1) removedB = true;
    if (call.name == "hideTagsWindow") hidTags = true;
  }
  EXPECT_TRUE(removedB);
  EXPECT_TRUE(hidTags);
  EXPECT_EQ(trigger_acquisitionModeChange(0, 2), hap_OK);
  EXPECT_TRUE(displayDouble_takeCalls().empty());
  writeEnum(IST_sense_sensorMode, 0, 0);
}

TEST_F(TriggerTest, ImmediateSourceEndsFrequencyStepping) {
  arrange(channelA, false, 3);
  channelA->sweepStep = 1;
  istateHandle->lockedSet(istateHandle, IST_sweep_freq_step, &channelA->sweepStep, 0, nox_I32);
  writeEnum(IST_trig_source, 0, 5);
  EXPECT_EQ(TrigSource(0, 5), hap_OK);
  EXPECT_EQ(channelA->sweepStep, 0);
  int32_t step = -1;
  istateHandle->lockedGet(istateHandle, IST_sweep_freq_step, &step, 0, nox_I32);
  EXPECT_EQ(step, 0);
}

TEST_F(TriggerTest, BufferedExternalTriggerStartAndStop) {
  ASSERT_NE(cwStuff, nullptr);
  ExtTrigSync* sync = cwStuff->extTrigSync;
  arrange(channelA, false, 2);
  channelA->measMode = AVERAGE_MODE;
  // A rear-panel trigger left over from before is dropped by the start.
  board->fpga->fireRearTrigger();
  const int32_t four = 4;
  istateHandle->lockedSet(istateHandle, IST_sense_buff_count, &four, 0, nox_I32);
  writeBool(IST_init_continuous, 0, true);
  ASSERT_EQ(InitContinuous(0, 1), hap_OK);
  EXPECT_EQ(channelA->bufferedMode.load(), 1);
  EXPECT_EQ(channelA->seriesLength, 4);
  EXPECT_EQ(scpi_isOperationPending(0), 1);
  EXPECT_TRUE(eventually([sync] { return (sync->enabledChannels.load() & 1) != 0; }));
  EXPECT_FALSE(board->fpga->rearTriggerLatched());
  EXPECT_EQ(board->fpga->trigOutSyncMask(), 0);  // average mode, no Quiggle sensor
  writeBool(IST_init_continuous, 0, false);
  ASSERT_EQ(InitContinuous(0, 0), hap_OK);
  EXPECT_EQ(channelA->bufferedMode.load(), 0);
  EXPECT_EQ(scpi_isOperationPending(0), 0);
  EXPECT_TRUE(eventually([sync] { return (sync->enabledChannels.load() & 1) == 0; }));
  EXPECT_EQ(channelA->trig->trigger_state.load(), TRIGGER_IDLE);
  const int32_t one = 1;
  istateHandle->lockedSet(istateHandle, IST_sense_buff_count, &one, 0, nox_I32);
}

// The buffered start writes the series count and length under the task lock, which a fetch on
// another connection reads them under: the reader sees only whole values, and the thread
// sanitizer sees no write outside the lock.
TEST_F(TriggerTest, BufferedStartWritesTheSeriesUnderTheTaskLock) {
  arrange(channelA, false, 2);
  channelA->measMode = AVERAGE_MODE;
  const int32_t three = 3, one = 1;
  istateHandle->lockedSet(istateHandle, IST_sense_buff_count, &three, 0, nox_I32);
  // No series yet (an earlier case may have left one counted).
  taskLock();
  channelA->seriesLength = 1;
  channelA->seriesCount = 0;
  taskUnlock();
  std::atomic<bool> reading{true};
  std::atomic<int> reads{0}, odd{0};
  std::thread fetcher([&] {
    while (reading.load()) {
      taskLock();
      const int32_t length = channelA->seriesLength, count = channelA->seriesCount;
      taskUnlock();
      if ((length != 1 && length != 3) || count != 0) ++odd;
      ++reads;
    }
  });
  for (int round = 0; round < 20; ++round) {
    writeBool(IST_init_continuous, 0, true);
    ASSERT_EQ(InitContinuous(0, 1), hap_OK);
    EXPECT_EQ(channelA->bufferedMode.load(), 1);
    writeBool(IST_init_continuous, 0, false);
    ASSERT_EQ(InitContinuous(0, 0), hap_OK);
  }
  reading = false;
  fetcher.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(odd.load(), 0);
  istateHandle->lockedSet(istateHandle, IST_sense_buff_count, &one, 0, nox_I32);
}

TEST_F(TriggerTest, BufferedPeakStartWithTriggerOutputSynchronisesTheOutput) {
  arrange(channelA, false, 2);
  channelA->measMode = PEAK_MODE;
  writeBool(IST_trig_output, 0, true);
  const int32_t four = 4;
  istateHandle->lockedSet(istateHandle, IST_sense_buff_count, &four, 0, nox_I32);
  writeBool(IST_sense_average_state, 0, true);
  writeBool(IST_init_continuous, 0, true);
  ASSERT_EQ(InitContinuous(0, 1), hap_OK);
  EXPECT_EQ(board->fpga->trigOutSyncMask(), 1);
  EXPECT_EQ(channelA->initiationMode.load(), INITIATION_CONTINUOUS);
  EXPECT_EQ(channelA->savedAverageState, 1);
  EXPECT_FALSE(readBool(IST_sense_average_state, 0));
  EXPECT_EQ(readEnum(IST_filterMode, 0), 2);
  writeBool(IST_init_continuous, 0, false);
  ASSERT_EQ(InitContinuous(0, 0), hap_OK);
  EXPECT_EQ(board->fpga->trigOutSyncMask(), 0);
  EXPECT_EQ(channelA->bufferedMode.load(), 0);
  channelA->measMode = AVERAGE_MODE;
  writeBool(IST_trig_output, 0, false);
  const int32_t one = 1;
  istateHandle->lockedSet(istateHandle, IST_sense_buff_count, &one, 0, nox_I32);
}

TEST_F(TriggerTest, SingleTriggerTurnsAveragingOffAndContinuousBringsItBack) {
  arrange(channelA, true, 2);
  writeBool(IST_sense_average_state, 0, true);
  writeBool(IST_sense_average_count_auto, 0, false);
  writeBool(IST_sense_videoAvgState, 0, true);
  ASSERT_EQ(trigger_acquisitionModeChange(0, 0), hap_OK);
  EXPECT_FALSE(readBool(IST_sense_average_state, 0));
  EXPECT_FALSE(readBool(IST_sense_videoAvgState, 0));
  EXPECT_EQ(readEnum(IST_filterMode, 0), 2);
  EXPECT_EQ(channelA->trig->trigger_state.load(), TRIGGER_IDLE);
  ASSERT_EQ(trigger_acquisitionModeChange(0, 1), hap_OK);
  EXPECT_TRUE(readBool(IST_sense_average_state, 0));
  EXPECT_TRUE(readBool(IST_sense_videoAvgState, 0));
  EXPECT_EQ(readEnum(IST_filterMode, 0), 1);  // manual count
  EXPECT_EQ(readEnum(IST_acquisitionMode, 0), 1);
  writeBool(IST_sense_average_count_auto, 0, true);
  writeBool(IST_sense_videoAvgState, 0, false);
  writeEnum(IST_filterMode, 0, 0);
}

TEST_F(TriggerTest, ExternalInAverageModeWhileContinuousStartsBufferedTriggering) {
  arrange(channelA, true, 5);
  ASSERT_EQ(channelA->initiationMode.load(), INITIATION_CONTINUOUS);
  channelA->measMode = AVERAGE_MODE;
  writeEnum(IST_sense_sensorMode, 0, 0);
  writeEnum(IST_trig_source, 0, 2);
  EXPECT_EQ(TrigSource(0, 2), hap_OK);
  EXPECT_EQ(channelA->bufferedMode.load(), 1);
  EXPECT_EQ(channelA->trig->trigger_state.load(), TRIGGER_SINGLE_SHOT);
  EXPECT_EQ(readEnum(IST_acquisitionMode, 0), 1);
  // Any later source change ends the buffered bookkeeping first.
  writeEnum(IST_trig_source, 0, 5);
  EXPECT_EQ(TrigSource(0, 5), hap_OK);
  EXPECT_EQ(channelA->bufferedMode.load(), 0);
  EXPECT_EQ(channelA->seriesLength, 1);
}

TEST_F(TriggerTest, RestoreWritesBackTheSavedSetting) {
  arrange(channelA, false, 3);
  const double level = 0.5;
  istateHandle->lockedSet(istateHandle, IST_trig_level, &level, 0, nox_F64);
  channelA->trig->restoreTrigSettingIST(channelA->trig, IST_trig_level);
  double back = 0;
  istateHandle->lockedGet(istateHandle, IST_trig_level, &back, 0, nox_F64);
  EXPECT_EQ(back, channelA->trig->savedLevel);
  EXPECT_NE(back, level);
}

TEST_F(TriggerTest, StopRacingResultsNeverLeavesTheStatesApart) {
  // Armed for one measurement (next state idle): the channel task's callback after the trigger
  // moves the state while Stop adds the stopped offset to both words. Whichever comes first,
  // the machine ends idle and stopped in both words.
  arrange(channelA, false, 3);
  trigger* t = channelA->trig;
  for (int round = 0; round < 300; ++round) {
    taskLock();
    t->trigger_state = TRIGGER_SINGLE_SHOT;
    t->trigger_next_state = TRIGGER_IDLE;
    taskUnlock();
    t->measuredSinceStart = 1;   // no forced measurement: Stop does not wait on the channel
    // The Stop lands at a different moment of the channel's trigger handling each round.
    eventSend(channelA->taskId.load(), TRIGGER_EVENT);
    std::this_thread::sleep_for(std::chrono::microseconds((round % 60) * 50));
    trigger_runStopKeyPressed(0, 0);
    scpi_sendEventToChannelAndWait(channelA, RANGE_EVENT);   // handled after the trigger bit
    ASSERT_EQ(t->trigger_state.load(), TRIGGER_IDLE_STOPPED) << "round " << round;
    ASSERT_EQ(t->trigger_next_state.load(), TRIGGER_IDLE_STOPPED) << "round " << round;
  }
  arrange(channelA, false, 3);
}

}  // namespace
