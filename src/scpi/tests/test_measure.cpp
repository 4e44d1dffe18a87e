// The fetch, read and trigger bodies, FETCh? and READ?, CALCulate, UNIT and FORMat against the
// real channel and calculate tasks on the simulated motherboard. Until the CW cycle publishes
// readings, publish() does what the channel task does with a new result. SCPI texts run through
// a connection's whole chain (parser, generated tree and wrappers, handlers, formatters) over a
// scripted stream.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <cstring>
#include <string>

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
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/meas/calculate.h"
#include "src/meas/display_nb.h"
#include "src/meas/istate_access.h"
#include "src/meas/measbuffer.h"
#include "src/meas/tests/board_env.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/feed_expr.h"
#include "src/scpi/measure_bodies.h"
#include "src/scpi/scpi_utils.h"

namespace {

std::pair<int, std::string> nextError() {
  char text[256] = {};
  int16_t number = 0;
  hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
  return {number, text};
}

// All queued errors as "number,text" joined by "|".
std::string errors() {
  std::string all;
  for (int i = 0; i < 30; ++i) {
    const auto [n, t] = nextError();
    if (n == 0) break;
    if (!all.empty()) all += "|";
    all += std::to_string(n) + "," + t;
  }
  return all;
}

// One program message through a connection's chain; the answer without its end mark.
std::string scpi(const std::string& text) {
  FakeDrvr drv(text + "\n");
  auto* c = new NoxRemoteConnection(&drv.head, noxManager, ConnSockets, "Sockets", socketTeeHrIndex);
  c->HandleConnection();   // parses to the end of the stream, then deletes the connection
  std::string out = drv.out;
  while (!out.empty() && (out.back() == '$' || out.back() == '\n')) out.pop_back();
  return out;
}

double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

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

// A running meter's readings: both channels publish every 50 ms until it goes.
class Publisher {
 public:
  Publisher(double a, double b) {
    a_ = a;
    b_ = b;
    stop_ = false;
    tid_ = taskSpawnFn("tPUB", 120, 0, 4000, [] {
      while (!stop_.load()) {
        publish(channelA, a_.load());
        publish(channelB, b_.load());
        taskDelay(sysClkRateGet() / 20);
      }
    });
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
    nox_nb::display_resetRecording(&nox_nb::display);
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
  EXPECT_NE(errors().find("scpi_fetch: meas complete timed out"), std::string::npos);
  publish(channelA, 2e-3);
  ASSERT_TRUE(eventually([&] { return c->windows[0]->waiterTask.load() == 0; }));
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
  for (const auto& call : nox_nb::display_takeCalls())
    if (call.name == "hideMeasurement" && call.a == 0) hidden = true;
  EXPECT_TRUE(hidden);
  EXPECT_EQ(scpi("CALC:FEED?"), "\"POW:AVER\"");
  // REL:AUTO ON is refused; ONCE takes the reading; LIM:CLE:AUTO ONCE answers ON.
  scpi("CALC:REL:AUTO ON");
  EXPECT_EQ(errors().rfind("-224", 0), 0u);
  EXPECT_EQ(scpi("CALC:REL:AUTO?"), "OFF");
  scpi("CALC:LIM:CLE:AUTO ONCE");
  EXPECT_EQ(scpi("CALC:LIM:CLE:AUTO?"), "ON");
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

}  // namespace
