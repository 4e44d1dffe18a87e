// The peak-path tests: their reductions (zero-set figures, the sweep's DAC offset, weights, fit and
// percent errors) driven by tables, and the handlers' refusals, claims and answers on two channels
// without their tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "framework/happenings.h"
#include "framework/scpi/format.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "src/diag/path_peak.h"
#include "src/diag/path_steps.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/scpi/channel_events.h"

HapCode diag_formBlockBE64(Drvr_Handle*, const void*, const void*, Scpi_OpInfo*, const Scpi_UnitEntry*);

namespace {

using namespace path_peak;

// ---- statistics ----

struct StatCase {
  const char* name;
  std::vector<double> x;
  double stanDev, rss;
};

TEST(PathPeakMath, StanDevAndRss) {
  const StatCase cases[] = {
      {"four rising", {1, 2, 3, 4}, std::sqrt(5.0 / 3.0), std::sqrt(30.0 / 4.0)},
      {"symmetric pair", {-3, 3}, std::sqrt(18.0), 3.0},
      {"all equal", {5, 5, 5}, 0.0, 5.0},
      // One value: no spread (n - 1 = 0), the rss still defined.
      {"single", {7}, 0.0, 7.0},
      // Large equal values: the cancellation must not turn into a NaN.
      {"large equal", {1e6 + 0.5, 1e6 + 0.5, 1e6 + 0.5, 1e6 + 0.5}, 0.0, 1e6 + 0.5},
  };
  for (const StatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.x.size());
    const double sd = path_steps::getStanDev(c.x.data(), n);
    EXPECT_FALSE(std::isnan(sd));
    EXPECT_NEAR(c.stanDev, sd, 1e-9);
    EXPECT_NEAR(c.rss, path_steps::getRSS(c.x.data(), n), 1e-9);
  }
  EXPECT_EQ(0.0, path_steps::getRSS(nullptr, 0));
}

TEST(PathPeakMath, CountsGoThroughSinglePrecision) {
  EXPECT_EQ(16777216.0, countValue(16777217));
  EXPECT_EQ(-5.0, countValue(-5));
}

TEST(PathPeakMath, ZeroSetFiguresAreScaledAndTakeTheLargerPeakSpread) {
  const double lowMeans[] = {10.5, 12.5, 14.5};     // sd 2
  const double highMeans[] = {100.5, 101.5, 99.5};  // sd 1
  const double cw[] = {0.25, 0.25, 0.25};           // sd 0
  const double lowSds[] = {3, 4, 0};                // rss sqrt(25/3)
  const double highSds[] = {1, 1, 1};
  const double cwSds[] = {0.5, 0.5, 0.5};
  ZeroSetFigures f = zeroSetFigures(lowMeans, highMeans, cw, lowSds, highSds, cwSds, 3);
  EXPECT_NEAR(200.0, f.meterLo, 1e-9);
  EXPECT_NEAR(100.0, f.meterHi, 1e-9);
  EXPECT_NEAR(0.0, f.meterCW, 1e-9);
  EXPECT_NEAR(100.0 * std::sqrt(25.0 / 3.0), f.noiseLo, 1e-9);
  EXPECT_NEAR(100.0, f.noiseHi, 1e-9);
  EXPECT_NEAR(50.0, f.noiseCW, 1e-9);
  EXPECT_NEAR(200.0, f.number, 1e-9);
  // The other way round, the high-gain spread is the number.
  f = zeroSetFigures(highMeans, lowMeans, cw, lowSds, highSds, cwSds, 3);
  EXPECT_NEAR(200.0, f.number, 1e-9);
  EXPECT_NEAR(100.0, f.meterLo, 1e-9);
}

// ---- the sweep ----

TEST(PathPeakMath, SweepTableRisesWithGrowingSteps) {
  EXPECT_EQ(32769, peakLinDacTable[0]);
  EXPECT_EQ(56500, peakLinDacTable[kLinPoints - 1]);
  for (int i = 1; i < kLinPoints; ++i) ASSERT_GT(peakLinDacTable[i], peakLinDacTable[i - 1]) << i;
  const double top =
      double(peakLinDacTable[99] - peakLinDacTable[98]) / double(peakLinDacTable[98] - peakLinDacTable[97]);
  EXPECT_NEAR(1.064, top, 0.002);
}

