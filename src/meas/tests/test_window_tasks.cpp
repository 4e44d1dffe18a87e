// The windows against the real calculate task and channel tasks on the simulated motherboard.
// Until the CW measurement cycle publishes results, publish() does what the channel task does
// with a new reading: the result and its validity under the task lock, the measurement no longer
// in progress, then the channel subject's new-data topic, which the calculate task takes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/tasks.h"
#include "src/meas/calculate.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/recorder.h"
#include "src/meas/tests/board_env.h"
#include "src/scpi/channel_events.h"

namespace {

using Query = HapCode (*)(HrScpiHandle*, int16_t*);

uint16_t read(Query q) {
  int16_t v = 0;
  EXPECT_EQ(q(hrScpiHandle, &v), hap_OK);
  return static_cast<uint16_t>(v);
}

double finalReading(int w) { return readState<double>(IST_final_measurement, w, nox_F64, 0.0); }

void publish(Channel* ch, double watts) {
  taskLock();
  ch->averageResult = watts;
  ch->dataValidChange(1);
  taskUnlock();
  ch->measInProgressChange(0);
  if (Calculate* k = calc_instance()) k->channelMeasInProgress(k, ch->channel, 0);
  channel_topic topic{0, ch};
  ch->subj->notify(ch->subj, 0, &topic);
}

class WindowTasksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env = &boardEnvironment();
    for (int i = 0; i < 2; ++i)
      if (recorders[i] == nullptr) recorders[i] = recorder_create(i);
    ASSERT_NE(recorders[0]->dac, nullptr);
    ASSERT_NE(recorders[1]->dac, nullptr);
    calculate->initialise(calculate);
    process* p = calculate->calcProcess;
    ASSERT_EQ(p->spawn(p, "CALC", 130, 4000, reinterpret_cast<_Vx_usr_arg_t>(calculate)), 0);
    ASSERT_EQ(semTake(processReadySemaphore, 10 * sysClkRateGet()), OK);
  }
  void SetUp() override {
    c = calc_instance();
    for (Channel* ch : channels) {
      ch->sensorRecord->setDetection(ch->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
      writeEnum(IST_sense_sensorMode, ch->channel, 0);
      scpi_sendEventToChannelAndWait(ch, RANGE_EVENT);
      ch->measMode = AVERAGE_MODE;
      ch->zeroed = 1;
      ch->calibrated = 1;
      acquisition(ch, false);
    }
    for (int w = 0; w < 4; ++w) {
      writeBool(IST_calc_gain_state, w, false);
      writeBool(IST_calc_rel_state, w, false);
      writeBool(IST_calc_lim_state, w, false);
      writeEnum(IST_calc_lim_clear_auto, w, 0);
      writeState<uint16_t>(IST_calc_lim_fco, w, nox_U16, 0);
      writeEnum(IST_fpUnits, w, 0);
      calc_setWindowFunction(c, w, w & 1);   // windows 1 and 3 on A, 2 and 4 on B
    }
    quiesce();
    stat_pres_c(hrScpiHandle);
    hrScpiHandle->clearStatus(hrScpiHandle);
    displayDouble_reset();
  }
  void TearDown() override {
    for (int w = 0; w < 4; ++w) c->windows[w]->setRecorderOutput(c->windows[w], 2, true);
    for (Channel* ch : channels) acquisition(ch, false);
  }
  // IMMediate source, continuous initiation or not, with the machine derived from them.
  static void acquisition(Channel* ch, bool continuous) {
    writeBool(IST_init_continuous, ch->channel, continuous);
    writeEnum(IST_trig_source, ch->channel, 5);
    ch->trig->resetInstanceVars(ch->trig);
  }
  // No window request left for the calculate task: a later update is the one a test causes.
  void quiesce() {
    ASSERT_TRUE(eventually([&] {
      for (window* w : c->windows)
        if (w->calcRequested.load()) return false;
      return true;
    }));
  }
  // A published reading that the window has taken (the reading is marked first, so an earlier
  // equal one does not count).
  void settle(Channel* ch, int w, double watts) {
    quiesce();
    writeState<double>(IST_final_measurement, w, nox_F64, std::nan(""));
    publish(ch, watts);
    ASSERT_TRUE(eventually([&] { return finalReading(w) == watts && c->windows[w]->resultValid.load(); }))
        << "window " << w << " reading " << finalReading(w);
    // A publication asks for more than one update (the valid flag and the new-data topic): let the
    // later ones land too, so none of them wakes a wait the test starts next.
    quiesce();
    taskDelay(sysClkRateGet() / 10);
    quiesce();
  }
  static BoardEnv* env;
  Calculate* c = nullptr;
};
BoardEnv* WindowTasksTest::env = nullptr;

// Window 1 drives recorder 1 (0x10), window 2 recorder 2 (0x12): the DAC code the simulated
// motherboard last took is the recorder's scaling of the reading.
TEST_F(WindowTasksTest, ChannelResultReachesTheRecorderDac) {
  struct Row { int window; Channel** channel; int output; uint32_t offset; } rows[] = {
      {0, &channelA, 0, 0x10}, {1, &channelB, 1, 0x12}};
  for (const Row& r : rows) {
    window* w = c->windows[r.window];
    w->setRecorderOutput(w, r.output, true);
    ASSERT_EQ(w->recorder.load(), recorders[r.output]) << r.window;
    for (double watts : {0.05, 0.0123, 0.1, 2e-3}) {
      settle(*r.channel, r.window, watts);
      const uint16_t expected = recorder_scale_w(recorders[r.output], watts);
      EXPECT_TRUE(eventually([&] { return env->fpga->written(r.offset) == expected; }))
          << "window " << r.window << " " << watts << " W: code " << env->fpga->written(r.offset)
          << ", expected " << expected;
    }
    w->setRecorderOutput(w, 2, true);
  }
}

