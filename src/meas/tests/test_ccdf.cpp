// The CCDF engine of channel A over its simulated acquisition board: range choice, merging,
// requested counts, processing states, and the statistics and trace of fixture histograms. The
// board's own capture is held back (it never completes); each test files the capture it wants
// through the board's backend: histogram window, samples counted and the complete bit.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "sim/dap/dapBench.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/hardware/tests/log_capture.h"
#include "src/meas/ccdf.h"
#include "src/meas/tests/meas_env.h"

namespace {

struct Board {
  sim::HostBoardIic hostBoard{sim::HostBoardIic::Settings{}};
  sim::HostDmaController dma;
  std::unique_ptr<sim::DapBench> bench;
  LatchManager latches;
  std::unique_ptr<DAPAssembly> assembly;
  std::unique_ptr<DAPAssemblyCtrl> ctrl;
};

// Board A and channel A, once per program (the lookup task runs until the program ends).
Board* board = nullptr;
Channel* channel = nullptr;

void buildBoard() {
  if (board != nullptr) return;
  measTestEnvironment(false);
  board = new Board;
  Board* b = board;
  sysClockConfigSet(SysClockConfig{});
  ASSERT_EQ(OK, b->hostBoard.map());
  ASSERT_EQ(0, iicLibInit());
  ASSERT_EQ(0, eepromLibInit());
  ASSERT_EQ(0, sysIICInit());
  ASSERT_EQ(OK, b->dma.claim());
  b->bench = sim::dapAttach(dapTestSettings());
  ASSERT_NE(nullptr, b->bench);
  b->assembly = std::make_unique<DAPAssembly>(&b->latches, 0);
  b->ctrl = std::make_unique<DAPAssemblyCtrl>(b->assembly.get());
  ASSERT_TRUE(b->ctrl->PreInitialise());
  ASSERT_TRUE(b->assembly->EnableInterrupt());
  ASSERT_TRUE(b->ctrl->PostInitialise());
  channel = new Channel(CHANNEL_A);
  ASSERT_TRUE(temperatureTaskRunning(channel));
}

sim::DapBoard& simBoard() { return *board->bench->board(0); }

int offsetOf(unsigned code) { return static_cast<int>((code + 0x2000u) & 0x3FFFu); }

// The bin of range `range` whose span holds `code` on `path`, found from the segments' first and
// last codes; -1 when the range has none.
int binHolding(int range, int path, unsigned code) {
  for (int s = 0; s < 6; ++s) {
    const ccdfRangeSegment_t& g = ccdfRangeTable[range][s];
    if (g.path != path) continue;
    const int lo = offsetOf(g.firstCode), hi = offsetOf(g.lastCode), o = offsetOf(code);
    if (o >= lo && o <= hi) return s * 512 + (o - lo) / g.step;
  }
  return -1;
}

// `counts` in range `from` re-filed in the coarser range `to` through the code spans.
std::vector<unsigned long long> refiled(const std::vector<unsigned long long>& counts, int from, int to) {
  std::vector<unsigned long long> out(CCDF_BINS, 0);
  for (int b = 0; b < CCDF_BINS; ++b) {
    const ccdfRangeSegment_t& g = ccdfRangeTable[from][b / 512];
    const int k = binHolding(to, g.path, (g.firstCode + unsigned(b % 512) * g.step) & 0x3FFF);
    if (k >= 0) out[size_t(k)] += counts[size_t(b)];
  }
  return out;
}

class CcdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buildBoard();
    ASSERT_FALSE(HasFatalFailure());
    c = channel->ccdfCtrl;
    simBoard().dsp().setFault(sim::DspFault::CcdfNeverCompletes);
    // No lookup build in flight: the latest request has been published.
    c->reGenenerateLookup();
    ASSERT_TRUE(eventually([this] { return c->lookUpValid.load() == 2; }));
    c->reset();
    c->currentRange = 0;
    c->accRange = 5;
    c->rangeHoldoffStart = 0;
    c->maxAdc = 0x2000;
    c->maxAdcValid = 0;
    c->lookUpValid = 1;
    c->lookupRange[c->bankInUse.load()] = 0;
    c->freshRange = -1;
    for (auto& h : c->histogram) h = 0;
    c->totalSamples = 0;
    c->samplesCounted = 0;
  }
  void TearDown() override {
    simBoard().dsp().setFault(sim::DspFault::None);
    c->reset();
  }
  // Files a capture on the board: its counts, the samples counted and the complete bit.
  static void file(const std::vector<UINT32>& counts, UINT32 counted = ccdfCaptureSize, UINT32 status = 0x01) {
    simBoard().setCcdfHistogram(counts);
    simBoard().setBar1ReadValue(0x0B0, counted);
    simBoard().setBar1ReadValue(0x0AC, status);
  }
  // A capture of 10^8 samples whose bin b holds `weight(b)` parts of it (the rest in bin 0).
  static std::vector<UINT32> pattern(unsigned seed) {
    std::vector<UINT32> v(CCDF_BINS);
    unsigned long long sum = 0;
    for (int b = 1; b < CCDF_BINS; ++b) {
      v[size_t(b)] = (unsigned(b) * 2654435761u + seed) % 20000;
      sum += v[size_t(b)];
    }
    v[0] = UINT32(ccdfCaptureSize - sum);
    return v;
  }
  // Stands the board's range at `range` and a lookup for it in use.
  void atRange(int range) {
    c->currentRange = range;
    c->lookupRange[c->bankInUse.load()] = range;
  }
  UINT32 boardRange() const { return (simBoard().bar1Written(0x0A8) >> 2) & 7; }
  // Starts the capture and waits for the lookup the start asks for.
  void enable(bool continuous) {
    c->enableCCDF(continuous);
    ASSERT_TRUE(eventually([this] { return c->lookUpValid.load() == 2; }));
  }
  CCDFCtrl* c = nullptr;
};