struct OffsetCase {
  const char* name;
  double zeroHigh;
  int32_t crossing;
  int32_t offset;
};

TEST(PathPeakMath, CalDacOffset) {
  const double atCode1000 = 1000.0 / 16384.0 - 0.5;  // the zero term vanishes
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  const OffsetCase cases[] = {
      {"crossing at the first code", atCode1000, 32710, -59},
      {"crossing at the table's first code", atCode1000, 32769, 0},
      {"zero at code 0", -0.5, 32769, 55},           // 1000 / 18.1 = 55.2
      {"ideal zero", 0.0, 32769, -397},              // -7192 / 18.1 = -397.3, toward zero
      {"toward zero from below", -0.5, 32700, -13},  // 55.25 - 69 = -13.75
      {"last search code", atCode1000, 33098, 329},
      {"far below", -1e9, 32769, kMax},
      {"far above", 1e9, 32769, kMin},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.offset, calDacOffset(c.zeroHigh, c.crossing));
  }
}

TEST(PathPeakMath, Weights) {
  double f[kLinPoints];
  for (int i = 0; i < kLinPoints; ++i) f[i] = 0.01 * (i + 1);
  int32_t w[kLinPoints];
  weights(f, kLinPoints, w);
  EXPECT_EQ(1, w[99]);
  EXPECT_EQ(10000, w[0]);
  EXPECT_EQ(4, w[49]);
  EXPECT_EQ(1, w[98]);  // (100/99)^2 = 1.02, truncated

  struct Case {
    const char* name;
    double reading, last;
    int32_t weight;
  };
  const Case cases[] = {
      {"zero reading: infinite quotient", 0.0, 1.0, kWeightCap},
      {"zero reading and zero last: undefined", 0.0, 0.0, kWeightCap},
      {"beyond the cap", 1e-6, 1.0, kWeightCap},
      {"under the cap", 1.0 / 16384.0, 1.0, 268435456},
      {"negative reading", -2.0, 1.0, 0},
      {"negative last", -0.5, 1.0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double two[] = {c.reading, c.last};
    int32_t out[2] = {-1, -1};
    weights(two, 2, out);
    EXPECT_EQ(c.weight, out[0]);
    EXPECT_EQ(c.last == 0.0 ? kWeightCap : 1, out[1]);  // the last point weighs 1 unless undefined
  }
}

TEST(PathPeakMath, AdjustedVoltsStartAtFirstPointVolts) {
  const double c[] = {0.1, 0.2, 0.35};
  double out[3];
  adjustVolts(c, 3, out);
  EXPECT_NEAR(0.0045, out[0], 1e-15);
  EXPECT_NEAR(0.1045, out[1], 1e-15);
  EXPECT_NEAR(0.2545, out[2], 1e-15);
}

struct FitCase {
  const char* name;
  std::vector<double> x, y;
  std::vector<int32_t> w;
  bool ok;
  double slope, intercept, worst;
};

TEST(PathPeakMath, WeightedFitAndPercentErrors) {
  const FitCase cases[] = {
      {"linear", {0.01, 0.02, 0.05, 0.1}, {0.0, 0.02, 0.08, 0.18}, {9, 4, 2, 1}, true, 2.0, -0.02, 0.0},
      // Equal weights: y = 1.5 x - 2/3; b = 1.111, 1.778, 3.111.
      {"bow, equal weights", {1, 2, 3}, {1, 2, 4}, {1, 1, 1}, true, 1.5, -2.0 / 3.0, 100.0 / 9.0},
      // The middle point weighs nothing: the line runs through the outer two.
      {"highest error", {1, 2, 3}, {1, 5, 3}, {1, 0, 1}, true, 1.0, 0.0, 150.0},
      {"lowest error", {1, 2, 3}, {1, -1, 3}, {1, 0, 1}, true, 1.0, 0.0, 150.0},
      {"all on one volts", {0.5, 0.5, 0.5}, {1, 2, 3}, {1, 2, 3}, false, 0, 0, 0},
      {"only one point weighs", {1, 2, 3}, {1, 2, 3}, {0, 5, 0}, false, 0, 0, 0},
      {"no weight", {1, 2, 3}, {1, 2, 3}, {0, 0, 0}, false, 0, 0, 0},
      {"flat readings", {1, 2, 3}, {4, 4, 4}, {1, 1, 1}, false, 0, 0, 0},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.x.size());
    const Line l = weightedFit(c.x.data(), c.y.data(), c.w.data(), n);
    EXPECT_EQ(c.ok, l.ok);
    if (!c.ok || !l.ok) continue;
    EXPECT_NEAR(c.slope, l.slope, 1e-9);
    EXPECT_NEAR(c.intercept, l.intercept, 1e-9);
    std::vector<double> perr(c.x.size());
    EXPECT_NEAR(c.worst, percentErrors(c.x.data(), c.y.data(), n, l, perr.data()), 1e-7);
  }
  // The plain line weighs every point alike.
  const double x[] = {1, 2, 3}, y[] = {1, 2, 4};
  const Line p = plainFit(x, y, 3);
  EXPECT_TRUE(p.ok);
  EXPECT_NEAR(1.5, p.slope, 1e-12);
}

