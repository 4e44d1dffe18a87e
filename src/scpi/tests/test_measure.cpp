// The fetch, read and trigger bodies, FETCh? and READ?, CALCulate, UNIT and FORMat against the
// real channel and calculate tasks on the simulated motherboard. Until the CW cycle publishes
// readings, publish() does what the channel task does with a new result. SCPI texts run through
// a connection's whole chain (parser, generated tree and wrappers, handlers, formatters) over a
// scripted stream.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer's allocator
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/rlock.h"
#include "framework/scpi/tests/fake_drvr.h"
#include "framework/semeval/semeval.h"
#include "generated/fcodes/fcodes.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "manager/NoxRemote.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/meas/calculate.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/measbuffer.h"
#include "src/meas/tests/board_env.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/feed_expr.h"
#include "src/scpi/measure_bodies.h"
#include "src/scpi/scpi_utils.h"
#include "src/scpi/tests/scpi_chain.h"
#include "src/scpi/trigger_handlers.h"
#include "src/scpi/calculate_ceng.h"
#include "src/meas/calibrator.h"
#include "src/meas/recorder.h"

namespace {

// A running meter's readings: both channels publish every 50 ms while a reader waits, until it goes.
class Publisher {
 public:
  Publisher(double a, double b) {
    a_ = a;
    b_ = b;
    stop_ = false;
    tid_ = taskSpawnFn("tPUB", 120, 0, 4000, [] {
      while (!stop_.load()) {
        if (someoneWaitsOn(0)) publish(channelA, a_.load());
        if (someoneWaitsOn(1)) publish(channelB, b_.load());
        taskDelay(sysClkRateGet() / 20);
      }
    });
  }
  // A channel measures for a reader waiting on a window it feeds, as an initiated channel does:
  // a reading published between an initiation and its wait would be one the real channel never
  // gives (it finishes the measurement it started). Each channel is asked for just before it
  // publishes: the first publication can end the wait, and the next command's initiation must
  // not meet the other channel's reading.
  static bool someoneWaitsOn(int channel) {
    Calculate* k = calc_instance();
    if (k == nullptr) return false;
    for (window* w : k->windows)
      if (window_waiterCount(w) != 0 && w->usesChannel(w, channel)) return true;
    return false;
  }
  ~Publisher() {
    stop_ = true;
    taskWaitEnd(tid_, 5 * sysClkRateGet());
  }

 private:
  static inline std::atomic<bool> stop_{false};
  static inline std::atomic<double> a_{0}, b_{0};
  int tid_ = 0;
};

double finalReading(int w) { return readState<double>(IST_final_measurement, w, nox_F64, 0.0); }

class MeasureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    boardEnvironment();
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
      writeEnum(IST_sense_speed, ch->channel, 0);
      scpi_sendEventToChannelAndWait(ch, RANGE_EVENT);
      ch->measMode = AVERAGE_MODE;
      ch->locked = 0;
      ch->zeroed = 1;
      ch->calibrated = 1;
      acquisition(ch, false);
    }
    for (int w = 0; w < 4; ++w) {
      writeBool(IST_calc_gain_state, w, false);
      writeBool(IST_calc_rel_state, w, false);
      writeBool(IST_calc_lim_state, w, false);
      writeEnum(IST_meas_units, w, 1);
      writeEnum(IST_fpUnits, w, 0);
      writeEnum(IST_calc_measMode, 2 * w, 0);
      writeEnum(IST_calc_measMode, 2 * w + 1, 0);
      writeBool(IST_getDoFetch, w, false);
      scpi_setIstateEnum(IST_function, w & 1, w);
      calc_setWindowFunction(c, w, w & 1);   // windows 1 and 3 on A, 2 and 4 on B
    }
    writeEnum(IST_format_main, 0, 0);
    writeEnum(IST_form_bord, 0, 0);
    quiesce();
    hrScpiHandle->clearStatus(hrScpiHandle);
    errors();
    scpi_setResponseSuppressed(false);
    scpi_pendingList().clear();
    displayDouble_reset();
    // The evaluator of function codes outside the parser (the front panel's, once it is built).
    saved_ = semevalHandle;
    rl_ = rl_open(memMgrHandle, &inst_rl);
    se_ = se_open(memMgrHandle, &inst_semeval);
    ASSERT_NE(se_, nullptr);
    se_->registerHandle(se_, "istate", istateHandle);
    se_->registerHandle(se_, "rlock", rl_);
    se_->registerHandle(se_, "hapreporter", &hrScpiHandle->reporter);
    semevalHandle = se_;
  }
  void TearDown() override {
    semevalHandle = saved_;
    if (se_ != nullptr) se_->head.close(se_);
    if (rl_ != nullptr) rl_->head.close(rl_);
    scpi_fetchTimeoutUs = 90000000;
    for (Channel* ch : channels) {
      ch->measMode = AVERAGE_MODE;
      ch->locked = 0;
      acquisition(ch, false);
    }
  }
  static void acquisition(Channel* ch, bool continuous) {
    writeBool(IST_init_continuous, ch->channel, continuous);
    writeEnum(IST_trig_source, ch->channel, 5);
    ch->trig->resetInstanceVars(ch->trig);
  }
  void quiesce() {
    ASSERT_TRUE(eventually([&] {
      for (window* w : c->windows)
        if (w->calcRequested.load()) return false;
      return true;
    }));
  }
  // A published reading that window w has taken.
  void settle(Channel* ch, int w, double watts) {
    quiesce();
    writeState<double>(IST_final_measurement, w, nox_F64, std::nan(""));
    publish(ch, watts);
    ASSERT_TRUE(eventually([&] { return finalReading(w) == watts && c->windows[w]->resultValid.load(); }))
        << "window " << w << " reading " << finalReading(w);
    quiesce();
    taskDelay(sysClkRateGet() / 10);
    quiesce();
  }
  // Both channels publish; window w takes its computed reading.
  void settleBoth(int w, double a, double b) {
    quiesce();
    writeState<double>(IST_final_measurement, w, nox_F64, std::nan(""));
    publish(channelA, a);
    publish(channelB, b);
    ASSERT_TRUE(eventually([&] { return !std::isnan(finalReading(w)) && c->windows[w]->resultValid.load(); }))
        << "window " << w << " reading " << finalReading(w) << " valid " << int(c->windows[w]->resultValid.load())
        << " enabled " << int(c->windows[w]->enabled.load()) << " measuring "
        << int(c->windows[w]->measInProgress.load()) << " A " << int(channelA->dataValid.load()) << " B "
        << int(channelB->dataValid.load());
    quiesce();
    taskDelay(sysClkRateGet() / 10);
    quiesce();
  }
  // Channel A in the fast-buffer mode holding these readings (watts: a Pellin sensor).
  void fastBuffer(std::initializer_list<double> watts) {
    useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_PELLIN);
    measBuffer* b = channelA->fastMeasBuffer;
    ASSERT_NE(b, nullptr);
    b->reset(b);
    for (double v : watts) {
      f64_i64_t e[3];
      e[0].f64 = e[1].f64 = e[2].f64 = v;
      b->add(b, e);
    }
    channelA->measMode = 2;
    taskLock();
    channelA->newResult = 1;
    channelA->dataValid = 1;
    taskUnlock();
  }
  Calculate* c = nullptr;
  Se_Handle* saved_ = nullptr;
  Se_Handle* se_ = nullptr;
  Rlock_Handle* rl_ = nullptr;
};

// ---- the bodies --------------------------------------------------------------------------------

TEST_F(MeasureTest, FetchTimesOutAfterItsTicksWithItsText) {
  EXPECT_EQ(scpi_fetchTimeoutTicks(), 90 * sysClkRateGet());   // 9000 at 100 ticks a second
  acquisition(channelA, true);
  settle(channelA, 0, 1e-3);
  c->channelMeasInProgress(c, 0, 1);   // measuring, and no result comes
  scpi_fetchTimeoutUs = 200000;        // 0.2 s
  ASSERT_EQ(scpi_fetchTimeoutTicks(), sysClkRateGet() / 5);
  double v = 0;
  EXPECT_EQ(scpi_fetch(nullptr, 0, &v), HAP_DUMMY_HAPPENING);
  // Queued without its line end: the text is read back inside a quoted response.
  EXPECT_EQ(errors(), "-310,System error;scpi_fetch: meas complete timed out");
  EXPECT_EQ(window_waiterCount(c->windows[0]), 0);   // the timed-out fetch waits no more
  publish(channelA, 2e-3);
  ASSERT_TRUE(eventually([&] { return finalReading(0) == 2e-3; }));
  // With a real trigger source the fetch would wait for ever: here it gets the reading.
  writeEnum(IST_trig_source, 0, 0);   // INT1
  c->channelMeasInProgress(c, 0, 1);
  const int publisher = taskSpawnFn("tPUB", 120, 0, 4000, [] {
    taskDelay(sysClkRateGet() / 2);
    publish(channelA, 3e-3);
  });
  EXPECT_EQ(scpi_fetch(nullptr, 0, &v), hap_OK);
  EXPECT_EQ(v, 3e-3);
  taskWaitEnd(publisher, 5 * sysClkRateGet());
}

TEST_F(MeasureTest, LockedChannelAnswersItsLockOutText) {
  struct Case { uint8_t zeroed, calibrated; const char* text; } cases[] = {
      {0, 0, "Please zero and calibrate Channel A"}, {0, 1, "Please zero Channel A"},
      {1, 0, "Please calibrate Channel A"}, {1, 1, nullptr}};
  settle(channelA, 0, 1e-3);
  for (const Case& k : cases) {
    channelA->locked = 1;
    channelA->zeroed = k.zeroed;
    channelA->calibrated = k.calibrated;
    double v = 0;
    EXPECT_EQ(scpi_fetch(nullptr, 0, &v), HAP_DUMMY_HAPPENING);
    const std::string e = errors();
    if (k.text == nullptr) {
      EXPECT_EQ(e, "");
    } else {
      EXPECT_EQ(e, std::string("-230,Data corrupt or stale;") + k.text);
    }
    EXPECT_EQ(scpi_read(nullptr, 0, &v), HAP_DUMMY_HAPPENING);
    errors();
  }
  // Window 2 reads channel B, which is not locked.
  double v = 0;
  settle(channelB, 1, 4e-3);
  EXPECT_EQ(scpi_fetch(nullptr, 1, &v), hap_OK);
  EXPECT_EQ(v, 4e-3);
}