// ---- range choice ----

TEST_F(CcdfTest, TheRangeFollowsTheLargestHeldCode) {
  struct Case {
    unsigned code;
    unsigned char lowGain;
    int range;
    uint8_t valid;
  } cases[] = {
      {0x1FFF, 0, 4, 0}, {0x2000, 0, 4, 0}, {0x27BF, 1, 3, 1}, {0x27C0, 1, 2, 1}, {0x2FC0, 1, 1, 1},
      {0x3FC0, 1, 0, 1}, {0x0000, 1, 0, 1}, {0x1FFF, 1, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    c->maxAdc = 0x2000;
    c->maxAdcValid = 0;
    c->currentRange = 4;  // every proposal is coarser or equal: it acts at once
    c->rangeHoldoffStart = 0;
    c->setMaxAdc(static_cast<unsigned short>(k.code), k.lowGain);
    EXPECT_EQ(c->currentRange.load(), k.range);
    EXPECT_EQ(c->maxAdcValid.load(), k.valid);
    EXPECT_EQ(c->maxAdc.load(), k.code);
    if (k.range < 4) {
      EXPECT_EQ(boardRange(), unsigned(k.range)) << "the board moved at once";
    }
    ASSERT_TRUE(eventually([this] { return c->lookUpValid.load() != 0; }));
  }
}

TEST_F(CcdfTest, ALowGainCodeOutranksEveryHighGainCodeAndOnlyHigherCodesReplaceIt) {
  c->currentRange = 4;
  c->setMaxAdc(0x1000, 0);
  c->setMaxAdc(0x0800, 0);
  EXPECT_EQ(c->maxAdc.load(), 0x1000) << "a lower high-gain code leaves the maximum";
  c->setMaxAdc(0x2100, 1);
  EXPECT_EQ(c->maxAdc.load(), 0x2100) << "the first low-gain code replaces any high-gain one";
  c->setMaxAdc(0x1FFF, 0);
  c->setMaxAdc(0x2080, 1);
  EXPECT_EQ(c->maxAdc.load(), 0x2100);
  c->setMaxAdc(0x2400, 1);
  EXPECT_EQ(c->maxAdc.load(), 0x2400);
  ASSERT_TRUE(eventually([this] { return c->lookUpValid.load() != 0; }));
}

TEST_F(CcdfTest, ACoarserRangeActsAtOnceAndAFinerOneAfterTheHoldOff) {
  auto propose = [this](unsigned code) {
    c->maxAdc = 0x2000;  // as a fetch leaves it
    c->maxAdcValid = 0;
    c->setMaxAdc(static_cast<unsigned short>(code), 1);
  };
  c->currentRange = 3;
  const uint32_t requests = c->lookupRequests.load();
  propose(0x3FC0);
  EXPECT_EQ(c->currentRange.load(), 0);
  EXPECT_EQ(boardRange(), 0u);
  EXPECT_EQ(c->lookupRequests.load(), requests + 1) << "a coarser range asks for a lookup";
  ASSERT_TRUE(eventually([this] { return c->lookUpValid.load() == 2; }));

  // Finer: the first proposal starts the hold-off; the current range's proposal restarts it.
  propose(0x2100);
  EXPECT_EQ(c->currentRange.load(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  propose(0x3FC0);
  propose(0x2100);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  propose(0x2100);
  EXPECT_EQ(c->currentRange.load(), 0) << "1 s since the restart";
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  propose(0x2100);
  EXPECT_EQ(c->currentRange.load(), 3);
  EXPECT_EQ(boardRange(), 3u);
  EXPECT_EQ(c->lookupRequests.load(), requests + 1) << "a finer range keeps the lookup";
  EXPECT_EQ(c->rangeHoldoffStart, 0u);
}

// ---- merging ----

TEST_F(CcdfTest, CapturesMergeIntoTheCoarserOfTheTwoRanges) {
  struct Case {
    int acc, capture, result;
  } cases[] = {{2, 2, 2}, {3, 4, 3}, {0, 4, 0}, {4, 3, 3}, {4, 0, 0}, {1, 2, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.acc << " <- " << k.capture);
    const std::vector<UINT32> first = pattern(7), second = pattern(11);
    std::vector<unsigned long long> acc(first.begin(), first.end());
    for (int b = 0; b < CCDF_BINS; ++b) c->histogram[b] = acc[size_t(b)];
    c->accRange = k.acc;
    c->blocksDone = 1;
    c->blocksNeeded = 10;
    c->totalSamples = ccdfCaptureSize;
    atRange(k.capture);
    c->procState = CCDF_CONTINUOUS_RUNNING;
    file(second);
    c->retrieveAndProcessCDDFData(false);
    // Range 0's capture reaches the accumulation with its first segment's halves exchanged.
    std::vector<unsigned long long> cap(second.begin(), second.end());
    if (k.capture == 0)
      for (int b = 0; b < 256; ++b) std::swap(cap[size_t(b)], cap[size_t(b + 256)]);
    const std::vector<unsigned long long> want0 = refiled(acc, k.acc, k.result), want1 = refiled(cap, k.capture, k.result);
    EXPECT_EQ(c->accRange.load(), k.result);
    EXPECT_EQ(c->blocksDone.load(), 2u);
    EXPECT_EQ(c->totalSamples, 2ull * ccdfCaptureSize);
    EXPECT_EQ(c->procState.load(), CCDF_CONTINUOUS_READY);
    for (int b = 0; b < CCDF_BINS; ++b) ASSERT_EQ(c->histogram[b], want0[size_t(b)] + want1[size_t(b)]) << b;
  }
}

TEST_F(CcdfTest, AFinerCaptureFoldsPairsIntoSegmentZeroAndLeavesTheTopSegment) {
  std::vector<UINT32> capture(CCDF_BINS, 0);
  for (int b = 0; b < CCDF_BINS; ++b) capture[size_t(b)] = UINT32(b + 1);
  for (int b = 0; b < CCDF_BINS; ++b) c->histogram[b] = 1000;
  c->accRange = 3;
  c->blocksDone = 1;
  c->blocksNeeded = 2;
  atRange(4);
  c->procState = CCDF_CONTINUOUS_RUNNING;
  file(capture, ccdfCaptureSize);
  c->retrieveAndProcessCDDFData(false);
  EXPECT_EQ(c->histogram[0], 1000u + 1 + 2);          // capture bins 0 and 1
  EXPECT_EQ(c->histogram[255], 1000u + 511 + 512);    // 510 and 511
  EXPECT_EQ(c->histogram[256], 1000u + 513 + 514);    // 512 and 513
  EXPECT_EQ(c->histogram[511], 1000u + 1023 + 1024);  // 1022 and 1023
  EXPECT_EQ(c->histogram[512], 1000u + 1025);         // segment 2 -> 1
  EXPECT_EQ(c->histogram[2559], 1000u + 3072);        // segment 5 -> 4
  EXPECT_EQ(c->histogram[2560], 1000u) << "segment 5 receives nothing";
  EXPECT_EQ(c->histogram[3071], 1000u);
  EXPECT_EQ(c->accRange.load(), 3);
}

TEST_F(CcdfTest, ARangeZeroCaptureHasItsFirstSegmentsHalvesExchanged) {
  std::vector<UINT32> capture(CCDF_BINS, 0);
  capture[3] = 40000000;    // filed first: a positive code
  capture[300] = 60000000;  // a negative code
  atRange(0);
  c->procState = CCDF_SINGLE_RUNNING;
  file(capture);
  c->retrieveAndProcessCDDFData(false);
  EXPECT_EQ(c->histogram[259], 40000000u);
  EXPECT_EQ(c->histogram[44], 60000000u);
  EXPECT_EQ(c->histogram[3], 0u);
  EXPECT_EQ(c->procState.load(), CCDF_SINGLE_READY);
  EXPECT_EQ(c->blocksDone.load(), 1u);
}

// ---- requested counts and accumulations ----

TEST_F(CcdfTest, TheRequestedCountGivesTheCapturesPerAccumulation) {
  struct Case {
    unsigned long long count;
    bool accepted;
    uint32_t blocks;
  } cases[] = {
      {250000000ull, true, 2},      {50000000ull, true, 1},  // below one capture: taken as one
      {10099999999ull, true, 100},  {10100000000ull, false, 1},
  };
  enable(true);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    EXPECT_EQ(c->setSampleSize(k.count), k.accepted);
    EXPECT_EQ(c->blocksNeeded.load(), k.blocks);
    EXPECT_EQ(c->results.requestedSamples, k.count);
    EXPECT_EQ(c->procState.load(), CCDF_CONTINUOUS_RUNNING);
  }
}

TEST_F(CcdfTest, AnAccumulationHoldsTheCapturesAskedForThenStartsAgain) {
  struct Case {
    unsigned long long count;
    std::vector<unsigned long long> totals;  // after each fetch
  } cases[] = {
      {250000000ull, {100000000ull, 200000000ull, 100000000ull}},
      {50000000ull, {100000000ull, 100000000ull}},
      {10100000000ull, {100000000ull, 100000000ull}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    enable(true);
    c->setSampleSize(k.count);
    for (unsigned long long total : k.totals) {
      c->procState = CCDF_CONTINUOUS_RUNNING;
      file(pattern(3));
      c->retrieveAndProcessCDDFData(false);
      EXPECT_EQ(c->totalSamples, total);
      EXPECT_EQ(c->results.samplesCounted, total);
    }
  }
}

// ---- processing states ----

TEST_F(CcdfTest, SingleAccumulationStopsAndStaysReadable) {
  enable(true);
  c->setSampleSize(200000000ull);
  c->setContinuous(false);
  EXPECT_EQ(c->procState.load(), CCDF_CONTINUOUS_RUNNING);
  CCDFCtrl::resultsTable_t r{};
  EXPECT_FALSE(c->getCDDFTableData(false, &r)) << "running: nothing yet";
  file(pattern(5));
  c->retrieveAndProcessCDDFData(false);
  EXPECT_EQ(c->procState.load(), CCDF_CONTINUOUS_READY);
  c->procState = CCDF_CONTINUOUS_RUNNING;
  file(pattern(6));
  c->retrieveAndProcessCDDFData(false);
  EXPECT_EQ(c->procState.load(), CCDF_STOPPED);
  EXPECT_EQ(simBoard().bar1Written(0x0A8) & 1u, 0u) << "the board's capture is off";
  ASSERT_TRUE(c->getCDDFTableData(false, &r));
  EXPECT_EQ(r.samplesCounted, 200000000ull);
  // Stopped: a later fetch takes nothing.
  file(pattern(7));
  c->retrieveAndProcessCDDFData(false);
  EXPECT_EQ(c->totalSamples, 200000000ull);
}

// A single accumulation of less than one capture still needs one capture merged: a capture
// discarded for its count does not stop it.
TEST_F(CcdfTest, ASingleAccumulationBelowOneCaptureStopsOnlyAfterACaptureMerged) {
  enable(true);
  c->setSampleSize(50000000ull);
  c->setContinuous(false);
  file(pattern(5), ccdfCaptureSize - 1);
  c->retrieveAndProcessCDDFData(false);
  EXPECT_EQ(c->procState.load(), CCDF_CONTINUOUS_READY) << "still collecting";
  EXPECT_EQ(c->blocksDone.load(), 0u);
  file(pattern(6));
  c->retrieveAndProcessCDDFData(false);
  EXPECT_EQ(c->procState.load(), CCDF_STOPPED);
  EXPECT_EQ(c->totalSamples, ccdfCaptureSize);
}

TEST_F(CcdfTest, ReadersWithoutWaitGetDataOnlyInTheReadableStates) {
  struct Case {
    int state;
    bool readable;
  } cases[] = {
      {CCDF_IDLE, false},          {CCDF_STOPPED, true},          {CCDF_PAUSED, true},
      {CCDF_SINGLE_RUNNING, false}, {CCDF_SINGLE_READY, true},     {CCDF_CONTINUOUS_RUNNING, false},
      {CCDF_CONTINUOUS_READY, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.state);
    c->procState = k.state;
    CCDFCtrl::resultsTable_t r{};
    float value = -1.0f;
    std::vector<float> trace(11, -7.0f);
    EXPECT_EQ(c->getCDDFTableData(false, &r), k.readable);
    EXPECT_EQ(c->getProbabiltyMeasurement(false, 0.0f, &value), k.readable);
    EXPECT_EQ(c->getPowerMeasurement(false, 1.0f, &value), k.readable);
    EXPECT_EQ(c->genCCDFTraceData(false, trace.data(), 11, 10.0f), k.readable);
    if (!k.readable) {
      EXPECT_EQ(trace, std::vector<float>(11, -7.0f)) << "the trace is left untouched";
    }
  }
}

TEST_F(CcdfTest, WhileIdleTheSettersChangeNothing) {
  ASSERT_EQ(c->procState.load(), CCDF_IDLE);
  const UINT32 control = simBoard().bar1Written(0x0A8);
  const unsigned long long requested = c->results.requestedSamples;
  EXPECT_FALSE(c->setSampleSize(requested + 300000000ull));
  c->setContinuous(false);
  EXPECT_EQ(c->procState.load(), CCDF_IDLE);
  EXPECT_EQ(c->results.requestedSamples, requested);
  EXPECT_EQ(c->blocksNeeded.load(), 1u);
  EXPECT_EQ(c->continuousOn.load(), 1);
  EXPECT_EQ(simBoard().bar1Written(0x0A8), control);
}

TEST_F(CcdfTest, BoardFaultsOfAFetch) {
  enable(true);
  // Overflow: logged, the capture still used.
  {
    LogCapture log;
    file(pattern(1), ccdfCaptureSize, 0x21);
    c->retrieveAndProcessCDDFData(false);
    EXPECT_NE(log.text().find("FAULT - CCDF overflow set!!!!!!!!!!!!!!!!!"), std::string::npos);
    EXPECT_EQ(c->totalSamples, ccdfCaptureSize);
    EXPECT_EQ(c->procState.load(), CCDF_CONTINUOUS_READY);
  }
  // A wrong count: discarded, the state still moves to ready.
  {
    c->procState = CCDF_CONTINUOUS_RUNNING;
    c->maxAdc = 0x2400;
    c->maxAdcValid = 1;
    LogCapture log;
    file(pattern(2), ccdfCaptureSize - 1);
    c->retrieveAndProcessCDDFData(false);
    EXPECT_NE(log.text().find("FAULT - CCDF samplesCounted(99999999) != ccdfCaptureSize(100000000) (range 0)(maxAdc 2400)"),
              std::string::npos);
    EXPECT_EQ(c->totalSamples, ccdfCaptureSize) << "nothing merged";
    EXPECT_EQ(c->blocksDone.load(), 1u);
    EXPECT_EQ(c->procState.load(), CCDF_CONTINUOUS_READY);
    EXPECT_EQ(c->maxAdc.load(), 0x2000);
    EXPECT_EQ(c->maxAdcValid.load(), 0);
  }
  // Not complete within the waiting fetch's 20 polls: nothing merged, the state as it was.
  {
    c->procState = CCDF_CONTINUOUS_RUNNING;
    simBoard().setBar1ReadValue(0x0AC, 0);
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    c->retrieveAndProcessCDDFData(true);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_NE(log.text().find("CCDFCtrl::retrieveAndProcessCDDFData(): isCCDFComplete timeout."), std::string::npos);
    EXPECT_EQ(c->procState.load(), CCDF_CONTINUOUS_RUNNING);
    EXPECT_EQ(c->totalSamples, ccdfCaptureSize);
  }
}

TEST_F(CcdfTest, WithoutALookupTheCaptureStaysOnTheBoard) {
  enable(true);
  c->lookUpValid = 0;
  file(pattern(4));
  {
    LogCapture log;
    c->retrieveAndProcessCDDFData(false);
    EXPECT_NE(log.text().find("CCDFCtrl::retrieveAndProcessCDDFData(): Failed to set lookUpValid."), std::string::npos);
  }
  EXPECT_EQ(c->procState.load(), CCDF_CONTINUOUS_RUNNING);
  EXPECT_EQ(c->totalSamples, 0u);
  c->lookUpValid = 1;
  c->retrieveAndProcessCDDFData(false);
  EXPECT_EQ(c->totalSamples, ccdfCaptureSize) << "the next call takes it";
}

TEST_F(CcdfTest, ANewAccumulationAtAnotherRangeWaitsForItsOwnLookup) {
  // The last accumulation ended at range 0; the board has since moved to range 3.
  enable(true);
  c->accRange = 0;
  c->blocksDone = 1;
  c->blocksNeeded = 1;
  c->currentRange = 3;
  const uint32_t requests = c->lookupRequests.load();
  file(pattern(8));
  c->retrieveAndProcessCDDFData(false);
  EXPECT_EQ(c->lookupRequests.load(), requests + 1);
  EXPECT_EQ(c->accRange.load(), 3);
  EXPECT_EQ(c->lookupRange[c->bankInUse.load()], 3) << "the statistics read a range-3 lookup";
  EXPECT_EQ(c->lookUpValid.load(), 1);
}

// A zero or calibration changes the conversion while the capture is off; the capture started
// again after it converts its bins as the conversion is then, not with the lookup in use before.
TEST_F(CcdfTest, AStartOfTheCaptureTakesTheConversionAsItIsThen) {
  sensor* s = channel->sensorRecord;
  V2P_ranged_table_f32 saved;
  std::memcpy(saved, s->tables.pellin[1].segmented, sizeof saved);
  const uint32_t savedZero = s->peakZero[0];
  // A table whose power is the level it is looked up at: segment g spans 0 to 4^(g-4).
  for (int r = 0; r < 2; ++r)
    for (int g = 0; g < V2P_SEGMENTS; ++g)
      for (int i = 0; i < V2P_POINTS; ++i) s->tables.pellin[1].segmented[r][g][i] = std::ldexp(float(i) / 64.0f, 2 * (g - 4));
  s->peakZero[0] = 0xC0000000u;  // the high-gain zero at the lowest code
  enable(true);
  file(pattern(1));
  c->retrieveAndProcessCDDFData(false);
  ASSERT_EQ(c->procState.load(), CCDF_CONTINUOUS_READY);
  const int bin = 100;  // range 0 segment 0: first code 3200 codes above the lowest
  const float before = c->binStartPower[c->bankInUse.load()][bin];
  EXPECT_NEAR(before, (3200.0f + 0.5f) / 16384.0f / 32.0f, 1e-7f);
  // The zero 64 codes higher, then the capture started again as the zero's end does.
  s->peakZero[0] = 0xC0000000u + (64u << 17);
  enable(true);
  file(pattern(2));
  c->retrieveAndProcessCDDFData(false);
  EXPECT_NEAR(c->binStartPower[c->bankInUse.load()][bin], (3200.0f - 64.0f + 0.5f) / 16384.0f / 32.0f, 1e-7f);
  std::memcpy(s->tables.pellin[1].segmented, saved, sizeof saved);
  s->peakZero[0] = savedZero;
}

// ---- statistics of fixture histograms ----

class CcdfStatisticsTest : public CcdfTest {
 protected:
  void SetUp() override {
    CcdfTest::SetUp();
    if (HasFatalFailure()) return;
    // Powers rise by 0.01 dB a bin from 1 uW; a bin's middle lies 0.005 dB above its start.
    const int bank = c->bankInUse.load();
    for (int b = 0; b < CCDF_BINS; ++b) {
      c->binStartPower[bank][b] = static_cast<float>(1e-6 * std::pow(10.0, b * 0.001));
      c->binMidPower[bank][b] = static_cast<float>(1e-6 * std::pow(10.0, (b + 0.5) * 0.001));
    }
    c->blocksDone = 1;
    c->accRange = 4;
  }
  void capture(const std::vector<std::pair<int, unsigned long long>>& bins) {
    for (auto& h : c->histogram) h = 0;
    unsigned long long total = 0;
    for (const auto& [bin, count] : bins) {
      c->histogram[bin] = count;
      total += count;
    }
    c->totalSamples = total;
    c->samplesCounted = static_cast<uint32_t>(total);
    c->maxBin = 0;
    c->genCCDFPowerTable();
    c->procState = CCDF_CONTINUOUS_READY;
  }
  float mid(int bin) const { return c->binMidPower[c->bankInUse.load()][bin]; }
  float db(float watts) const { return static_cast<float>(10.0 * std::log10(double(watts) / c->averagePower)); }
};

TEST_F(CcdfStatisticsTest, AnEmptyHistogramGivesTheAverageFloor) {
  capture({});
  EXPECT_FLOAT_EQ(c->averagePower, 3e-8f);
  EXPECT_NEAR(c->results.average, -45.229, 0.001);
  EXPECT_FALSE(std::isnan(c->results.probAtAverage));
}

TEST_F(CcdfStatisticsTest, NoCaptureCountedGivesTheFloorNotANumber) {
  c->histogram[100] = 5;
  c->samplesCounted = 0;
  int bin = 0;
  EXPECT_FLOAT_EQ(c->findCCDFAvePowerAndMax(bin), 3e-8f);
  EXPECT_EQ(bin, 100);
}

TEST_F(CcdfStatisticsTest, AllSamplesInOneBin) {
  capture({{2000, ccdfCaptureSize}});
  EXPECT_EQ(c->maxBin, 2000);
  EXPECT_FLOAT_EQ(c->averagePower, c->binStartPower[c->bankInUse.load()][2000]);
  EXPECT_NEAR(c->results.peakToAverage, 0.0f, 1e-5);
  for (float f : {c->results.pwrAt00001pct, c->results.pwrAt0001pct, c->results.pwrAt001pct, c->results.pwrAt01pct,
                  c->results.pwrAt1pct, c->results.pwrAt10pct}) {
    EXPECT_GE(f, db(mid(2000)) - 1e-4) << "every walk stops in the one bin";
    EXPECT_LE(f, db(mid(2001)) + 1e-4);
  }
  int bin = 2000;
  unsigned long long cumulative = c->histogram[2000];
  for (unsigned long long goal = 100; goal <= 10000000; goal *= 10) {
    c->findPctPower(bin, cumulative, goal);
    EXPECT_EQ(bin, 2000) << goal;
  }
  std::vector<float> trace(21, -1.0f);
  ASSERT_TRUE(c->genCCDFTraceData(false, trace.data(), 21, 10.0f));
  EXPECT_FLOAT_EQ(trace[0], c->results.probAtAverage);
  EXPECT_FLOAT_EQ(trace[0], 100.0f);
  for (size_t k = 1; k < trace.size(); ++k) EXPECT_EQ(trace[k], 0.0f) << k;
}

TEST_F(CcdfStatisticsTest, OneCaptureWalksToGoalsOfOneHundredToTenMillionSamples) {
  // Each goal is met exactly at the top of its own bin: 100, 1000, .. 10^7 samples from the top.
  capture({{2000, 100}, {1999, 900}, {1998, 9000}, {1997, 90000}, {1996, 900000}, {1995, 9000000},
           {1000, 90000000}});
  EXPECT_EQ(c->results.samplesCounted, ccdfCaptureSize);
  EXPECT_NEAR(c->results.pwrAt00001pct, db(mid(2000)), 1e-4);
  EXPECT_NEAR(c->results.pwrAt0001pct, db(mid(1999)), 1e-4);
  EXPECT_NEAR(c->results.pwrAt001pct, db(mid(1998)), 1e-4);
  EXPECT_NEAR(c->results.pwrAt01pct, db(mid(1997)), 1e-4);
  EXPECT_NEAR(c->results.pwrAt1pct, db(mid(1996)), 1e-4);
  EXPECT_NEAR(c->results.pwrAt10pct, db(mid(1995)), 1e-4);
  // The average from the bins' start powers.
  const float* start = c->binStartPower[c->bankInUse.load()];
  const double average = (100.0 * start[2000] + 900.0 * start[1999] + 9000.0 * start[1998] + 90000.0 * start[1997] +
                          900000.0 * start[1996] + 9e6 * start[1995] + 9e7 * start[1000]) / 1e8;
  EXPECT_NEAR(c->averagePower / average, 1.0, 1e-6);
  EXPECT_NEAR(c->results.peak, 10.0 * std::log10(start[2000] / 1e-3), 1e-4);
  EXPECT_NEAR(c->results.peakToAverage, 10.0 * std::log10(start[2000] / average), 1e-4);
  // 1 % of the samples: the walk reaches 10^6 at the top of bin 1996.
  float value = 0.0f;
  ASSERT_TRUE(c->getPowerMeasurement(false, 1.0f, &value));
  EXPECT_NEAR(value, db(mid(1996)), 1e-4);
}

TEST_F(CcdfStatisticsTest, ThePercentageAboveAPower) {
  capture({{2000, 100}, {1999, 900}, {1995, 9000000}, {1000, 90999000}});
  float percent = -1.0f;
  ASSERT_TRUE(c->getProbabiltyMeasurement(false, 0.0f, &percent));
  EXPECT_FLOAT_EQ(percent, c->results.probAtAverage);
  EXPECT_NEAR(c->results.probAtAverage, 9.001, 0.001);  // bins 1995 and above lie above the average
  // Above the peak: nothing. Below every bin: all samples lie above it.
  ASSERT_TRUE(c->getProbabiltyMeasurement(false, 30.0f, &percent));
  EXPECT_EQ(percent, 0.0f);
  ASSERT_TRUE(c->getProbabiltyMeasurement(false, -60.0f, &percent));
  EXPECT_EQ(percent, 100.0f);
  // Halfway between the middles of bins 1999 and 2000: half of bin 1999 above it.
  EXPECT_NEAR(c->findPowerPct(0.5f * (mid(1999) + mid(2000))), 100.0 * (100 + 450) / 1e8, 2e-6);
}

TEST_F(CcdfStatisticsTest, AWalkThatStopsOnAnEmptyBinTakesNoFraction) {
  capture({{2000, 100}, {1000, 99999900}});
  int bin = 2000;
  unsigned long long cumulative = c->histogram[2000];
  const float beyond = c->findPctPower(bin, cumulative, c->totalSamples + 1);
  EXPECT_EQ(bin, 0);
  EXPECT_FALSE(std::isnan(beyond));
  EXPECT_NEAR(beyond, db(mid(0)), 1e-4);
}

TEST_F(CcdfStatisticsTest, TheTraceFallsFromTheAverageAndIsZeroFromThePeak) {
  // Samples spread over 5 dB above 1 uW, falling towards the top.
  std::vector<std::pair<int, unsigned long long>> bins;
  unsigned long long total = 0;
  for (int b = 0; b <= 500; ++b) {
    const unsigned long long n = static_cast<unsigned long long>(400000.0 * std::exp(-b / 80.0)) + 1;
    bins.push_back({b, n});
    total += n;
  }
  capture(bins);
  ASSERT_EQ(c->maxBin, 500);
  const int points = 101;
  std::vector<float> trace(points, -1.0f);
  ASSERT_TRUE(c->genCCDFTraceData(false, trace.data(), points, 10.0f));
  const double peakDb = 10.0 * std::log10(c->binStartPower[c->bankInUse.load()][500] / c->averagePower);
  for (int k = 0; k < points; ++k) {
    const double x = k * 10.0 / (points - 1);
    if (x >= peakDb + 1e-3) {
      EXPECT_EQ(trace[size_t(k)], 0.0f) << k;
    } else if (x < peakDb - 1e-3) {
      EXPECT_GE(trace[size_t(k)], 0.0f) << k;
      EXPECT_LE(trace[size_t(k)], 100.0f) << k;
      if (k > 0) {
        EXPECT_LE(trace[size_t(k)], trace[size_t(k - 1)] + 1e-3f) << k;
      }
    }
  }
  // A point inside the nodes reads the share of samples above its power.
  const int k = 20;  // 2 dB above the average
  const float watts = static_cast<float>(std::pow(10.0, 0.2) * c->averagePower);
  EXPECT_NEAR(trace[k], c->findPowerPct(watts), 0.05);
}

// Range 0 as the board fills it: bins 0 to 511 the high-gain stage, -60 to -14 dBm in 0.09 dB
// bins; bins 512 on the low-gain stage, -50 to +14 dBm in 0.025 dB bins. The stages switch at
// -20 dBm, so the high-gain bins above it and the low-gain bins below it stay empty.
class CcdfTwoStageTest : public CcdfStatisticsTest {
 protected:
  static constexpr int kLow = 512;
  static constexpr double kSwitchDbm = -20.0;
  static double startDbm(int b) { return b < kLow ? -60.0 + 0.09 * b : -50.0 + 0.025 * (b - kLow); }
  static double widthDb(int b) { return b < kLow ? 0.09 : 0.025; }
  static double watts(double dbm) { return std::pow(10.0, (dbm - 30.0) / 10.0); }
  void SetUp() override {
    CcdfStatisticsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(ccdfRangeTable[0][0].path, 0);
    ASSERT_EQ(ccdfRangeTable[0][1].path, 1);
    const int bank = c->bankInUse.load();
    for (int b = 0; b < CCDF_BINS; ++b) {
      c->binStartPower[bank][b] = static_cast<float>(watts(startDbm(b)));
      c->binMidPower[bank][b] = static_cast<float>(watts(startDbm(b) + widthDb(b) / 2));
    }
    c->accRange = 0;
  }
  // The bin of a stage whose span holds `dbm`.
  static int bin(bool lowGain, double dbm) {
    return lowGain ? kLow + static_cast<int>((dbm + 50.0) / 0.025) : static_cast<int>((dbm + 60.0) / 0.09);
  }
};

TEST_F(CcdfTwoStageTest, ThePercentageAboveAPowerCountsBothStagesInPowerOrder) {
  const int hg299 = 299, hg300 = 300, hg100 = 100;  // -33.1, -33.0 and -51 dBm
  const int lg1400 = kLow + 1400, lg2000 = kLow + 2000;  // -15 and 0 dBm
  capture({{hg100, 400}, {hg299, 200}, {hg300, 300}, {lg1400, 90}, {lg2000, 10}});
  ASSERT_EQ(c->maxBin, lg2000);
  const float top = mid(CCDF_BINS - 1);
  const struct {
    const char* what;
    float watts;
    double percent;
  } cases[] = {
      {"the middle of a high-gain bin", mid(hg300), 40.0},
      {"halfway between two high-gain middles: half of the lower bin", 0.5f * (mid(hg299) + mid(hg300)), 50.0},
      {"between populated high-gain bins", static_cast<float>(watts(-40.0)), 60.0},
      {"below the switch, above every high-gain sample", static_cast<float>(watts(-19.0)), 10.0},
      {"the middle of a low-gain bin", mid(lg1400), 10.0},
      {"below every bin", 1e-12f, 100.0},
      {"above every bin", 2.0f * top, 0.0},
  };
  for (const auto& k : cases) EXPECT_NEAR(c->findPowerPct(k.watts), k.percent, 1e-4) << k.what;
}

TEST_F(CcdfTwoStageTest, ANoiseAcrossTheStageSwitchHasItsShareAboveTheAverage) {
  // An exponentially distributed power of mean -25 dBm: e^-1 of the samples lie above the
  // average, and most of them on the high-gain stage.
  const double mean = watts(-25.0), n = 1e8;
  std::vector<std::pair<int, unsigned long long>> bins;
  for (int b = 0; b < CCDF_BINS; ++b) {
    const bool low = b >= kLow;
    const double lo = startDbm(b), hi = lo + widthDb(b);
    if (low ? hi <= kSwitchDbm : lo >= kSwitchDbm) continue;
    const double a = watts(low ? std::max(lo, kSwitchDbm) : lo), z = watts(low ? hi : std::min(hi, kSwitchDbm));
    const auto count = static_cast<unsigned long long>(n * (std::exp(-a / mean) - std::exp(-z / mean)) + 0.5);
    if (count != 0) bins.push_back({b, count});
  }
  capture(bins);
  ASSERT_GE(c->maxBin, kLow);
  ASSERT_NEAR(c->results.average, -25.0, 0.1);
  EXPECT_NEAR(c->results.probAtAverage, 100.0 * std::exp(-1.0), 1.0);
  // 10 % lie above ln 10 times the mean (on the high-gain stage), 1 % above ln 100 times it (low gain).
  EXPECT_NEAR(c->results.pwrAt10pct, 10.0 * std::log10(std::log(10.0)), 0.15);
  EXPECT_NEAR(c->results.pwrAt1pct, 10.0 * std::log10(std::log(100.0)), 0.15);
  float percent = -1.0f;
  ASSERT_TRUE(c->getProbabiltyMeasurement(false, 3.0f, &percent));
  EXPECT_NEAR(percent, 100.0 * std::exp(-std::pow(10.0, 0.3) * c->averagePower / mean), 0.3);
}

}  // namespace