TEST_F(WindowTasksTest, WaitReturnsAtOnceInSingleAcquisition) {
  window* w = c->windows[0];
  ASSERT_NE(channelA->trig->acquisitionMode.load(), 2);
  settle(channelA, 0, 1e-3);
  c->channelMeasInProgress(c, 0, 1);   // a new measurement under way
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(w->waitMeasComplete(w, 5 * sysClkRateGet()), hap_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(window_waiterCount(w), 0);
  c->channelMeasInProgress(c, 0, 0);
}

TEST_F(WindowTasksTest, WaitTakesTheNextResultInContinuous) {
  window* w = c->windows[0];
  acquisition(channelA, true);
  ASSERT_EQ(channelA->trig->acquisitionMode.load(), 2);
  settle(channelA, 0, 1e-3);   // after the mode change, so no update it caused is still on its way
  c->channelMeasInProgress(c, 0, 1);
  const int publisher = taskSpawnFn("tPUB", 120, 0, 4000, [] {
    taskDelay(sysClkRateGet() / 10);
    publish(channelA, 4e-3);
  });
  ASSERT_NE(publisher, ERROR);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(w->waitMeasComplete(w, 5 * sysClkRateGet()), hap_OK);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(finalReading(0), 4e-3);   // the new reading, not the one before
  EXPECT_EQ(window_waiterCount(w), 0);
  taskWaitEnd(publisher, 5 * sysClkRateGet());
}

// With every waiter slot taken by other tasks, a wait still takes the next reading (it polls).
TEST_F(WindowTasksTest, WaitWithEveryWaiterSlotTakenStillTakesTheNextResult) {
  window* w = c->windows[0];
  acquisition(channelA, true);
  settle(channelA, 0, 1e-3);
  c->channelMeasInProgress(c, 0, 1);
  taskLock();
  for (int i = 0; i < WINDOW_MAX_WAITERS; ++i) ASSERT_TRUE(window_addWaiter(w, 0x7ff00000 + i));
  EXPECT_FALSE(window_addWaiter(w, taskIdSelf()));
  taskUnlock();
  const int publisher = taskSpawnFn("tPUB", 120, 0, 4000, [] {
    taskDelay(sysClkRateGet() / 10);
    publish(channelA, 5e-3);
  });
  ASSERT_NE(publisher, ERROR);
  EXPECT_EQ(w->waitMeasComplete(w, 5 * sysClkRateGet()), hap_OK);
  EXPECT_EQ(finalReading(0), 5e-3);
  EXPECT_EQ(window_waiterCount(w), 0);   // the wake freed every slot
  taskWaitEnd(publisher, 5 * sysClkRateGet());
  c->channelMeasInProgress(c, 0, 0);
}

TEST_F(WindowTasksTest, WaitWithNothingPendingOrNoResultInTime) {
  window* w = c->windows[0];
  settle(channelA, 0, 1e-3);
  channelA->dataValidChange(0);   // the channel drops its reading
  EXPECT_EQ(w->resultValid.load(), 0);
  EXPECT_EQ(w->waitMeasComplete(w, sysClkRateGet()), HAP_DATA_CORRUPT_OR_STALE);
  // Continuous and measuring, and no result comes.
  acquisition(channelA, true);
  settle(channelA, 0, 1e-3);
  c->channelMeasInProgress(c, 0, 1);
  EXPECT_EQ(w->waitMeasComplete(w, 3), hap_systemError);
  // The timed-out task no longer waits: a late result wakes no one.
  EXPECT_EQ(window_waiterCount(w), 0);
  publish(channelA, 2e-3);
  ASSERT_TRUE(eventually([&] { return finalReading(0) == 2e-3; }));
  c->channelMeasInProgress(c, 0, 0);
}

// The limit checks of a calculated reading, read back through the STATus queries: window 1's
// bit is 0x8, window 2's 0x10.
TEST_F(WindowTasksTest, LimitFailuresShowInTheStatusRegisters) {
  struct Row { int window; Channel** channel; uint16_t bit; } rows[] = {{0, &channelA, 0x8}, {1, &channelB, 0x10}};
  for (const Row& r : rows) {
    writeState<double>(IST_calc_lim_upp, r.window, nox_F64, 1e-3);
    writeState<double>(IST_calc_lim_low, r.window, nox_F64, 1e-4);
    writeBool(IST_calc_lim_state, r.window, true);
    struct Step { double watts; bool upper, lower; } steps[] = {
        {5e-3, true, false}, {5e-5, false, true}, {5e-4, false, false}, {-2e-3, true, false}};
    for (const Step& s : steps) {
      settle(*r.channel, r.window, s.watts);
      EXPECT_TRUE(eventually([&] {
        return ((read(stat_oper_ulf_summ_cond_q) & r.bit) != 0) == s.upper &&
               ((read(stat_oper_llf_summ_cond_q) & r.bit) != 0) == s.lower;
      })) << "window " << r.window << " " << s.watts << " W: ULF " << read(stat_oper_ulf_summ_cond_q)
          << " LLF " << read(stat_oper_llf_summ_cond_q);
    }
    // Both failures were latched as events (PTR 0x7FFF); reading empties the event registers.
    EXPECT_EQ(read(stat_oper_ulf_summ_even_q) & r.bit, r.bit);
    EXPECT_EQ(read(stat_oper_llf_summ_even_q) & r.bit, r.bit);
    EXPECT_EQ(read(stat_oper_ulf_summ_even_q) & r.bit, 0);
    EXPECT_EQ(readState<uint16_t>(IST_calc_lim_fco, r.window, nox_U16, 0), 3) << r.window;
    writeBool(IST_calc_lim_state, r.window, false);
  }
}

}  // namespace