// A sweep of a quadratic path through the whole reduction: no error without a bow, a larger one
// for a larger bow.
TEST(PathPeakMath, BowedSweepErrorGrowsWithTheBow) {
  double previous = 0.0;
  for (double bow : {0.0, 0.01, 0.05}) {
    SCOPED_TRACE(bow);
    double cal[kLinPoints], x[kLinPoints], y[kLinPoints];
    for (int i = 0; i < kLinPoints; ++i) cal[i] = (peakLinDacTable[i] - 32700) * 1e-4;
    adjustVolts(cal, kLinPoints, x);
    for (int i = 0; i < kLinPoints; ++i) {
      const double level = x[i] - 0.003;  // crossing just below point 0
      y[i] = 0.5 * (level + bow * level * level);
    }
    int32_t w[kLinPoints];
    weights(y, kLinPoints, w);
    const Line l = weightedFit(x, y, w, kLinPoints);
    ASSERT_TRUE(l.ok);
    double perr[kLinPoints];
    const double worst = percentErrors(x, y, kLinPoints, l, perr);
    if (bow == 0.0) EXPECT_LT(worst, 1e-6);
    else EXPECT_GT(worst, previous);
    previous = worst;
  }
}

// ---- handlers ----

struct Reply {
  Drvr_Handle head{};
  std::string bytes;
  static void putBlock(Drvr_Handle* h, const uint8_t* data, int32_t n) {
    reinterpret_cast<Reply*>(h)->bytes.append(reinterpret_cast<const char*>(data), size_t(n));
  }
  Reply() {
    static const Drvr_Vectors v = [] {
      Drvr_Vectors x{};
      x.putBlock = putBlock;
      return x;
    }();
    head.vectors = &v;
  }
};

Nox_IntAlignStruct suffix(uint16_t n) { return Nox_IntAlignStruct{{n, 1, 1, 1}}; }

class PathPeakHandlers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    if (channelA == nullptr) channels[0] = channelA = new Channel(CHANNEL_A);
    if (channelB == nullptr) channels[1] = channelB = new Channel(CHANNEL_B);
  }
  Nox_IntAlignStruct one = suffix(1), two = suffix(2), three = suffix(3);
};

TEST_F(PathPeakHandlers, ZeroIterationsBelowTwoAreRefusedAndTheCountKept) {
  // The record stores the count before its handler runs, as the evaluator does.
  auto set = [](int32_t count) {
    writeState<int32_t>(IST_zeroSetIterations, 0, nox_I32, count);
    return setZeroIterations(count);
  };
  auto stored = [] { return readState<int32_t>(IST_zeroSetIterations, 0, nox_I32, -99); };
  ASSERT_EQ(hap_OK, set(7));
  struct Case {
    int32_t count;
    HapCode code;
    int32_t after;
  };
  const Case cases[] = {{1, hap_illegalParmValue, 7}, {0, hap_illegalParmValue, 7},
                        {-3, hap_illegalParmValue, 7}, {2, hap_OK, 2},
                        {std::numeric_limits<int32_t>::min(), hap_illegalParmValue, 2},
                        {std::numeric_limits<int32_t>::max(), hap_OK, std::numeric_limits<int32_t>::max()},
                        {1, hap_illegalParmValue, std::numeric_limits<int32_t>::max()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(c.code, set(c.count));
    EXPECT_EQ(c.after, stored());
  }
  ASSERT_EQ(hap_OK, set(15));
}

TEST_F(PathPeakHandlers, VideoBandwidthSelection) {
  writeEnum(IST_sense_videoBW, 0, 2);
  for (int32_t sel : {4, 7, -1}) {
    SCOPED_TRACE(sel);
    EXPECT_EQ(hap_illegalParmValue, setPeakBWFilter(&one, sel));
    EXPECT_EQ(2, readEnum(IST_sense_videoBW, 0));
  }
  for (int32_t sel : {0, 3, 1}) {
    EXPECT_EQ(hap_OK, setPeakBWFilter(&one, sel));
    EXPECT_EQ(sel, readEnum(IST_sense_videoBW, 0));
  }
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, setPeakBWFilter(&three, 1));
}

