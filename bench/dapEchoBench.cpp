// Echo exchanges per second through the DSP link (0x4000, then 0x4001 -> 0x8000) against a bare
// loop of the same bus accesses plus a semaphore hand-off between two threads, in one run.
// Prints "link <rate>", "reference <rate>" and "ratio <link/reference>". A benchmark: it passes
// or fails nothing.
#include "bench/dapBenchBoard.h"
#include "platform/bus.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPHostToDSPCtrl.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

bool exchange(DAPHostToDSPCtrl& link, UINT32 value) {
  auto* store = new DAPMsg(0x4000);
  store->data[0] = value;
  if (!link.SendMessage(store)) return false;
  DAPMsg* m = new DAPMsg(0x4001);
  if (!link.RPCSendMessage(m, 0x8000)) return false;
  const bool same = m->data[0] == value;
  delete m;
  return same;
}

// The bus accesses of one message from the host: readiness, FIFO enable, type and size, data,
// vector interrupt (written 0 here, so the DSP is not asked to serve).
void sendSide(const DAPAssembly& a, UINT32 value) {
  const UINT32 bar0 = a.GetBar0Addr(), bar1 = a.GetBar1Addr(), dp = a.GetDPRamBaseAddr();
  (void)busRead32(bar0 + 0x04);
  (void)busRead32(bar0 + 0xDC);
  busWrite32(bar1 + 0x00, 0x00010018);
  busWrite32(bar1 + 0x00, 0x00010098);
  busWrite32(bar0 + 0x20, 0x4000);
  busWrite32(bar0 + 0x24, 1);
  busWrite32(dp, value);
  busWrite32(bar0 + 0x04, 0);
  (void)busRead32(bar0 + 0x0C);
}

// The accesses of one reply: interrupt status, cause word, interrupt clear, type, size, data.
UINT32 receiveSide(const DAPAssembly& a) {
  const UINT32 bar0 = a.GetBar0Addr(), bar1 = a.GetBar1Addr(), dp = a.GetDPRamBaseAddr();
  (void)busRead32(bar1 + 0x40);
  (void)busRead32(bar0 + 0x2C);
  busWrite32(bar0 + 0x2C, 0);
  busWrite32(bar1 + 0x00, 0x00000098);
  busWrite32(bar1 + 0x00, 0x00010098);
  (void)busRead32(bar0 + 0x20);
  (void)busRead32(bar0 + 0x24);
  return busRead32(dp);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  DapBenchBoard boards;
  if (!boards.up()) return 1;
  LatchManager latches;
  DAPAssembly assembly(&latches, 0);
  DAPHostToDSPCtrl link(&assembly);
  if (!link.Initialise() || !assembly.EnableInterrupt()) {
    std::fprintf(stderr, "the link did not start\n");
    return 1;
  }

  // Each exchange: the two messages' send side, one reply's receive side, one hand-off each way.
  SEM_ID toWorker = semBCreate(SEM_Q_FIFO, SEM_EMPTY), toMain = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  std::atomic<bool> stop{false};
  const int worker = taskSpawnFn("tBenchRx", 120, 0, 16384, [&] {
    while (semTake(toWorker, WAIT_FOREVER) == OK && !stop) {
      (void)receiveSide(assembly);
      semGive(toMain);
    }
  });
  auto reference = [&] {
    const auto t0 = Clock::now();
    for (int i = 0; i < count; ++i) {
      sendSide(assembly, UINT32(i));
      sendSide(assembly, UINT32(i));
      semGive(toWorker);
      semTake(toMain, WAIT_FOREVER);
    }
    return count / seconds(t0);
  };
  auto viaLink = [&] {
    const auto t0 = Clock::now();
    for (int i = 0; i < count; ++i)
      if (!exchange(link, 0xA5000000u + UINT32(i))) {
        std::fprintf(stderr, "exchange %d failed\n", i);
        std::exit(1);
      }
    return count / seconds(t0);
  };
  viaLink();  // warm-up
  const double linkRate = viaLink();
  const double refRate = reference();
  stop = true;
  semGive(toWorker);
  taskWaitEnd(worker, sysClkRateGet());
  std::printf("link %.0f exchanges/s\nreference %.0f exchanges/s\nratio %.3f\n", linkRate, refRate,
              linkRate / refRate);
  return 0;
}