TEST_F(MeasureTest, SingleReadingAndTheMarksOfZero) {
  double v = 0;
  settle(channelA, 0, 2e-3);
  EXPECT_EQ(scpi_fetch(nullptr, 0, &v), hap_OK);
  EXPECT_EQ(v, 2e-3);
  settle(channelA, 0, 0.0);
  EXPECT_EQ(scpi_fetch(nullptr, 0, &v), hap_OK);
  EXPECT_EQ(v, 1e-30);   // a logarithmic window: -270 dBm, never minus infinity
  writeEnum(IST_meas_units, 0, 0);
  EXPECT_EQ(scpi_fetch(nullptr, 0, &v), hap_OK);
  EXPECT_EQ(v, 0.0);
  // Nothing running and nothing valid.
  channelA->dataValidChange(0);
  EXPECT_EQ(scpi_fetch(nullptr, 0, &v), HAP_DATA_CORRUPT_OR_STALE);
}

// Two connections looping FETC1? on one free-running channel: each is served by every fresh
// reading, and none is handed the same reading twice.
TEST_F(MeasureTest, TwoConnectionsFetchingOneChannelEachGetEveryFreshReading) {
  acquisition(channelA, true);
  ASSERT_EQ(channelA->trig->acquisitionMode.load(), 2);
  settle(channelA, 0, 1e-3);
  c->channelMeasInProgress(c, 0, 1);   // free run: always measuring
  scpi_fetchTimeoutUs = 3000000;       // a starved connection gives up within the test
  static std::atomic<bool> stop{false};
  stop = false;
  // Free run keeps the measurement flag set: a new reading only replaces the one before.
  const int publisher = taskSpawnFn("tPUB", 120, 0, 4000, [] {
    for (int k = 1; !stop.load(); ++k) {
      taskLock();
      channelA->averageResult = 1e-3 * (1.0 + 0.01 * k);
      channelA->dataValidChange(1);
      taskUnlock();
      channel_topic topic{0, channelA};
      channelA->subj->notify(channelA->subj, 0, &topic);
      taskDelay(sysClkRateGet() / 20);
    }
  });
  ASSERT_NE(publisher, ERROR);
  static std::vector<std::string> answers[2];
  answers[0].clear();
  answers[1].clear();
  auto fetcher = [](int i) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) answers[i].push_back(scpi("FETC1?"));
  };
  const int first = taskSpawnFn("tF0", 110, 0, 16000, [fetcher] { fetcher(0); });
  const int second = taskSpawnFn("tF1", 110, 0, 16000, [fetcher] { fetcher(1); });
  ASSERT_NE(first, ERROR);
  ASSERT_NE(second, ERROR);
  taskWaitEnd(first, 10 * sysClkRateGet());
  taskWaitEnd(second, 10 * sysClkRateGet());
  stop = true;
  taskWaitEnd(publisher, 5 * sysClkRateGet());
  for (int i = 0; i < 2; ++i) {
    // 20 readings a second for 1.5 s: both take most of them.
    EXPECT_GE(answers[i].size(), 10u) << "connection " << i;
    for (size_t k = 0; k < answers[i].size(); ++k) {
      EXPECT_FALSE(answers[i][k].empty()) << "connection " << i << " answer " << k;
      if (k > 0) {
        EXPECT_NE(answers[i][k], answers[i][k - 1]) << "connection " << i << " answer " << k;
      }
    }
  }
  EXPECT_EQ(errors(), "");
  c->channelMeasInProgress(c, 0, 0);
}