TEST_F(PathPeakHandlers, OnePathTestPerChannel) {
  {
    path_steps::Borrow first;
    ASSERT_EQ(hap_OK, first.claim(&one));
    EXPECT_EQ(0, first.index());
    EXPECT_EQ(channelA, first.channel());
    path_steps::Borrow second;
    EXPECT_EQ(HAP_SETTINGS_CONFLICT, second.claim(&one));
    // The handlers refuse before touching anything.
    EXPECT_EQ(HAP_SETTINGS_CONFLICT, peakZeroSet(&one));
    EXPECT_EQ(HAP_SETTINGS_CONFLICT, peakLinearity(&one, 0));
    EXPECT_EQ(HAP_SETTINGS_CONFLICT, prepPeakLin(&one, 1, 0));
    EXPECT_EQ(HAP_SETTINGS_CONFLICT, prepPeakPulse(&one, 1, 0, 0, 0, 0, 0, 0));
    // The other channel is free.
    path_steps::Borrow other;
    EXPECT_EQ(hap_OK, other.claim(&two));
    EXPECT_TRUE(path_steps::claimed(0));
    EXPECT_TRUE(path_steps::claimed(1));
  }
  EXPECT_FALSE(path_steps::claimed(0));
  EXPECT_FALSE(path_steps::claimed(1));
  // A SCPI zero or calibration pending on the channel.
  scpi_operationPending(1, 1);
  path_steps::Borrow during;
  EXPECT_EQ(HAP_SETTINGS_CONFLICT, during.claim(&two));
  scpi_operationPending(1, 0);
  EXPECT_EQ(hap_OK, during.claim(&two));
}

TEST_F(PathPeakHandlers, SuffixOutOfRange) {
  const Nox_IntAlignStruct zero = suffix(0);
  for (const Nox_IntAlignStruct* s : std::initializer_list<const Nox_IntAlignStruct*>{&three, &zero}) {
    path_steps::Borrow b;
    EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, b.claim(s));
    EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, peakZeroSet(s));
    EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, peakLinearity(s, 0));
    double d[4];
    EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, getPeakZeros(&d[0], &d[1], &d[2], &d[3], s));
  }
}

TEST_F(PathPeakHandlers, PeakZerosAreSignedCountsInTheirOrder) {
  sensor* s = channelB->sensorRecord;
  s->peakZero[0] = static_cast<uint32_t>(-1200);  // high-gain mean
  s->peakZero[1] = 3400;                          // low-gain mean
  s->peakZeroSd[0] = 56;
  s->peakZeroSd[1] = static_cast<uint32_t>(-78);
  double lowMean = 0, highMean = 0, lowSd = 0, highSd = 0;
  ASSERT_EQ(hap_OK, getPeakZeros(&lowMean, &highMean, &lowSd, &highSd, &two));
  EXPECT_EQ(3400.0, lowMean);
  EXPECT_EQ(-1200.0, highMean);
  EXPECT_EQ(-78.0, lowSd);
  EXPECT_EQ(56.0, highSd);
}

