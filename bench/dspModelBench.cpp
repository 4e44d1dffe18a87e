// Continuous peak acquisitions through the DSP command layer for a CW, a pulsed and a noise-like
// envelope, each followed by the channel's fetches (four gates, the display trace, the
// transition times). For each envelope, prints "<envelope> <acquisitions> <acquire us>
// <answer us> <capture us> <ratio>": the simulated DSP's time per acquisition computing it and
// answering its fetches, the capture time each simulates, and the ratio of their sum to the
// capture time, all from the same run. A benchmark: it passes or fails nothing.
#include "bench/dapBenchBoard.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/dap/peakSignal.h"
#include "sim/world/envelope.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dspInterface.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void countCompletion(void* argument) { ++*static_cast<std::atomic<int>*>(argument); }

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  const long samples = argc > 2 ? std::atol(argv[2]) : 100000;  // 1 ms at 100 MSa/s
  DapBenchBoard boards;
  if (!boards.up()) return 1;
  sim::DapBench* bench = boards.bench.get();
  LatchManager latches;
  DAPAssembly assembly(&latches, 0);
  DAPAssemblyCtrl ctrl(&assembly);
  if (!ctrl.PreInitialise() || !assembly.EnableInterrupt() || !ctrl.PostInitialise()) {
    std::fprintf(stderr, "the board did not start\n");
    return 1;
  }
  std::atomic<int> completions{0};
  ctrl.link.RegisterMeasCompleteClbk(countCompletion, &completions);
  sim::DapDsp& dsp = bench->board(0)->dsp();
  auto detector = std::make_shared<sim::LinearDetector>(0.1, 0.1 / 32);
  sim::SettablePeakSignal signal;
  signal.setDetector(detector);
  dsp.setSignal(&signal);

  dspInterface iface(&ctrl, CHANNEL_A);
  static float table[2][5][65];
  for (int r = 0; r < 2; ++r)
    for (int g = 0; g < 5; ++g)
      for (int k = 0; k < 65; ++k)
        table[r][g][k] = float(detector->fullScale(r) * k * std::ldexp(1.0, 2 * g - 8) / 64.0);
  iface.write_V2P_table(&table);
  iface.write_dspV2PcorrectionOn(1);
  iface.writeTriggerData(samples / 10, samples, 0, 0, 0.0f, 0);
  iface.writeTriggerMode(TRIG_MODE_FREE_RUN, TRIG_SRC_IMMEDIATE);
  for (long g = 0; g < 4; ++g) iface.writeMeasWindowData(g, unsigned(samples * g / 8), unsigned(samples * (g + 4) / 8));
  iface.traceParams = {0, int32_t(samples), 0, 1e-2f, 0.0f, 100, 300, 0, 1};
  iface.write_dspGenerateTraceOn(1);
  iface.write_trace_params();
  iface.writePeakFastMeasBuffSize(16);

  struct Run {
    const char* name;
    sim::world::EnvelopePtr envelope;
  } runs[] = {
      {"cw", sim::world::makeCw(1e-3)},
      {"pulsed", sim::world::makePulse(5e-3, 20e-6, 5e-6, 0.5e-6)},
      {"noise", sim::world::makeNoise(1e-3, 10.0)},
  };
  for (const Run& r : runs) {
    signal.setEnvelope(r.envelope);
    iface.write_dspCaptureContinuousOn(1);
    const sim::DapDsp::EngineFigures before = dsp.engineFigures();
    const int start = completions;
    if (!ctrl.Run()) return 1;
    // The channel's work after each completion: the four gates, the display trace and the
    // transition times, as the channel fetches them.
    int fetched = 0;
    while (completions - start < count) {
      if (completions - start > fetched) {
        dspInterface::dsp_peak_meas_tag res[4];
        for (short g = 0; g < 4; ++g) iface.fetch_peak_measurement(g, &res[g], 0);
        static long trace[dspInterface::kDisplayTracePoints];
        unsigned long status = 0;
        iface.fetchDisplayTraceData(300, 100, trace, &status, 0);
        static dspInterface::trasitionTimes_t times;
        iface.fetchTraceTransitionTimes(&times, 1e-8f);
        ++fetched;
      } else {
        taskDelay(0);
      }
    }
    ctrl.Abort();
    iface.write_dspCaptureContinuousOn(0);
    const sim::DapDsp::EngineFigures after = dsp.engineFigures();
    const double n = double(after.acquisitions - before.acquisitions);
    const double compute = (after.computeSeconds - before.computeSeconds) / n * 1e6;
    const double answer = (after.answerSeconds - before.answerSeconds) / n * 1e6;
    const double capture = (after.simulatedSeconds - before.simulatedSeconds) / n * 1e6;
    std::printf("%s %.0f %.2f %.2f %.2f %.4f\n", r.name, n, compute, answer, capture, (compute + answer) / capture);
  }
  return 0;
}