// A channel without a sensor measures nothing, though its trigger runs free: a fetch is refused
// as stale at once, and a fetch already waiting when the sensor goes is refused soon after.
TEST_F(MeasureTest, FetchWithoutASensorIsStaleAtOnce) {
  acquisition(channelA, true);
  settle(channelA, 0, 1e-3);
  c->channelMeasInProgress(c, 0, 1);
  channelA->dataValidChange(0);
  useSensor(channelA, SENSOR_KIND_NONE, SENSOR_NONE);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(scpi("FETC1?"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(errors(), "-230,Data corrupt or stale;FETC1?<NL><Err>");
  // Waiting for the next reading when the sensor is unplugged.
  useSensor(channelA, SENSOR_KIND_ANALOG, SENSOR_T330X_D);
  settle(channelA, 0, 1e-3);
  c->channelMeasInProgress(c, 0, 1);
  const int unplug = taskSpawnFn("tUNP", 120, 0, 4000, [] {
    taskDelay(sysClkRateGet() / 5);
    useSensor(channelA, SENSOR_KIND_NONE, SENSOR_NONE);
  });
  ASSERT_NE(unplug, ERROR);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(scpi("FETC1?"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(window_waiterCount(c->windows[0]), 0);
  taskWaitEnd(unplug, 5 * sysClkRateGet());
  EXPECT_EQ(errors(), "-230,Data corrupt or stale;FETC1?<NL><Err>");
  useSensor(channelA, SENSOR_KIND_ANALOG, SENSOR_T330X_D);
  c->channelMeasInProgress(c, 0, 0);
}

TEST_F(MeasureTest, FastBufferListInAsciiAndReal) {
  fastBuffer({1e-3, 2.5e-4, 1.0});
  double v = 0;
  writeEnum(IST_meas_units, 0, 0);
  ASSERT_EQ(scpi_fetch(nullptr, 0, &v), hap_OK);
  EXPECT_TRUE(scpi_responseSuppressed());
  const std::string ascii = scpi_pendingList();
  EXPECT_EQ(ascii, "+1.00000000E-003,+2.50000000E-004,+1.00000000E+000");
  EXPECT_EQ(ascii.size(), 3u * 16 + 2);
  scpi_setResponseSuppressed(false);
  writeEnum(IST_format_main, 0, 1);
  ASSERT_EQ(scpi_fetch(nullptr, 0, &v), hap_OK);
  const std::string real = scpi_pendingList();
  ASSERT_EQ(real.size(), 24u);
  const uint8_t one[8] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};   // 1.0, most significant first
  EXPECT_EQ(std::memcmp(real.data() + 16, one, 8), 0);
  scpi_setResponseSuppressed(false);
  writeEnum(IST_form_bord, 0, 1);
  ASSERT_EQ(scpi_fetch(nullptr, 0, &v), hap_OK);
  const uint8_t swapped[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(std::memcmp(scpi_pendingList().data() + 16, swapped, 8), 0);
  scpi_setResponseSuppressed(false);
  // In dBm.
  writeEnum(IST_format_main, 0, 0);
  writeEnum(IST_meas_units, 0, 1);
  ASSERT_EQ(scpi_fetch(nullptr, 0, &v), hap_OK);
  EXPECT_EQ(scpi_pendingList(), "+0.00000000E+000,-6.02059991E+000,+3.00000000E+001");
  scpi_setResponseSuppressed(false);
  scpi_pendingList().clear();
  // Without a sensor the list is refused before anything is written.
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  EXPECT_EQ(scpi_fetch(nullptr, 0, &v), HAP_HARDWARE_MISSING);
  EXPECT_FALSE(scpi_responseSuppressed());
  EXPECT_EQ(scpi_pendingList(), "");
}

// An averaging channel on EXTernal measures one reading a trigger: FETCh? gives its readings
// once the run has all it asked for, and refuses at once before.
TEST_F(MeasureTest, AveragingExternalRunAnswersItsReadingsWhenComplete) {
  writeEnum(IST_trig_source, 0, 2);
  taskLock();
  channelA->seriesLength = 2;
  channelA->seriesCount = 1;
  channelA->results[1] = 1e-4;
  channelA->results[2] = 1e-5;
  taskUnlock();
  double v = 0;
  EXPECT_EQ(scpi_fetch(nullptr, 0, &v), HAP_DATA_CORRUPT_OR_STALE);
  EXPECT_FALSE(scpi_responseSuppressed());
  EXPECT_EQ(scpi("FETC?"), "");
  EXPECT_EQ(errors().rfind("-230,Data corrupt or stale", 0), 0u);
  taskLock();
  channelA->seriesCount = 2;
  taskUnlock();
  EXPECT_EQ(scpi("FETC?"), "-1.00000000E+001,-2.00000000E+001");
  writeEnum(IST_meas_units, 0, 0);
  EXPECT_EQ(scpi("FETC?"), "+1.00000000E-004,+1.00000000E-005");
  EXPECT_EQ(errors(), "");
  taskLock();
  channelA->seriesLength = 1;
  channelA->seriesCount = 0;
  taskUnlock();
  writeEnum(IST_trig_source, 0, 5);
}

// CONFigure picks the range from the sensor's own cross-over: a W-series sensor's switch level,
// a Pellin sensor's switch point of the table set of its mode.
TEST_F(MeasureTest, ConfigureComparesTheExpectedValueWithTheSensorsCrossOver) {
  sensor* a = channelA->sensorRecord;
  sensor* b = channelB->sensorRecord;
  const sensor_power_limit_t keptA = a->switchLevel, keptCw = b->tables.pellin[0].switchLimit,
                             keptMod = b->tables.pellin[1].switchLimit;
  useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_DORVIN);
  useSensor(channelB, SENSOR_KIND_EEPROM, SENSOR_PELLIN);
  sensor_setSwitchLevel(a, -10 * 256);                                     // 1e-4 W
  sensor_setPowerLimit(b, &b->tables.pellin[0].switchLimit, -20.0f, 0.5f);  // CW set: 1e-5 W
  sensor_setPowerLimit(b, &b->tables.pellin[1].switchLimit, -5.0f, 0.5f);   // modulation set: 3.16e-4 W
  struct Case {
    int window;   // 0 on A, 1 on B
    int32_t mode;
    double expected;
    int32_t range;
  } cases[] = {
      {0, AVERAGE_MODE, 5e-5, 1},   // below A's 1e-4 W, above the -14 dBm default
      {0, AVERAGE_MODE, 2e-4, 2},   {1, AVERAGE_MODE, 2e-5, 2}, {1, AVERAGE_MODE, 5e-6, 1},
      {1, PEAK_MODE, 2e-5, 1},      {1, PEAK_MODE, 5e-4, 2},
  };
  // What CONFigure sets besides the range, put back after: the resolution is passed unchanged.
  double keptExpected[2], resolution[2];
  int32_t keptDelayAuto[2];
  bool keptCountAuto[2], keptAveraging[2];
  for (int w = 0; w < 2; ++w) {   // window w is fed by channel w
    keptExpected[w] = readState<double>(IST_expected_value, w, nox_F64, 0.0);
    resolution[w] = readState<uint16_t>(IST_disp_wind_res_uint16, w, nox_U16, 1) - 1.0;
    keptDelayAuto[w] = readEnum(IST_trig_delay_auto, w);
    keptCountAuto[w] = readBool(IST_sense_average_count_auto, w);
    keptAveraging[w] = readBool(IST_sense_average_state, w);
  }
  for (const Case& k : cases) {
    Channel* ch = k.window == 0 ? channelA : channelB;
    ch->measMode = k.mode;
    ch->expectedRange = 0;
    writeState<double>(IST_expected_value, k.window, nox_F64, k.expected);
    EXPECT_EQ(scpi_config(k.window, 1, resolution[k.window], 0), hap_OK);
    EXPECT_EQ(ch->expectedRange, k.range) << "window " << k.window << " mode " << k.mode << " " << k.expected;
    // The same through CONFigure with the expected value, in watts and in dBm (the windows'
    // logarithmic unit: a plain number).
    char command[2][64];
    std::snprintf(command[0], sizeof command[0], "CONF%d %gW;*OPC?", k.window + 1, k.expected);
    std::snprintf(command[1], sizeof command[1], "CONF%d %.4f;*OPC?", k.window + 1, 10 * std::log10(k.expected * 1e3));
    for (const char* text : command) {
      ch->expectedRange = 0;
      EXPECT_EQ(scpi(text), "+1");
      EXPECT_EQ(ch->expectedRange, k.range) << text << " in mode " << k.mode;
    }
  }
  EXPECT_EQ(errors(), "");
  // Without the flag the range choice is left alone.
  channelA->expectedRange = 0;
  writeState<double>(IST_expected_value, 0, nox_F64, 1.0);
  EXPECT_EQ(scpi_config(0, 0, resolution[0], 0), hap_OK);
  EXPECT_EQ(channelA->expectedRange, 0);
  for (const char* command : {"CONF1;*OPC?", "CONF1 DEF;*OPC?", "CONF1 MAX;*OPC?"}) {
    EXPECT_EQ(scpi(command), "+1");
    EXPECT_EQ(channelA->expectedRange, 0) << command << ": no expected value to compare";
  }
  for (int w = 0; w < 2; ++w) {
    writeState<double>(IST_expected_value, w, nox_F64, keptExpected[w]);
    writeEnum(IST_trig_delay_auto, w, keptDelayAuto[w]);
    writeBool(IST_sense_average_count_auto, w, keptCountAuto[w]);
    writeBool(IST_sense_average_state, w, keptAveraging[w]);
  }
  a->switchLevel = keptA;
  b->tables.pellin[0].switchLimit = keptCw;
  b->tables.pellin[1].switchLimit = keptMod;
}

// A W-series sensor's fast results are raw counts: the list takes them times the sensor's gain
// (16 = unity) shifted right by 4 in watts, and in dBm adds its dB offset.
TEST_F(MeasureTest, RawFastListAppliesTheSensorsGain) {
  useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_DORVIN);
  sensor* s = channelA->sensorRecord;
  const sensor_misc_t kept = s->misc;
  const double keptWpc = s->wattsPerCount;
  s->misc.typeOffsetDb = 3.0;       // what the Misc parser leaves for a 3 dB type offset
  s->misc.typeOffsetRatio16 = 31;
  s->wattsPerCount = 1e-12;
  const int64_t raws[] = {1000001, -1000001, int64_t{1} << 40};
  measBuffer* b = channelA->fastMeasBuffer;
  ASSERT_NE(b, nullptr);
  b->reset(b);
  for (int64_t r : raws) {
    f64_i64_t e[3];
    e[0].i64 = e[1].i64 = e[2].i64 = nox_int64FromS64(r);
    b->add(b, e);
  }
  // A new fast result of the buffer, to be answered in `units`.
  auto ready = [](int units) {
    channelA->measMode = 2;
    taskLock();
    channelA->newResult = 1;
    channelA->dataValid = 1;
    taskUnlock();
    writeEnum(IST_meas_units, 0, units);
  };
  auto numbers = [](const std::string& list) {
    std::vector<double> out;
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find(',', at);
      if (end == std::string::npos) end = list.size();
      out.push_back(std::stod(list.substr(at, end - at)));
      at = end + 1;
    }
    return out;
  };
  auto fetchList = [&](int units) {
    ready(units);
    double v = 0;
    EXPECT_EQ(scpi_fetch(nullptr, 0, &v), hap_OK);
    std::vector<double> out = numbers(scpi_pendingList());
    scpi_setResponseSuppressed(false);
    scpi_pendingList().clear();
    return out;
  };
  // (raw x 31) >> 4, arithmetic: 1937501, -1937502 and 31 x 2^36 counts.
  const double counts[] = {1937501.0, -1937502.0, 31.0 * 68719476736.0};
  const std::vector<double> watts = fetchList(0);
  ASSERT_EQ(watts.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(watts[i], counts[i] * 1e-12, std::fabs(counts[i]) * 1e-20) << i;
  const std::vector<double> dbm = fetchList(1);
  ASSERT_EQ(dbm.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    Nox_Int64 raw = nox_int64FromS64(raws[i]);
    EXPECT_NEAR(dbm[i], s->countsToDbm(s, &raw) + 3.0, 1e-6) << i;
  }
  // The same list as FETCh? answers it.
  for (const std::vector<double>* expected : {&watts, &dbm}) {
    const int units = expected == &watts ? 0 : 1;
    ready(units);
    const std::string answer = scpi("FETC1?");
    const std::vector<double> got = numbers(answer);
    ASSERT_EQ(got.size(), 3u) << answer;
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(got[i], (*expected)[i], std::fabs((*expected)[i]) * 1e-8) << "units " << units << " " << i;
  }
  EXPECT_EQ(errors(), "");
  // An analog sensor has no gain: unity and 0 dB.
  useSensor(channelA, SENSOR_KIND_ANALOG, SENSOR_T330X_D);
  const std::vector<double> plain = fetchList(0);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_NEAR(plain[0], 1000001.0 * 1e-12, 1e-16);
  s->misc = kept;
  s->wattsPerCount = keptWpc;
  channelA->measMode = AVERAGE_MODE;
}

TEST_F(MeasureTest, ListFollowsAnEarlierAnswerAfterItsSeparator) {
  fastBuffer({1e-3, 2e-3, 4e-3});
  writeEnum(IST_meas_units, 0, 0);
  EXPECT_EQ(scpi("UNIT:POW?;:FETC?"), "W;+1.00000000E-003,+2.00000000E-003,+4.00000000E-003");
  EXPECT_EQ(errors(), "");
}

TEST_F(MeasureTest, DeviceTriggerReturnsTheHighestFlaggedWindow) {
  scpi_setIstateEnum(IST_function, 1, 2);
  calc_setWindowFunction(c, 2, 1);   // window 3 on channel B
  quiesce();
  settle(channelA, 0, 1e-3);
  settle(channelB, 2, 5e-3);
  writeBool(IST_getDoFetch, 0, true);
  writeBool(IST_getDoFetch, 2, true);
  writeBool(IST_TRG_command_rxd, 0, false);
  double v = 0;
  EXPECT_EQ(scpi_trg(&v, istateHandle, 1, nullptr, hrScpiHandle), hap_OK);
  EXPECT_EQ(readEnum(IST_trg_channelWindow, 0), 2);
  EXPECT_EQ(v, 5e-3);
  writeBool(IST_getDoFetch, 0, false);
  writeBool(IST_getDoFetch, 2, false);
}

// The group execute trigger reaches the measurement side through the routine every connection
// registers with its driver as "GETNotify"; a flagged channel without a sensor is reported.
TEST_F(MeasureTest, GroupExecuteTriggerOfAConnectionTriggersTheFlaggedChannels) {
  writeBool(IST_getDoTrg, 0, false);
  writeBool(IST_getDoTrigger, 0, true);
  writeBool(IST_getDoTrigger, 1, false);
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  FakeDrvr drv;
  auto* connection = new NoxRemoteConnection(&drv.head, noxManager, ConnSockets, "Sockets", socketTeeHrIndex);
  NoxRemoteConnection::GET_Notify(connection);
  EXPECT_EQ(errors(), "-241,Hardware missing");
  EXPECT_EQ(channelA->dataWaiterTask.load(), 0);   // the registration is withdrawn
  writeBool(IST_getDoTrigger, 0, false);
  NoxRemoteConnection::GET_Notify(connection);
  EXPECT_EQ(errors(), "");
  delete connection;
}

// ---- parsers -------------------------------------------------------------------------------------

TEST(FeedExpressions, WindowFeeds) {
  struct Case { const char* text; HapCode result; int32_t type; uint8_t gate; } cases[] = {
      {"POW:AVER ON SWEEP3", hap_OK, 0, 3}, {"pow:aver on sweep3", hap_OK, 0, 3},
      {"POW:PTAV ON SWEEP", hap_OK, 2, 1}, {"POW:MIN", hap_OK, 3, 0}, {"POW:PEAK ON SWEEP4", hap_OK, 1, 4},
      {"POW:AVG", hap_illegalParmValue, 9, 9}, {"POW:AVER ON SWEEP5", hap_illegalParmValue, 9, 9},
      {"POW:AVER  ON SWEEP1", hap_illegalParmValue, 9, 9}, {"", hap_illegalParmValue, 9, 9}};
  for (const Case& k : cases) {
    int32_t type = 9;
    uint8_t gate = 9;
    EXPECT_EQ(scpi_calcFeedExpr(k.text, &type, &gate), k.result) << k.text;
    EXPECT_EQ(type, k.type) << k.text;
    EXPECT_EQ(gate, k.gate) << k.text;
  }
  EXPECT_STREQ(scpi_getFeedExpr(1, 2), "POW:PEAK ON SWEEP2");
  EXPECT_STREQ(scpi_getFeedExpr(0, 0), "POW:AVER");
}

TEST(FeedExpressions, RecorderTraceAndMeasurementTypes) {
  struct Case { HapCode (*parse)(const char*, int32_t*); const char* text; HapCode result; int32_t value; } cases[] = {
      {scpi_getRecorderFeedFromString, "calc", hap_OK, 0}, {scpi_getRecorderFeedFromString, "CALC3", hap_OK, 2},
      {scpi_getRecorderFeedFromString, "CALC5", hap_illegalParmValue, 7},
      {scpi_traceFeedExpr, "sens2", hap_OK, 1}, {scpi_traceFeedExpr, "SENS", hap_OK, 0},
      {scpi_traceFeedExpr, "SENS3", hap_illegalParmValue, 7},
      {scpi_measTypeExpr, "ptav", hap_OK, 2}, {scpi_measTypeExpr, "MIN", hap_OK, 3},
      {scpi_measTypeExpr, "AVERAGE", hap_illegalParmValue, 7}};
  for (const Case& k : cases) {
    int32_t v = 7;
    EXPECT_EQ(k.parse(k.text, &v), k.result) << k.text;
    EXPECT_EQ(v, k.value) << k.text;
  }
  // A text of 128 characters or more is compared as it is.
  const std::string lower(130, 'a');
  char buffer[SCPI_UPPER_BUFFER];
  EXPECT_EQ(scpi_stringToUpper(lower.c_str(), static_cast<uint16_t>(lower.size()), buffer), lower.c_str());
  EXPECT_STREQ(scpi_stringToUpper("sens1", 5, buffer), "SENS1");
}

TEST_F(MeasureTest, PtavPairsOnTwoOperandWindows) {
  for (Channel* ch : channels) ch->measMode = PEAK_MODE;
  scpi_setIstateEnum(IST_function, 10, 2);
  calc_setWindowFunction(c, 2, 10);   // (SENS1-SENS2)
  EXPECT_EQ(scpi_calcMeasModeChangeReq(2, 0, 2), hap_OK);
  EXPECT_EQ(readEnum(IST_calc_measMode, 4), 2);
  EXPECT_EQ(readEnum(IST_calc_measMode, 5), 2);
  EXPECT_EQ(scpi_calcMeasModeChangeReq(2, 0, 0), hap_OK);
  EXPECT_EQ(readEnum(IST_calc_measMode, 4), 0);
  EXPECT_EQ(readEnum(IST_calc_measMode, 5), 0);
  // PEAK on a channel in average mode is refused even when the line already shows it.
  channelA->measMode = AVERAGE_MODE;
  writeEnum(IST_calc_measMode, 0, 1);
  EXPECT_EQ(scpi_calcMeasModeChangeReq(0, 0, 1), HAP_SETTINGS_CONFLICT);
  writeEnum(IST_calc_measMode, 0, 0);
  for (Channel* ch : channels) ch->measMode = AVERAGE_MODE;
  // A ratio is refused while a channel it reads runs fast.
  writeEnum(IST_sense_speed, 1, 2);
  EXPECT_EQ(scpi_allowCombinationFunction(0, 8), HAP_SETTINGS_CONFLICT);
  EXPECT_EQ(scpi_allowCombinationFunction(0, 3), hap_OK);
  EXPECT_EQ(scpi_allowCombinationFunction(0, 1), hap_OK);
  writeEnum(IST_sense_speed, 1, 0);
}

// ---- FETCh? and READ? ------------------------------------------------------------------------------

TEST_F(MeasureTest, FetchAndReadHandlerCases) {
  settle(channelA, 0, 1e-3);
  settle(channelB, 1, 2e-3);
  Publisher running(1e-3, 2e-3);
  struct Case {
    const char* message;
    const char* error;      // the first queued error, or "" for none
    int window;             // whose function is checked after
    int32_t function;       // -1 not checked
  } cases[] = {
      {"FETC1? DEF,DEF,(@1)", "", 0, 0},
      {"FETC1? DEF,1", "-221,Settings conflict", 0, 0},
      {"FETC1? DEF,DEF,(@3)", "-224,Illegal parameter value", 0, 0},
      {"FETC1? DEF,DEF,(@1),(@2)", "-224,Illegal parameter value", 0, 0},
      {"FETC1:DIFF? DEF,DEF,(@1)", "-109,Missing parameter", 0, 0},
      {"FETC2?", "", 1, 1},
      {"READ1?", "", 0, 0},
  };
  for (const Case& k : cases) {
    scpi(k.message);
    const std::string e = errors();
    if (k.error[0] == '\0') {
      EXPECT_EQ(e, "") << k.message;
    } else {
      EXPECT_EQ(e.rfind(k.error, 0), 0u) << k.message << ": " << e;
    }
    if (k.function >= 0) {
      EXPECT_EQ(readEnum(IST_function, k.window), k.function) << k.message;
    }
  }
  // FETCh2? on a difference window without a list: window 2 defaults to channel B.
  scpi("CALC2:MATH \"(SENS1-SENS2)\"");
  EXPECT_EQ(readEnum(IST_function, 1), 10);
  EXPECT_NEAR(number(scpi("FETC2?")), 10 * std::log10(2e-3 / 1e-3), 1e-6);   // 2 mW in dBm
  EXPECT_EQ(readEnum(IST_function, 1), 1);
  // The difference without lists on (SENS2-SENS1) keeps it.
  scpi("CALC2:MATH \"(SENS2-SENS1)\"");
  scpi("FETC2:DIFF?");
  EXPECT_EQ(readEnum(IST_function, 1), 11);
  errors();
  // READ? on a BUS source: deadlock, the window untouched; READ:RAT? with only A on BUS goes on.
  writeEnum(IST_trig_source, 0, 3);
  scpi("READ1?");
  EXPECT_EQ(errors().rfind("-214,Trigger deadlock", 0), 0u);
  EXPECT_EQ(readEnum(IST_function, 0), 0);
  scpi("READ1:RAT?");
  EXPECT_EQ(errors().find("-214"), std::string::npos);
  writeEnum(IST_trig_source, 0, 5);
  // READ? while continuously initiated: init ignored.
  acquisition(channelA, true);
  scpi("CALC1:MATH \"(SENS1)\"");
  errors();
  scpi("READ1?");
  EXPECT_EQ(errors().rfind("-213,Init ignored", 0), 0u);
  acquisition(channelA, false);
  // At the fast rate a list is refused and FETCh? answers the fast readings.
  fastBuffer({1e-3});
  writeEnum(IST_sense_speed, 0, 2);
  scpi("FETC1? DEF,DEF,(@1)");
  EXPECT_EQ(errors().rfind("-224", 0), 0u);
  writeEnum(IST_meas_units, 0, 0);
  EXPECT_EQ(scpi("FETC1?"), "+1.00000000E-003");
  writeEnum(IST_sense_speed, 0, 0);
}

// Readings keep coming while FETCh? changes the window's function: each answer is what the
// command names, never a result worked out for the function before.
TEST_F(MeasureTest, FetchAfterAFunctionChangeNeverAnswersTheOldFunction) {
  settleBoth(1, 1e-3, 2e-3);
  std::atomic<bool> stop{false};
  static std::atomic<bool>* stopping = nullptr;
  stopping = &stop;
  const int publisher = taskSpawnFn("tPUB", 120, 0, 4000, [] {
    while (!stopping->load()) {
      publish(channelA, 1e-3);
      publish(channelB, 2e-3);
      taskDelay(1);
    }
  });
  const double b = 10 * std::log10(2e-3 / 1e-3);   // channel B alone, dBm
  const double difference = 0.0;                   // 2 mW - 1 mW, dBm
  for (int i = 0; i < 40; ++i) {
    EXPECT_NEAR(number(scpi("FETC2:DIFF? DEF,DEF,(@2),(@1)")), difference, 1e-6) << "round " << i;
    EXPECT_NEAR(number(scpi("FETC2?")), b, 1e-6) << "round " << i;
  }
  stop = true;
  taskWaitEnd(publisher, 5 * sysClkRateGet());
  EXPECT_EQ(errors(), "");
}

TEST_F(MeasureTest, RelativeFetchTurnsRelativeOnAndChangesTheUnit) {
  settle(channelA, 0, 1e-3);
  writeState<double>(IST_calc_rel_mag_watts, 0, nox_F64, 5e-4);
  const double db = number(scpi("FETC:REL?"));
  EXPECT_TRUE(readBool(IST_calc_rel_state, 0));
  EXPECT_EQ(readEnum(IST_fpUnits, 0), 2);   // dB on the front panel
  EXPECT_NEAR(db, 10 * std::log10(2.0), 1e-6);
  writeEnum(IST_meas_units, 0, 0);
  scpi("CALC:REL:STAT ON");
  EXPECT_EQ(readEnum(IST_fpUnits, 0), 3);   // percent
  EXPECT_NEAR(number(scpi("FETC:REL?")), 200.0, 1e-6);
}

// ---- closed loops through the windows ----------------------------------------------------------------

TEST_F(MeasureTest, DifferenceRatioGainAndRelativeReadings) {
  scpi("CALC3:MATH \"(SENS1-SENS2)\"");
  ASSERT_EQ(errors(), "");
  ASSERT_EQ(c->windows[2]->function.load(), 10);
  settleBoth(2, 3e-3, 1e-3);
  EXPECT_NEAR(number(scpi("FETC3:DIFF?")), 10 * std::log10(2e-3 / 1e-3), 1e-6);   // 2 mW in dBm
  EXPECT_EQ(readEnum(IST_function, 2), 10);
  scpi("UNIT3:POW W");
  EXPECT_NEAR(number(scpi("FETC3:DIFF?")), 2e-3, 1e-12);
  scpi("UNIT3:POW DBM");
  scpi("CALC3:MATH \"(SENS1 / SENS2)\"");
  settleBoth(2, 3e-3, 1e-3);
  EXPECT_NEAR(number(scpi("FETC3:RAT?")), 10 * std::log10(3.0), 1e-6);   // a ratio in dB
  scpi("UNIT3:POW:RAT PCT");
  EXPECT_EQ(scpi("UNIT3:POW:RAT?"), "PCT");
  EXPECT_NEAR(number(scpi("FETC3:RAT?")), 300.0, 1e-6);
  EXPECT_EQ(errors(), "");
  // Gain on a single window.
  scpi("UNIT1:POW DBM");
  scpi("CALC1:MATH \"(SENS1)\"");
  scpi("CALC1:GAIN 10");
  EXPECT_TRUE(readBool(IST_calc_gain_state, 0));
  settleBoth(0, 1e-3, 1e-3);   // the window's reading is the gained one
  EXPECT_NEAR(number(scpi("FETC1?")), 10.0, 1e-6);
  EXPECT_NEAR(number(scpi("CALC1:GAIN?")), 10.0, 1e-9);
  EXPECT_EQ(errors(), "");
}

TEST_F(MeasureTest, FailingLimitRaisesTheUpperLimitStatus) {
  scpi("CALC1:LIM:UPP -10;LOW -40;STAT ON");
  EXPECT_TRUE(readBool(IST_calc_lim_state, 0));
  hrScpiHandle->clearStatus(hrScpiHandle);
  settle(channelA, 0, 1e-3);   // 0 dBm, above -10 dBm
  EXPECT_EQ(scpi("CALC1:LIM:FAIL?"), "1");
  EXPECT_EQ(number(scpi("STAT:OPER:ULF:COND?")) != 0, true);
  EXPECT_EQ(number(scpi("CALC1:LIM:FCO?")) >= 1, true);
  scpi("CALC1:LIM:CLE");
  EXPECT_EQ(scpi("CALC1:LIM:FAIL?"), "0");
  scpi("CALC1:LIM:STAT OFF");
}

// ---- CALCulate, UNIT and FORMat answers --------------------------------------------------------------

// A limit answers in the unit it was set in, whether or not a sensor is fitted yet, so that the
// answer written back sets the same limit.
TEST_F(MeasureTest, LimitsAnswerInTheWindowUnitWithOrWithoutSensor) {
  struct Case {
    const char* header;
    int window;
    const char* unit;
    double value;
    double watts;
  } const cases[] = {
      {"CALC1:LIM:LOW", 0, "DBM", -50.0, 1e-8},  {"CALC1:LIM:UPP", 0, "DBM", 20.0, 0.1},
      {"CALC2:LIM:LOW", 1, "W", 2e-6, 2e-6},     {"CALC2:LIM:UPP", 1, "W", 0.5, 0.5},
      {"SENS1:LIM:LOW", 0, "W", 3e-9, 3e-9},     {"SENS1:LIM:UPP", 0, "W", 4e-2, 4e-2},
      {"SENS2:LIM:LOW", 1, "DBM", -30.0, 1e-6},  {"SENS2:LIM:UPP", 1, "DBM", 10.0, 1e-2},
  };
  for (bool fitted : {true, false}) {
    for (Channel* ch : channels)
      if (!fitted) ch->sensorRecord->setDetection(ch->sensorRecord, SENSOR_KIND_NONE, SENSOR_NONE, 0);
    for (const Case& k : cases) {
      const std::string what = std::string(k.header) + " " + k.unit + (fitted ? "" : " no sensor");
      const Is_IdStruct* limit = std::strstr(k.header, "LOW") != nullptr ? IST_calc_lim_low : IST_calc_lim_upp;
      scpi("UNIT" + std::to_string(k.window + 1) + ":POW " + k.unit);
      char value[32];
      std::snprintf(value, sizeof value, "%.9g", k.value);
      scpi(std::string(k.header) + " " + value);
      EXPECT_NEAR(readState<double>(limit, k.window, nox_F64, 0.0) / k.watts, 1.0, 1e-9) << what;
      const std::string answer = scpi(std::string(k.header) + "?");
      EXPECT_NEAR(number(answer) / k.value, 1.0, 1e-8) << what;
      scpi(std::string(k.header) + " " + answer);   // written back: the same limit
      EXPECT_NEAR(readState<double>(limit, k.window, nox_F64, 0.0) / k.watts, 1.0, 1e-8) << what;
      EXPECT_EQ(errors(), "") << what;
    }
  }
}

TEST_F(MeasureTest, CalculateCases) {
  scpi("CALC2:MATH \"(SENS2 / SENS1)\"");
  EXPECT_EQ(scpi("CALC2:MATH?"), "\"(SENS2/SENS1)\"");
  EXPECT_EQ(readEnum(IST_function, 1), 9);
  EXPECT_EQ(c->windows[1]->line[0].channel.load(), 1);
  EXPECT_EQ(c->windows[1]->line[1].channel.load(), 0);
  for (const char* bad : {"\"DUMMY\"", "\"(SENS1 / SENS2 )\"", "\"(SENS2)(SENS2)xy\""}) {
    scpi(std::string("CALC2:MATH ") + bad);
    EXPECT_EQ(errors().rfind("-224,Illegal parameter value", 0), 0u) << bad;
    EXPECT_EQ(scpi("CALC2:MATH?"), "\"(SENS2/SENS1)\"") << bad;
  }
  EXPECT_EQ(scpi("CALC:MATH:CAT?"),
            "\"(SENS1)\",\"(SENS2)\",\"(SENS1/SENS1)\",\"(SENS2/SENS2)\",\"(SENS1-SENS1)\",\"(SENS2-SENS2)\","
            "\"(SENS1/SENS2)\",\"(SENS2/SENS1)\",\"(SENS1-SENS2)\",\"(SENS2-SENS1)\"");
  // Limits in the window's unit (dBm): a lower limit above the upper moves the upper 0.01 dB above.
  scpi("CALC:LIM:UPP 7");
  scpi("CALC:LIM:LOW 10");
  EXPECT_NEAR(number(scpi("CALC:LIM:UPP?")), 10.01, 1e-4);   // 10 x 1.0023028502
  EXPECT_NEAR(number(scpi("CALC:LIM:LOW?")), 10.0, 1e-9);
  scpi("CALC:LIM:UPP 5");
  EXPECT_NEAR(number(scpi("CALC:LIM:LOW?")), 4.99, 1e-4);
  // Gates need a real trigger source.
  scpi("CALC:FEED2 \"POW:PTAV ON SWEEP3\"");
  EXPECT_EQ(errors().rfind("-221,Settings conflict", 0), 0u);
  scpi("CALC:FEED \"\"");
  EXPECT_EQ(errors(), "");
  bool hidden = false;
  for (const auto& call : displayDouble_takeCalls())
    if (call.name == "hideMeasurement" && call.a == 0) hidden = true;
  EXPECT_TRUE(hidden);
  EXPECT_EQ(scpi("CALC:FEED?"), "\"POW:AVER\"");
  // REL:AUTO ON is refused; ONCE takes the reading; LIM:CLE:AUTO ONCE answers 1 (the byte the
  // handlers fill answers as a boolean).
  scpi("CALC:REL:AUTO ON");
  EXPECT_EQ(errors().rfind("-224", 0), 0u);
  EXPECT_EQ(scpi("CALC:REL:AUTO?"), "0");
  scpi("CALC:LIM:CLE:AUTO ONCE");
  EXPECT_EQ(scpi("CALC:LIM:CLE:AUTO?"), "1");
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  scpi("CALC:REL:AUTO ONCE");
  EXPECT_EQ(errors().rfind("-241,Hardware missing", 0), 0u);
}

TEST_F(MeasureTest, UnitAndFormatAnswers) {
  struct Case { const char* message; const char* answer; } cases[] = {
      {"UNIT:POW?", "DBM"},          {"UNIT:POW W;POW?", "W"},      {"UNIT2:POW DBUW;POW?", "DBUW"},
      {"UNIT2:POW:RAT?", "DB"},      {"UNIT:POW:RAT PCT;RAT?", "PCT"},
      {"FORM?", "ASC"},              {"FORM REAL;FORM?", "REAL"},   {"FORM NULL_FORMAT;FORM?", "NULL_FORMAT"},
      {"FORM:BORD?", "NORM"},        {"FORM:BORD SWAPPED;BORD?", "SWAP"}, {"FORM ASCII;:FORM:BORD NORM", ""}};
  for (const Case& k : cases) EXPECT_EQ(scpi(k.message), k.answer) << k.message;
  EXPECT_EQ(errors(), "");
  // The front panel follows: W on a relative window shows percent; DBUW shows dBm.
  EXPECT_EQ(readEnum(IST_fpUnits, 1), 0);
  scpi("CALC2:REL:STAT ON;:UNIT2:POW W");
  EXPECT_EQ(readEnum(IST_fpUnits, 1), 3);
  scpi("CALC2:REL:STAT OFF");
  // Answers follow the unit and format.
  settle(channelA, 0, 1e-4);
  scpi("UNIT1:POW DBM");
  EXPECT_NEAR(number(scpi("FETC?")), -10.0, 1e-6);
  scpi("UNIT1:POW DBUW");
  EXPECT_NEAR(number(scpi("FETC?")), 20.0, 1e-6);
  scpi("UNIT1:POW W;:FORM REAL");
  const std::string real = scpi("FETC?");
  ASSERT_EQ(real.size(), 8u);
  double v = 0;
  uint8_t host[8];
  for (int i = 0; i < 8; ++i) host[i] = static_cast<uint8_t>(real[7 - i]);
  std::memcpy(&v, host, 8);
  EXPECT_EQ(v, 1e-4);
  scpi("FORM:BORD SWAP");
  const std::string swapped = scpi("FETC?");
  ASSERT_EQ(swapped.size(), 8u);
  EXPECT_EQ(std::string(real.rbegin(), real.rend()), swapped);
  scpi("FORM NULL_FORMAT");
  EXPECT_EQ(scpi("FETC?"), "");
  scpi("FORM ASC;:FORM:BORD NORM");
}

// ---- measurement control: CONFigure, MEASure?, TRIGger, INITiate, ABORt, OUTPut ----------------

// The errors but those of the trace state a software source switches off, whose record has no
// handler yet.
std::string errorsBesidesTraceState() {
  std::string kept;
  const std::string all = errors();
  std::string item;
  size_t at = 0;
  while (at <= all.size()) {
    const size_t end = std::min(all.find('|', at), all.size());
    item = all.substr(at, end - at);
    if (!item.empty() && item.find("not bound to a handler") == std::string::npos)
      kept += (kept.empty() ? "" : "|") + item;
    at = end + 1;
  }
  return kept;
}

// Both channels' sources, initiation and sensor modes, with the machines derived from them.
void triggerSetup(int32_t a, int32_t b, bool contA = false, bool contB = false, int32_t modeA = 0,
                  int32_t modeB = 0) {
  const int32_t src[2] = {a, b};
  const bool cont[2] = {contA, contB};
  const int32_t mode[2] = {modeA, modeB};
  for (Channel* ch : channels) {
    writeBool(IST_init_continuous, ch->channel, cont[ch->channel]);
    writeEnum(IST_trig_source, ch->channel, src[ch->channel]);
    writeEnum(IST_sense_sensorMode, ch->channel, mode[ch->channel]);
    ch->trig->resetInstanceVars(ch->trig);
  }
}

TEST_F(MeasureTest, TriggerAndInitiateRefusals) {
  struct Case {
    int32_t a, b;
    bool contA, contB;
    int32_t modeA;
    bool sensorB;
    const char* message;
    const char* error;   // the start of the first queued error, "" for none
  } cases[] = {
      {5, 5, false, false, 0, true, "TRIG", "-211,Trigger ignored"},
      {5, 5, true, false, 0, true, "INIT", "-213,Init ignored"},
      {5, 5, false, false, 0, true, "TRIG:SOUR INT1", "-221,Settings conflict"},
      {5, 5, false, false, 1, false, "TRIG:SOUR INT2", "-241,Hardware missing"},
      {5, 5, false, false, 1, true, "TRIG:SOUR INT2", ""},
      {1, 5, false, false, 1, false, "TRIG:SOUR INT2", ""},   // already INT2: no sensor check
      {5, 5, false, false, 0, true, "TRIG:COUN 10", "-221,Settings conflict"},
      {5, 5, false, false, 0, true, "TRIG:COUN 1", ""},
      {2, 2, false, false, 0, true, "TRIG:SEQ2:LEV -20", "-114,Header suffix out of range"},
      {2, 2, false, false, 0, true, "TRIG:SEQ2:LEV?", "-114,Header suffix out of range"},
      {5, 5, false, false, 0, true, "TRIG:LEV -20", "-221,Settings conflict"},
      {2, 2, false, false, 0, true, "TRIG:LEV -20", "-221,Settings conflict"},   // EXTernal master
      {2, 2, false, false, 0, true, "TRIG:HYST 1.5", "-221,Settings conflict"},
      {2, 2, false, false, 0, true, "TRIG:DEL 0.1", "-221,Settings conflict"},  // EXTernal, AVERage
      {2, 2, false, false, 1, true, "TRIG:DEL 0.1", ""},
      {3, 3, false, false, 0, true, "TRIG:DEL 0.2", "-221,Settings conflict"},  // no real source
      {5, 5, false, false, 0, true, "ABOR2", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    triggerSetup(k.a, k.b, k.contA, k.contB, k.modeA, k.modeA);
    if (!k.sensorB) useSensor(channelB, SENSOR_KIND_NONE, SENSOR_NONE);
    errors();
    scpi(k.message);
    const std::string e = errors();
    if (k.error[0] == '\0')
      EXPECT_EQ(e, "");
    else
      EXPECT_EQ(e.rfind(k.error, 0), 0u) << e;
    useSensor(channelB, SENSOR_KIND_ANALOG, SENSOR_T330X_D);
  }
  triggerSetup(5, 5);
}

TEST_F(MeasureTest, RefusedSharedSettingsKeepTheLastAcceptedValue) {
  triggerSetup(2, 2, false, false, 1, 1);
  scpi("TRIG:HOLD 0.001;:TRIG:LEV -20");
  ASSERT_EQ(errors().rfind("-221,Settings conflict;:TRIG:LEV", 0), 0u);   // the level: EXTernal master
  EXPECT_EQ(channelA->trig->savedHoldoff, 0.001);
  EXPECT_EQ(channelB->trig->savedHoldoff, 0.001);
  const double level = readState<double>(IST_trig_level, 0, nox_F64, 0.0);
  EXPECT_EQ(level, channelA->trig->savedLevel);
  // In AVERage a holdoff on EXTernal is refused: the state goes back to the accepted one.
  writeEnum(IST_sense_sensorMode, 0, 0);
  writeEnum(IST_sense_sensorMode, 1, 0);
  scpi("TRIG:HOLD 0.002");
  EXPECT_EQ(errors().rfind("-221", 0), 0u);
  EXPECT_EQ(readState<double>(IST_trig_holdoff, 0, nox_F64, 0.0), 0.001);
  EXPECT_EQ(channelA->trig->savedHoldoff, 0.001);
  writeState<double>(IST_trig_holdoff, 0, nox_F64, 0.3);
  channelA->trig->restoreTrigSettingIST(channelA->trig, IST_trig_holdoff);
  EXPECT_EQ(readState<double>(IST_trig_holdoff, 0, nox_F64, 0.0), 0.001);
  EXPECT_NEAR(number(scpi("TRIG:HOLD?")), 0.001, 1e-12);
  // With no real source the level is refused and its query answers the last accepted level.
  triggerSetup(5, 5);
  scpi("TRIG:LEV -30");
  EXPECT_EQ(errors().rfind("-221", 0), 0u);
  EXPECT_EQ(readState<double>(IST_trig_level, 0, nox_F64, 0.0), level);
  writeEnum(IST_meas_units, 0, 1);
  EXPECT_NEAR(number(scpi("TRIG:LEV?")), 10 * std::log10(level) + 30, 1e-6);
}

// Bytes the process holds on its heap now.
size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST_F(MeasureTest, RepeatedSettingsLeaveTheHeapAsItWas) {
  // A setting sent over and over, changed or not, takes nothing it keeps: thousands of them end
  // where the first few did (a hundred bytes kept per command would be hundreds of kilobytes).
  struct Case {
    const char* name;
    const char* texts[2];  // sent in turn
  };
  const Case cases[] = {
      {"offset, unchanged", {"SENS2:CORR:GAIN2 1.5;*OPC?", "SENS2:CORR:GAIN2 1.5;*OPC?"}},
      {"offset, changed", {"SENS2:CORR:GAIN2 1.5;*OPC?", "SENS2:CORR:GAIN2 2.5;*OPC?"}},
      {"offset loss form", {"SENS1:CORR:LOSS2 0.5;*OPC?", "SENS1:CORR:LOSS2 0.25;*OPC?"}},
      {"frequency", {"SENS2:FREQ 2e9", "SENS2:FREQ 3e9"}},
      {"frequency with a reply", {"SENS1:FREQ 50MHZ;*OPC?", "SENS1:FREQ 1GHZ;*OPC?"}},
  };
  constexpr int kWarm = 50, kRepeats = 1000;
  // The display double keeps a record of every call it takes: it is emptied as it goes.
  const auto send = [](const char* text) {
    scpi(text);
    displayDouble_reset();
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    for (int i = 0; i < kWarm; ++i) send(k.texts[i & 1]);
    quiesce();
    const size_t before = heapInUse();
    for (int i = 0; i < kRepeats; ++i) send(k.texts[i & 1]);
    quiesce();
    const size_t after = heapInUse();
    EXPECT_LT(after, before + 32 * 1024) << before << " -> " << after;
    EXPECT_EQ("", errors());
  }
}

TEST_F(MeasureTest, LevelWhileAutomaticTurnsAutomaticOff) {
  triggerSetup(0, 0, false, false, 1, 1);   // INT1: channel A is the master
  writeEnum(IST_trig_level_auto, 0, 1);
  channelA->trig->savedLevelAuto = 1;
  scpi("TRIG:LEV -20");
  EXPECT_EQ(errors(), "");
  EXPECT_NEAR(channelA->trig->savedLevel, 1e-5, 1e-12);
  EXPECT_NEAR(channelB->trig->savedLevel, 1e-5, 1e-12);
  EXPECT_EQ(readEnum(IST_trig_level_auto, 0), 0);
  EXPECT_EQ(channelA->trig->savedLevelAuto, 0);
  EXPECT_EQ(scpi("TRIG:LEV:AUTO?"), "0");
  // ONCE waits for the channel's search: bounded when no level comes, ended by a device clear.
  const int saved = scpi_levelOnceTimeoutTicks.load();
  scpi_levelOnceTimeoutTicks = 30;
  const Nox_IntAlignStruct one{{1, 0, 0, 0}};
  EXPECT_EQ(trig_level_auto_c(&one, 2), HAP_DUMMY_HAPPENING);
  EXPECT_NE(errors().find("automatic trigger level not found"), std::string::npos);
  scpi_levelOnceTimeoutTicks = 100 * sysClkRateGet();
  const int helper = taskSpawnFn("tDCL", 120, 0, 4000, [] {
    taskDelay(sysClkRateGet() / 10);
    DCASNotify();
  });
  EXPECT_EQ(trig_level_auto_c(&one, 2), hap_OK);
  taskWaitEnd(helper, 5 * sysClkRateGet());
  scpi_levelOnceTimeoutTicks = saved;
  triggerSetup(5, 5);
}

TEST_F(MeasureTest, SourceKeywordsAndTheirAnswers) {
  struct Case { const char* set; const char* answer; } cases[] = {
      {"TRIG:SOUR INT", "INT1"}, {"TRIG:SOUR INTERNAL2", "INT2"}, {"TRIG:SOUR INTERNAL1", "INT1"},
      {"TRIG:SOUR EXT", "EXT"},  {"TRIG:SOUR BUS", "BUS"},        {"TRIG:SOUR HOLD", "HOLD"},
      {"TRIG:SOUR IMM", "IMM"}};
  triggerSetup(5, 5, false, false, 1, 1);
  for (const Case& k : cases) EXPECT_EQ(scpi(std::string(k.set) + ";SOUR?"), k.answer) << k.set;
  EXPECT_EQ(errorsBesidesTraceState(), "");
  EXPECT_EQ(scpi("TRIG2:SOUR?"), "IMM");
  triggerSetup(5, 5);
}

TEST_F(MeasureTest, InitiateAllReportsEachIgnoredChannel) {
  triggerSetup(5, 5, true, true);
  scpi("INIT:IMM:ALL");
  const std::string e = errors();
  EXPECT_NE(e.find("-213,Init ignored;channel A"), std::string::npos) << e;
  EXPECT_NE(e.find("-213,Init ignored;channel B"), std::string::npos) << e;
  triggerSetup(5, 5);
}

TEST_F(MeasureTest, ContinuousInitiationFollowsTheSharedTrigger) {
  struct Case { int32_t sourceB; bool bAfter; } cases[] = {{2, true}, {3, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sourceB);
    triggerSetup(2, k.sourceB);
    scpi("INIT:CONT ON");
    EXPECT_EQ(errors(), "");
    EXPECT_TRUE(readBool(IST_init_continuous, 0));
    EXPECT_EQ(readBool(IST_init_continuous, 1), k.bAfter);
    EXPECT_EQ(scpi("INIT2:CONT?"), k.bAfter ? "1" : "0");
    EXPECT_EQ(scpi("INIT:CONT:ALL?"), k.bAfter ? "1" : "0");
    EXPECT_EQ(scpi("INIT:CONT:SEQ2?"), k.bAfter ? "1" : "0");
  }
  scpi("INIT:CONT:ALL OFF");
  EXPECT_FALSE(readBool(IST_init_continuous, 0));
  EXPECT_FALSE(readBool(IST_init_continuous, 1));
  EXPECT_EQ(init_cont_all_c(nullptr, 2), hap_illegalParmValue);
  const Nox_IntAlignStruct three{{3, 0, 0, 0}};
  EXPECT_EQ(abor_c(&three), HAP_HEADER_SUFFIX_OUT_OF_RANGE);
  EXPECT_EQ(init_imm_c(&three, 2), HAP_HEADER_SUFFIX_OUT_OF_RANGE);
  const Nox_IntAlignStruct two{{2, 0, 0, 0}};
  EXPECT_EQ(init_imm_c(&two, 1), HAP_HEADER_SUFFIX_OUT_OF_RANGE);   // one fitted channel
  triggerSetup(5, 5);
}

TEST_F(MeasureTest, AbortEndsAMeasurementAndItsOperationPending) {
  triggerSetup(5, 5);
  scpi_operationPending(0, 1);
  channelA->measInProgress = 1;
  const int ender = taskSpawnFn("tEND", 120, 0, 4000, [] {
    // What the channel does with an abort request: it ends the measurement and says so.
    while (channelA->abortRequested.load() == 0) taskDelay(1);
    channelA->measInProgress = 0;
    const int waiter = channelA->dataWaiterTask.load();
    if (waiter != 0) eventSend(waiter, channelA->dataReadyEventBits);
  });
  scpi("ABOR");
  taskWaitEnd(ender, 5 * sysClkRateGet());
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(scpi_isOperationPending(0), 0);
  EXPECT_EQ(channelA->abortRequested.load(), 0);
  EXPECT_EQ(channelA->measInProgress.load(), 0);
}

// A measurement waiting for a trigger that never comes: ABORt and the query after it answer at
// once, not after the abort's time-out, and the channel is left as the abort leaves it.
TEST_F(MeasureTest, AbortAnswersAtOnceWhileTheTriggerNeverComes) {
  struct Case {
    const char* name;
    int32_t source;
    const char* start;
    bool publishMeanwhile;   // another task has taken the measurement's flag back meanwhile
    bool continuousAfter;
  } cases[] = {
      {"single, external", 2, "INIT", false, false},
      {"single, immediate, published meanwhile", 5, "INIT", true, false},
      {"continuous, external", 2, "INIT:CONT ON", false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    triggerSetup(k.source, 5);
    scpi_sendEventToChannelAndWait(channelA, TRIGGERED_MODE_EVENT);   // the idle state's initiation
    scpi(k.start);
    ASSERT_EQ(errors(), "");
    taskDelay(sysClkRateGet() / 10);
    ASSERT_EQ(channelA->measInProgress.load(), 1);   // still waiting
    if (k.publishMeanwhile) {
      ASSERT_TRUE(eventually([] { return channelA->triggerInProgress.load() != 0; }));
      publish(channelA, 1e-3);
    }
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(scpi("ABOR;*OPC?"), "+1");
    const auto spent = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(spent, std::chrono::seconds(1));
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(scpi_isOperationPending(0), 0);
    EXPECT_EQ(channelA->abortRequested.load(), 0);
    if (k.continuousAfter) {
      EXPECT_EQ(channelA->initiationMode.load(), INITIATION_CONTINUOUS);   // still measuring
      scpi("INIT:CONT OFF");
    } else {
      EXPECT_TRUE(eventually([] { return channelA->triggerInProgress.load() == 0; }));
      EXPECT_EQ(channelA->measInProgress.load(), 0);
      EXPECT_EQ(channelA->dataValid.load(), 0);   // the aborted result is no result
    }
    EXPECT_EQ(channelA->initiationMode.load(), INITIATION_TRIGGERED);
    EXPECT_EQ(errors(), "");
  }
  triggerSetup(5, 5);
}

TEST_F(MeasureTest, TriggerCountAtFastSpeedSavesAutomaticZero) {
  triggerSetup(5, 5);
  writeEnum(IST_sense_speed, 0, 2);
  channelA->cachedAutoZero = 1;
  writeBool(IST_zero_auto, 0, true);
  scpi("TRIG:COUN 10");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(scpi("TRIG:COUN?"), "+10");
  EXPECT_FALSE(readBool(IST_zero_auto, 0));
  EXPECT_TRUE(readBool(IST_fastModeSave_zero_auto, 0));
  EXPECT_EQ(channelA->cachedAutoZero, 0);
  scpi("TRIG:COUN 60");   // beyond the count's maximum
  EXPECT_EQ(errors().rfind("-222", 0), 0u);
  EXPECT_EQ(scpi("TRIG:COUN?;COUN? MAX"), "+10;+50");
  scpi("TRIG:COUN 1");
  EXPECT_TRUE(readBool(IST_zero_auto, 0));
  EXPECT_EQ(channelA->cachedAutoZero, 1);
  EXPECT_EQ(scpi("TRIG:COUN?"), "+1");
  writeEnum(IST_sense_speed, 0, 0);
}

TEST_F(MeasureTest, SlopeInAverageModeReprogramsTheEdgeAndKeepsBufferedFlags) {
  triggerSetup(2, 2);
  channelA->bufferedMode = 1;
  channelB->bufferedMode = 0;
  channelA->cwMeasWord = 3;
  scpi("TRIG:SLOP NEG");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(boardEnvironment().fpga->written(0xBE) & 0x0800, 0x0800);
  EXPECT_EQ(channelA->bufferedMode.load(), 1);
  EXPECT_EQ(channelB->bufferedMode.load(), 0);
  EXPECT_EQ(channelA->cwMeasWord.load(), 0);
  EXPECT_EQ(channelA->trig->savedSlope, 1);
  EXPECT_EQ(channelB->trig->savedSlope, 1);
  scpi("TRIG:SLOP POS");
  EXPECT_EQ(boardEnvironment().fpga->written(0xBE) & 0x0800, 0);
  channelA->bufferedMode = 0;
  // The trigger output is stored in both triggers.
  scpi("OUTP:TRIG ON");
  EXPECT_EQ(errors(), "");
  EXPECT_TRUE(channelA->trig->savedOutput);
  EXPECT_TRUE(channelB->trig->savedOutput);
  scpi("OUTP:TRIG OFF");
  triggerSetup(5, 5);
}

// The trigger output of an averaging master is stored only: no trigger-settings event reaches
// either channel. The channel reads its trigger count again only on that event, so a count
// written behind its back shows whether one came.
TEST_F(MeasureTest, TriggerOutputWithAnAveragingMasterSendsNoChannelEvent) {
  triggerSetup(2, 2);
  for (Channel* ch : channels) {
    writeState<uint16_t>(IST_trig_count, ch->channel, nox_U16, 1);
    scpi_sendEventToChannelAndWait(ch, TRIG_SETTINGS_EVENT);
    ASSERT_EQ(ch->trigCount, 1);
    writeState<uint16_t>(IST_trig_count, ch->channel, nox_U16, 7);
  }
  for (const char* command : {"OUTP:TRIG ON", "OUTP:TRIG OFF"}) {
    scpi(command);
    EXPECT_EQ(errors(), "") << command;
    taskDelay(sysClkRateGet() / 10);
    for (Channel* ch : channels) EXPECT_EQ(ch->trigCount, 1) << command << " channel " << ch->channel;
  }
  EXPECT_FALSE(channelA->trig->savedOutput);
  // The event itself would have shown: the channel takes the count it finds.
  scpi_sendEventToChannelAndWait(channelA, TRIG_SETTINGS_EVENT);
  EXPECT_EQ(channelA->trigCount, 7);
  for (Channel* ch : channels) {
    writeState<uint16_t>(IST_trig_count, ch->channel, nox_U16, 1);
    scpi_sendEventToChannelAndWait(ch, TRIG_SETTINGS_EVENT);
  }
  triggerSetup(5, 5);
}

// Another connection's store into the shared scratch parameter never becomes this one's source.
TEST_F(MeasureTest, TwoConnectionsSettingTheSourceEachApplyTheirOwn) {
  triggerSetup(5, 5);
  std::atomic<bool> stop{false};
  static std::atomic<bool>* stopFlag = nullptr;
  stopFlag = &stop;
  const int other = taskSpawnFn("tOTH", 120, 0, 4000, [] {
    while (!stopFlag->load()) {
      const int32_t ext = 2;
      istateHandle->lockedSet(istateHandle, IST_trig_source_tmp, &ext, 0, nox_ENUM);
    }
  });
  int wrong = 0;
  for (int i = 0; i < 40; ++i) {
    const bool bus = i % 2 == 0;
    scpi(bus ? "TRIG:SOUR BUS" : "TRIG:SOUR HOLD");
    if (readEnum(IST_trig_source, 0) != (bus ? 3 : 4)) ++wrong;
  }
  stop = true;
  taskWaitEnd(other, 5 * sysClkRateGet());
  EXPECT_EQ(wrong, 0);
  errors();
  triggerSetup(5, 5);
}

TEST_F(MeasureTest, ConfigureCases) {
  struct Case {
    const char* message;
    int window;
    int32_t functionBefore;
    const char* error;
    int32_t functionAfter;
  } cases[] = {
      {"CONF2", 1, 8, "", 1},                       // the lower window: channel B
      {"CONF1", 0, 1, "", 1},                       // keeps (SENS2)
      {"CONF1:DIFF DEF,DEF,(@2)", 0, 0, "-109", 0}, // one list of two
      {"CONF1:RAT DEF,DEF,(@2),(@1)", 0, 0, "", 9},
      {"CONF1:DIFF", 0, 11, "", 11},                // already a difference
      {"CONF1:DIFF", 0, 0, "", 10},
      {"CONF1 DEF,DEF,(@1),(@2)", 0, 1, "-224", 1}, // a second list on the single form
      {"MEAS1? DEF,DEF,(@3)", 0, 1, "-224", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    scpi_setIstateEnum(IST_function, k.functionBefore, k.window);
    calc_setWindowFunction(c, k.window, k.functionBefore);
    calc_math_expr_update_forFunction(k.functionBefore, k.window);
    quiesce();
    errors();
    scpi(k.message);
    const std::string e = errors();
    if (k.error[0] == '\0')
      EXPECT_EQ(e, "");
    else
      EXPECT_EQ(e.rfind(k.error, 0), 0u) << e;
    EXPECT_EQ(readEnum(IST_function, k.window), k.functionAfter);
    EXPECT_FALSE(readBool(IST_calc_rel_state, k.window));
  }
  scpi("CONF1:RAT DEF,DEF,(@2),(@1)");
  const std::string answer = scpi("CONF?");
  EXPECT_EQ(answer.rfind("\"POW:AC:RAT ", 0), 0u) << answer;
  EXPECT_NE(answer.find(",(@2),(@1)\""), std::string::npos) << answer;
  scpi("CONF1");   // a power window: the expected value is taken in dBm
  scpi("CONF1:REL -20,DEF,(@1)");
  EXPECT_EQ(errors(), "");
  EXPECT_TRUE(readBool(IST_calc_rel_state, 0));
  EXPECT_NEAR(readState<double>(IST_expected_value, 0, nox_F64, 0.0), 1e-5, 1e-12);
  EXPECT_EQ(scpi("CONF?").rfind("\"POW:AC:REL ", 0), 0u);
  scpi("CALC1:REL:STAT OFF");
}

TEST_F(MeasureTest, MeasureAndReadAfterConfigureAnswerTheChannelPower) {
  settle(channelA, 0, 1e-3);
  Publisher running(1e-3, 2e-3);
  acquisition(channelA, true);
  EXPECT_NEAR(number(scpi("MEAS?")), 0.0, 1e-6);
  EXPECT_EQ(errors(), "");
  EXPECT_FALSE(readBool(IST_init_continuous, 0));   // MEASure? leaves initiation off
  scpi("CONF1 DEF,DEF,(@2)");
  EXPECT_EQ(errors(), "");
  quiesce();   // the window's calculation for its new feed is over
  {
    const std::string answer = scpi("READ1?");
    EXPECT_NEAR(number(answer), 10 * std::log10(2.0), 1e-6) << answer << " " << errors();
  }
  writeState<double>(IST_calc_rel_mag_watts, 0, nox_F64, 5e-4);
  EXPECT_NEAR(number(scpi("MEAS1:REL? DEF,DEF,(@1)")), 10 * std::log10(2.0), 1e-6);
  EXPECT_TRUE(readBool(IST_calc_rel_state, 0));
  scpi("CALC1:REL:STAT OFF");
  // The single measurements READ? and MEASure? started wait for a cycle no test channel runs.
  scpi("ABOR1;:ABOR2");
}

TEST_F(MeasureTest, RecorderFeedLimitsAndState) {
  for (int r = 0; r < 2; ++r)
    if (recorders[r] == nullptr) recorders[r] = recorder_create(r);
  scpi("OUTP:REC2:FEED \"calc3\"");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(readEnum(IST_recorderWindow, 1), 2);
  EXPECT_EQ(scpi("OUTP:REC2:FEED?"), "\"CALC3\"");
  scpi("OUTP:REC1:FEED \"CALC5\"");
  EXPECT_EQ(errors().rfind("-224", 0), 0u);
  // Window 1 fed by A at -10 dBm on output 1 scaled -20 to 0 dBm.
  settle(channelA, 0, 1e-4);
  scpi("OUTP:REC1:FEED \"CALC1\";:OUTP:REC1:LIM:LOW -20;:OUTP:REC1:LIM:UPP 0;:OUTP:REC1:STAT ON");
  EXPECT_EQ(errors(), "");
  EXPECT_TRUE(recorders[0]->isFedBy(recorders[0], c->windows[0]));
  settle(channelA, 0, 1e-4);
  EXPECT_EQ(boardEnvironment().fpga->written(0x10), 372);
  // An upper limit at or below the lower moves the lower 0.001 dB under it.
  scpi("OUTP:REC1:LIM:UPP -30");
  EXPECT_NEAR(readState<double>(IST_recorderMin, 0, nox_F64, 0.0), 1e-6 / 1.00023028502, 1e-15);
  scpi("OUTP:REC1:LIM:LOW -10");
  EXPECT_NEAR(readState<double>(IST_recorderMax, 0, nox_F64, 0.0), 1e-4 * 1.00023028502, 1e-13);
  scpi("OUTP:REC1:STAT OFF");
  EXPECT_FALSE(recorders[0]->isFedBy(recorders[0], c->windows[0]));
  EXPECT_EQ(boardEnvironment().fpga->written(0x10), 0);
  EXPECT_EQ(readEnum(IST_calc_recorderOutput, 0), 2);
  // Switched on with no window feeding it: the window last recorded for it.
  scpi("OUTP:REC1:STAT ON");
  EXPECT_TRUE(recorders[0]->isFedBy(recorders[0], c->windows[0]));
  scpi("OUTP:REC1:STAT OFF");
  EXPECT_EQ(errors(), "");
}

TEST_F(MeasureTest, ReferenceOscillatorAndItsRefusals) {
  calibrator_startUp();
  scpi("OUTP:ROSC ON");
  EXPECT_EQ(errors(), "");
  EXPECT_TRUE(calibrator->isOn.load());
  EXPECT_EQ(boardEnvironment().fpga->written(0xC4), 0xFFFF);
  channelB->calRequested = 1;   // a calibration requested and not yet ended
  scpi("OUTP:ROSC OFF");
  EXPECT_EQ(errors(), "-221,Settings conflict;Doing channel calibration");
  EXPECT_TRUE(calibrator->isOn.load());
  channelB->calRequested = 0;
  scpi("OUTP:ROSC OFF");
  EXPECT_FALSE(calibrator->isOn.load());
  EXPECT_EQ(boardEnvironment().fpga->written(0xC4), 0);
  channelA->zeroRequested = 1;
  scpi("OUTP:ROSC ON");
  EXPECT_EQ(errors(), "-221,Settings conflict;Doing channel zero");
  EXPECT_FALSE(calibrator->isOn.load());
  channelA->zeroRequested = 0;
}

}  // namespace