TEST_F(PathPeakHandlers, LinearityBlocksAreTheArraysBigEndian) {
  uint16_t size = 0;
  ASSERT_EQ(hap_OK, getPeakLinSize(&size));
  EXPECT_EQ(100, size);
  using Query = HapCode (*)(Nox_Block*);
  for (Query q : {getPeakLinCadc, getPeakLinFadc, getPeakLinCadcB, getPeakLinFadcB}) {
    Nox_Block b{};
    ASSERT_EQ(hap_OK, q(&b));
    EXPECT_EQ(800u, b.length);
    ASSERT_NE(nullptr, b.data);
  }
  Nox_Block a{}, bb{};
  ASSERT_EQ(hap_OK, getPeakLinCdac(&a));
  ASSERT_EQ(hap_OK, getPeakLinCdacB(&bb));
  EXPECT_EQ(400u, a.length);
  EXPECT_EQ(a.data, bb.data);  // the B form answers the very same array
  Nox_Block p{};
  ASSERT_EQ(hap_OK, getPeakLinPerr(&two, &p));
  EXPECT_EQ(800u, p.length);

  // The 64-bit formatter: a definite-length block of big-endian words.
  const double values[2] = {1.0, -2.5};
  Scpi_ParmValue v{};
  v.lead.blockLength = sizeof values;
  v.data.bytes = reinterpret_cast<const uint8_t*>(values);
  Reply r;
  ASSERT_EQ(hap_OK, diag_formBlockBE64(&r.head, &v, nullptr, nullptr, nullptr));
  const std::string expected = std::string("#216") + std::string("\x3f\xf0\0\0\0\0\0\0", 8) +
                               std::string("\xc0\x04\0\0\0\0\0\0", 8);
  EXPECT_EQ(expected, r.bytes);
}

