// The CCDF engine's host work per capture on channel A's simulated board: one fetch (board status,
// samples counted and the 3072-count window read through the bus, the merge into the accumulated
// histogram and the statistics) and one lookup build (6144 power conversions), against the period
// of one capture, 10^8 samples at the ADC's 100 MSa/s. Prints "fetch <n> <mean us> <max us>",
// "lookup <n> <mean us> <max us>" and "capture <us>", all from the same run. A benchmark: it
// passes or fails nothing.
#include "bench/dapBenchBoard.h"
#include "platform/tasks.h"
#include "sim/dap/dspEngine.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/meas/ccdf.h"
#include "src/meas/tests/meas_env.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void setUp() { measTestEnvironment(false); }

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 50;
  setUp();
  DapBenchBoard boards;
  if (!boards.up()) return 1;
  LatchManager latches;
  DAPAssembly assembly(&latches, 0);
  DAPAssemblyCtrl ctrl(&assembly);
  if (!ctrl.PreInitialise() || !assembly.EnableInterrupt() || !ctrl.PostInitialise()) {
    std::fprintf(stderr, "the board did not start\n");
    return 1;
  }
  Channel* channel = new Channel(CHANNEL_A);
  CCDFCtrl* c = channel->ccdfCtrl;
  sim::DapBoard& board = *boards.bench->board(0);
  // The board's own capture is held back; each fetch takes the capture filed below.
  board.dsp().setFault(sim::DspFault::CcdfNeverCompletes);

  std::vector<double> lookups;
  for (int i = 0; i < count; ++i) {
    const Clock::time_point t0 = Clock::now();
    c->generateLookup();
    lookups.push_back(microseconds(Clock::now() - t0));
  }
  // A noise-like capture: counts falling over 2000 bins of range 2.
  std::vector<UINT32> capture(CCDF_BINS, 0);
  unsigned long long sum = 0;
  for (int b = 1; b < 2000; ++b) {
    capture[size_t(b)] = UINT32(150000.0 * std::exp(-b / 300.0));
    sum += capture[size_t(b)];
  }
  capture[0] = UINT32(ccdfCaptureSize - sum);
  board.setCcdfHistogram(capture);
  c->currentRange = 2;
  c->lookupRange[0] = c->lookupRange[1] = 2;
  c->lookUpValid = 1;
  c->enableCCDF(true);
  c->lookUpValid = 1;
  c->setSampleSize(100ull * ccdfCaptureSize);
  // The start asks for a lookup: the fetches are timed once it is built.
  for (int i = 0; i < 500 && c->lookUpValid.load() == 0; ++i) taskDelay(1);
  std::vector<double> fetches;
  for (int i = 0; i < count; ++i) {
    board.setBar1ReadValue(0x0B0, ccdfCaptureSize);
    board.setBar1ReadValue(0x0AC, 0x01);
    const Clock::time_point t0 = Clock::now();
    c->retrieveAndProcessCDDFData(false);
    fetches.push_back(microseconds(Clock::now() - t0));
  }
  if (c->blocksDone.load() == 0) {
    std::fprintf(stderr, "no capture was fetched\n");
    return 1;
  }
  auto report = [](const char* what, const std::vector<double>& v) {
    double total = 0.0;
    for (double x : v) total += x;
    std::printf("%s %zu %.1f %.1f\n", what, v.size(), total / double(v.size()), *std::max_element(v.begin(), v.end()));
  };
  report("fetch", fetches);
  report("lookup", lookups);
  std::printf("capture %.1f\n", 1e6 * ccdfCaptureSize / sim::DspEngine::kAdcRate);
  std::fflush(stdout);
  std::_Exit(0);
}