// The temperature task holds calibrationSem through a table regeneration and is woken only while
// an EEPROM sensor is fitted: the preparation marks the record absent only once the semaphore is
// free, never in the middle of a regeneration (which would then never end, nor the zero after it).
TEST_F(PathPeakHandlers, PulsePreparationWaitsForTheTemperatureTablesBeforeMarkingTheSensorAbsent) {
  sensor* s = channelA->sensorRecord;
  const auto kind = s->kind.load();
  s->kind = SENSOR_KIND_EEPROM;
  ASSERT_EQ(OK, semTake(channelA->calibrationSem, NO_WAIT)) << "a regeneration in progress";
  std::atomic<HapCode> result{hap_OK};
  std::atomic<bool> done{false};
  std::thread prep([&] {
    result = prepPeakPulse(&one, 1, 0, 0, 0, 0, 0, 0);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(SENSOR_KIND_EEPROM, s->kind.load()) << "marked absent during the regeneration";
  EXPECT_FALSE(done.load());
  semGive(channelA->calibrationSem);
  prep.join();
  // This channel has no task to run the zero: the preparation fails with the record put back.
  EXPECT_EQ(hap_fail, result.load());
  EXPECT_EQ(SENSOR_KIND_EEPROM, s->kind.load());
  ASSERT_EQ(OK, semTake(channelA->calibrationSem, NO_WAIT)) << "the semaphore is given back";
  semGive(channelA->calibrationSem);
  s->kind = kind;
}

// A stand-in for the channel task that, as the channel's own does, picks the events it waits for
// by whether the sensor record reads present when it starts waiting, and completes each event's
// handshake. Event 0x4000 ends it.
class MaskedChannelTask {
 public:
  explicit MaskedChannelTask(Channel* c) : c_(c) {
    tid_ = taskSpawnFn("tMasked", 100, 0, 20000, [this] { run(); });
    c_->taskId = tid_;
  }
  ~MaskedChannelTask() {
    stop_ = true;
    eventSend(tid_, PAUSE_EVENT);
    for (int i = 0; i < 1000 && !ended_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended_.load());
    c_->taskId = 0;
  }
  int tid() const { return tid_; }
  bool waitingWithoutSensor() const { return waiting_ && !withSensor_; }
  bool handled(uint32_t bit) const { return (handled_.load() & bit) != 0; }

 private:
  void run() {
    while (!stop_) {
      withSensor_ = c_->hasSensor();
      waiting_ = true;
      UINT32 got = 0;
      eventReceive(withSensor_ ? CHANNEL_EVENTS_WITH_SENSOR : CHANNEL_EVENTS_WITHOUT_SENSOR,
                   EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, WAIT_FOREVER, &got);
      waiting_ = false;
      for (uint32_t bit = 1; bit <= AUTOSCALE_EVENT; bit <<= 1) {
        if ((got & bit) == 0 || bit == PAUSE_EVENT) continue;
        handled_ |= bit;
        c_->channel_onEventComplete(bit);
      }
    }
    ended_ = true;
  }
  Channel* c_;
  int tid_ = 0;
  std::atomic<bool> stop_{false}, ended_{false}, waiting_{false}, withSensor_{true};
  std::atomic<uint32_t> handled_{0};
};

// Channel A triggered with an EEPROM sensor fitted and a handshake time-out of 30 s (room for a
// loaded host; a restore that misses the task still fails); the record, the initiation mode and
// the time-out are put back however the case ends. Made before the stand-in channel task: the
// task picks its events by the record when it starts waiting.
class SensorFitted {
 public:
  SensorFitted()
      : s_(channelA->sensorRecord), kind_(s_->kind.load()), type_(s_->type.load()),
        initiation_(channelA->initiationMode.load()), timeout_(scpi_handshakeTimeoutMs.load()) {
    scpi_handshakeTimeoutMs = 30000;
    s_->kind = SENSOR_KIND_EEPROM;
    channelA->initiationMode = INITIATION_TRIGGERED;
  }
  ~SensorFitted() {
    scpi_handshakeTimeoutMs = timeout_;
    channelA->initiationMode = initiation_;
    s_->kind = kind_;
    s_->type = type_;
  }
  SensorFitted(const SensorFitted&) = delete;
  SensorFitted& operator=(const SensorFitted&) = delete;
  sensor_type_t type() const { return type_; }

 private:
  sensor* s_;
  int32_t kind_;
  sensor_type_t type_;
  int32_t initiation_;
  int timeout_;
};

// The preparation with the bandwidth correction (no zero), and the restore.
HapCode prepareWithBandwidthCorrection(const Nox_IntAlignStruct* sfx) {
  return prepPeakPulse(sfx, 1, 1, 1e-5, 2e-5, 3e-6, 4e-4, 0);
}
HapCode restore(const Nox_IntAlignStruct* sfx) { return prepPeakPulse(sfx, 0, 0, 0, 0, 0, 0, 0); }

// The bandwidth correction leaves the record absent; a channel task that woke meanwhile waits
// without the mode change among its events. The restore puts the record back and still reaches
// it: the mode change is handled within the handshake's time-out.
TEST_F(PathPeakHandlers, RestoreReachesAChannelTaskThatWaitsWithoutASensor) {
  sensor* s = channelA->sensorRecord;
  const SensorFitted fitted;
  MaskedChannelTask task(channelA);
  ASSERT_EQ(hap_OK, prepareWithBandwidthCorrection(&one));
  EXPECT_EQ(SENSOR_KIND_NONE, s->kind.load()) << "absent while prepared";
  eventSend(task.tid(), RANGE_EVENT);   // an event either wait takes
  for (int i = 0; i < 2000 && !task.waitingWithoutSensor(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(task.waitingWithoutSensor());
  EXPECT_EQ(hap_OK, restore(&one));
  EXPECT_TRUE(task.handled(MODE_EVENT));
  EXPECT_EQ(SENSOR_KIND_EEPROM, s->kind.load()) << "the record put back";
}

// The restore puts back the record the preparation found once; a later restore with no
// preparation outstanding marks it absent and fakes no sensor on a channel whose sensor has gone.
TEST_F(PathPeakHandlers, RestoreWithoutAPreparationMarksTheRecordAbsent) {
  sensor* s = channelA->sensorRecord;
  const SensorFitted fitted;
  MaskedChannelTask task(channelA);
  ASSERT_EQ(hap_OK, prepareWithBandwidthCorrection(&one));
  ASSERT_EQ(hap_OK, restore(&one));
  EXPECT_EQ(SENSOR_KIND_EEPROM, s->kind.load());
  EXPECT_EQ(fitted.type(), s->type.load());
  s->kind = SENSOR_KIND_NONE;   // the sensor taken off
  s->type = SENSOR_NONE;
  restore(&one);
  EXPECT_EQ(SENSOR_KIND_NONE, s->kind.load());
  EXPECT_EQ(SENSOR_NONE, s->type.load());
}

TEST_F(PathPeakHandlers, PulseTraceAnswersChannelAndParameter) {
  struct Case {
    const Nox_IntAlignStruct* sfx;
    int32_t n;
    float answer;
  };
  const Case cases[] = {{&one, 5, 5.0f}, {&two, 5, 261.0f}, {&one, 65536 + 7, 7.0f}, {&two, 0x1FF, 511.0f}};
  for (const Case& c : cases) {
    float out = -1.0f;
    EXPECT_EQ(hap_OK, getPeakPulseTrace(c.sfx, c.n, 0, &out));
    EXPECT_EQ(c.answer, out);
  }
}

}  // namespace
